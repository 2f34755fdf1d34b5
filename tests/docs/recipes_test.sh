#!/usr/bin/env bash
# Every command of every sh block in the README and in docs/ has a place
# that runs it, named in the table below:
#   here             this script runs its file's blocks of such lines, as
#                    written, in order, in one shell (a cd carries on);
#   test:NAME        the ctest test NAME runs it (a CardDAV server of its
#                    own stands for the user's);
#   step:NAME        scripts/test's step NAME (or scripts/test-windows',
#                    which it runs) runs the same commands, in a folder of
#                    its own and with warnings as errors: each is held to
#                    what the step runs, read from the scripts
#                    (tests/docs/recipe_steps.py says what counts as the
#                    same), so that a command changed on either side fails;
#   script:FILE      FILE runs it on its own lines, outside any step (held
#                    to them the same way);
#   ci               .ci/run, which is what CI runs;
#   user:WHY         only a user's own machine has what it needs.
# A command no row names, a row no command matches, or a place that does
# not exist fails the test, so a recipe cannot be added or changed without
# saying what runs it.
set -euo pipefail
exe=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file <TAB> how the command begins <TAB> place
places=$(cat <<'TABLE'
README.md	bash scripts/run	test:quick_start_runs
README.md	bash scripts/test	ci
README.md	zb=build/tools/zarnu-book	here
README.md	printf 'BEGIN:VCARD	here
README.md	$zb 	here
README.md	bash scripts/package	step:package
README.md	sudo apt-get install ./build/package/	step:deb-install
docs/building.md	bash scripts/deps.sh	step:deps
docs/building.md	cmake -S . -B build/dev	step:build
docs/building.md	cmake --build build/dev	step:build
docs/building.md	QT_QPA_PLATFORM=offscreen ctest --test-dir build/dev	step:tests
docs/building.md	bash scripts/with-display ctest --test-dir build/dev -L display	step:tests
docs/building.md	cmake -S . -B build/fuzz	step:fuzz-build
docs/building.md	cmake --build build/fuzz	step:fuzz-build
docs/building.md	bash scripts/fuzz build/fuzz	step:fuzz
docs/carddav.md	vdirsyncer discover	test:carddav_walk
docs/carddav.md	zarnu-book sync friends.qdl ~/.contacts/friends --vdirsyncer	test:carddav_walk
docs/carddav.md	ZARNU_WALK_SEEDS=1-10 python3 tests/tools/carddav_walk_test.py	test:carddav_walk
docs/packaging.md	bash scripts/package	step:package
docs/packaging.md	sudo apt-get install ./build/package/	step:deb-install
docs/packaging.md	cmake -S . -B build/portable	step:package
docs/packaging.md	cmake --build build/portable	step:package
docs/packaging.md	(cd build/portable && cpack -G TGZ)	test:package_unpacks_and_starts
docs/packaging.md	cmake --install build/portable	test:package_unpacks_and_starts
docs/testing.md	bash scripts/with-display ctest --test-dir build/test -L display	step:tests
docs/testing.md	DISPLAY=:0 ./build/test/tests/display_tests	user:a display of the user's own, to watch
docs/windows.md	bash scripts/test-windows	script:scripts/test
docs/windows.md	bash scripts/qt-windows	script:scripts/test-windows
docs/windows.md	bash scripts/package-windows	step:windows-package
docs/zarnu-book.md	cp -r examples ~/zarnu-examples	here
docs/zarnu-book.md	zarnu-book 	here
docs/zarnu-book.md	printf 'secret\n' | zarnu-book	here
TABLE
)

# Each command line of each sh block: FILE <TAB> BLOCK NUMBER <TAB> LINE.
commands() {
  local f
  for f in "$src/README.md" "$src"/docs/*.md; do
    awk -v file="${f#"$src"/}" '
      /^```(sh|bash|shell|console)[ \t]*$/ { inside = 1; block++; next }
      /^```/ { inside = 0; next }
      inside && $0 !~ /^[ \t]*(#|$)/ { print file "\t" block "\t" $0 }' "$f"
  done
}
commands >"$work/commands"

fail() { echo "recipes: $*"; exit 1; }
place_of() { # file, line: the place of the first row that matches
  local file=$1 line=$2 f start place
  while IFS=$'\t' read -r f start place; do
    [ "$f" = "$file" ] && [ "${line#"$start"}" != "$line" ] && { echo "$place"; return 0; }
  done <<<"$places"
  return 1
}

# Every command has a place, every row a command, every place exists.
: >"$work/here"
: >"$work/steps"
while IFS=$'\t' read -r file block line; do
  place=$(place_of "$file" "$line") || fail "$file: no place in the table runs: $line"
  [ "$place" = here ] && printf '%s\t%s\t%s\n' "$file" "$block" "$line" >>"$work/here"
  case $place in step:* | script:*) printf '%s\t%s\t%s\n' "$file" "$line" "$place" >>"$work/steps" ;; esac
done <"$work/commands"
while IFS=$'\t' read -r file start place; do
  F=$file S=$start awk -F'\t' '$1 == ENVIRON["F"] && index($3, ENVIRON["S"]) == 1 { found = 1 } END { exit !found }' \
    "$work/commands" || fail "the table's row for $file names a command no block holds: $start"
  case $place in
    here | ci | user:?*) ;;
    test:*) grep -Eq "add_test\(NAME ${place#test:}( |$)" "$src"/tests/CMakeLists.txt ||
              fail "$file: the test ${place#test:} that is to run '$start' does not exist" ;;
    step:*) grep -Eq "^ *step ${place#step:} " "$src/scripts/test" "$src/scripts/test-windows" ||
              fail "$file: scripts/test has no step ${place#step:} to run '$start'" ;;
    script:?*) [ -f "$src/${place#script:}" ] || fail "$file: there is no ${place#script:} to run '$start'" ;;
    *) fail "$file: '$place' is no place" ;;
  esac
done <<<"$places"
# Each command a step is to run is one it runs.
python3 "$src/tests/docs/recipe_steps.py" "$src" "$work/steps" || exit 1

# A file's blocks of lines run here, whole, in order, in one shell.
block_text() { # file, block number
  awk -v n="$2" '
    /^```(sh|bash|shell|console)[ \t]*$/ { inside = 1; block++; next }
    /^```/ { inside = 0; next }
    inside && block == n { print }' "$src/$1"
}
run_here() { # file, folder, tool: the blocks of that file that are here's
  local file=$1 folder=$2 blocks script="" b
  blocks=$(awk -F'\t' -v f="$file" '$1 == f { print $2 }' "$work/here" | sort -nu)
  [ -n "$blocks" ] || fail "$file has no block to run here"
  for b in $blocks; do script+="$(block_text "$file" "$b")"$'\n'; done
  if ! (cd "$folder" && HOME="$work/home" PATH="$work/bin:$PATH" bash -euo pipefail -c "$script") \
      >"$work/out" 2>&1; then
    echo "recipes: $file's blocks failed, run as written:"
    tail -n 20 "$work/out"
    exit 1
  fi
}

mkdir -p "$work/bin" "$work/home"
ln -s "$exe" "$work/bin/zarnu-book"

# docs/zarnu-book.md, from the repository's root (its first block copies
# examples/ into the home).
mkdir -p "$work/root" && cp -r "$src/examples" "$work/root/examples"
run_here docs/zarnu-book.md "$work/root"
grep -q 'Bob Jones' "$work/out" || fail "docs/zarnu-book.md: show printed no Bob Jones"
ex=$work/home/zarnu-examples
[ -f "$ex/phone.qdl" ] && [ -f "$ex/back.qdl" ] && [ -f "$ex/plain.qdl" ] || fail "docs/zarnu-book.md: books missing"
ls "$work/home/.contacts/friends"/*.vcf >/dev/null
cmp -s "$src/examples/family.qdl" "$work/root/examples/family.qdl" || fail "the recipes changed examples/ itself"

# The README's, from a checkout's root after the Quick start.
mkdir -p "$work/root/build/tools"
ln -s "$exe" "$work/root/build/tools/zarnu-book"
run_here README.md "$work/root"
grep -q 'Ann Smith' "$work/out" || fail "README.md: show printed no Ann Smith"
echo "recipes: $(wc -l <"$work/commands") commands, each with its place; $(wc -l <"$work/here") run here as written"
