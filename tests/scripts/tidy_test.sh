#!/usr/bin/env bash
# scripts/tidy fails where clang-tidy fails, not only on a finding: a
# stand-in clang-tidy on PATH crashes, reports a finding, cannot compile a
# file, or passes, on every file or on one; and a source the build has no
# compile command for is named.
set -euo pipefail
src=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A compile command for every source scripts/tidy checks (the stand-in
# never reads them).
db() { # sources left out...
  local f first=1
  mkdir -p "$work/build"
  {
    echo "["
    for f in "$src"/{core,platform,dates,controls,shell,contacts,editor,dialogs,app,tools}/*.cpp; do
      case $f in *_win.cpp) continue ;; esac
      case " $* " in *" ${f#"$src"/} "*) continue ;; esac
      [ -n "$first" ] || echo ","
      first=""
      printf '{"directory": "%s", "command": "c++ -c %s", "file": "%s"}' "$work/build" "$f" "$f"
    done
    echo "]"
  } >"$work/build/compile_commands.json"
}

mkdir -p "$work/bin"
cat >"$work/bin/clang-tidy" <<'EOF'
#!/usr/bin/env bash
# As clang-tidy 14 behaves, on the files it is given after its options.
# TIDY_FILE, when set, is the one file the behaviour is for; the others
# pass.
f=""
for a; do
  case $a in *.cpp) [ -z "$f" ] && case $a in *"${TIDY_FILE:-}") f=$a ;; esac ;; esac
done
[ -n "$f" ] || exit 0
case $TIDY_DOES in
  pass) echo "1234 warnings generated." >&2 ;;
  crash) echo "Stack dump:" >&2; kill -SEGV $$ ;;
  abort) echo "terminate called after throwing an instance of 'std::bad_alloc'" >&2; kill -ABRT $$ ;;
  finding) echo "$f:3:5: error: 's' used after it was moved [bugprone-use-after-move,-warnings-as-errors]"
           echo "  s.size();"; exit 1 ;;
  warning) echo "$f:3:5: warning: 's' used after it was moved [bugprone-use-after-move]"; exit 0 ;;
  uncompiled) echo "$f:1:18: error: use of undeclared identifier 'x' [clang-diagnostic-error]"
              echo "1 error generated." >&2; echo "Error while processing $f." >&2; exit 1 ;;
  silent) exit 1 ;;
esac
EOF
chmod +x "$work/bin/clang-tidy"

tidy() { # behaviour, file or "": runs scripts/tidy, its output in $work/out
  local rc=0
  TIDY_DOES=$1 TIDY_FILE=$2 PATH="$work/bin:$PATH" bash "$src/scripts/tidy" "$work/build" >"$work/out" 2>&1 || rc=$?
  return $rc
}
fail() { echo "tidy test: $*"; cat "$work/out"; exit 1; }
expect_failure() { # behaviour, file, what the output must say...
  local does=$1 file=$2
  shift 2
  ! tidy "$does" "$file" || fail "$does${file:+ on $file} passed"
  grep -q "no findings" "$work/out" && fail "$does${file:+ on $file} said there were no findings"
  local want
  for want; do grep -qF -- "$want" "$work/out" || fail "$does${file:+ on $file}: no line says: $want"; done
}

db
tidy pass "" || fail "a clang-tidy that passes every file failed"
grep -q "^tidy: [0-9]* files, no findings$" "$work/out" || fail "no count of the files passed"
n=$(sed -n 's/^tidy: \([0-9]*\) files.*/\1/p' "$work/out")
[ "$n" -gt 50 ] || fail "only $n files checked"

# Every file, then one: each failure is said with the file it was on.
expect_failure crash "" "core/book.cpp: clang-tidy crashed (signal 11)" "tools/main.cpp: clang-tidy crashed"
expect_failure crash contacts/sync.cpp "tidy: contacts/sync.cpp: clang-tidy crashed (signal 11)" "Stack dump:"
[ "$(grep -c "crashed" "$work/out")" -eq 1 ] || fail "files that passed were said to have crashed"
expect_failure abort core/merge.cpp "tidy: core/merge.cpp: clang-tidy crashed (signal 6)" "std::bad_alloc"
expect_failure uncompiled core/book.cpp "tidy: core/book.cpp: clang-tidy could not compile it:" \
  "use of undeclared identifier 'x'"
expect_failure silent dates/date_time.cpp "tidy: dates/date_time.cpp: clang-tidy failed (exit 1) with no finding"
expect_failure finding core/book.cpp "core/book.cpp:3:5: error: 's' used after it was moved" "tidy: 1 finding(s), 0 file(s)"
expect_failure warning core/book.cpp "core/book.cpp:3:5: warning:" "tidy: 1 finding(s)"

# A source the build folder has no compile command for.
db core/split.cpp
expect_failure pass "" "tidy: core/split.cpp: no compile command in $work/build/compile_commands.json"
echo "tidy test: crashes, aborts, uncompiled files, silent failures, findings and missing compile commands fail it, each named; a clean run passes"
