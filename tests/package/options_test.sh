#!/usr/bin/env bash
# zarnu-book's --help, its manual page and its bash completion name the
# same options.
set -euo pipefail
exe=$1
src=$2
help=$("$exe" --help | grep -o -- '--[a-z][a-z-]*\| -o ' | tr -d ' ' | sort -u)
man=$(grep -o 'Fl \\-[a-z][a-z-]*\|Fl o\b\|\\-[a-z][a-z-]*' "$src/packaging/deb/zarnu-book.1" |
      sed 's/^Fl //; s/^\\-/--/; s/^o$/-o/; s/\\-/-/g' | grep -v '^--format=csv$' | sort -u)
completion=$(grep -o -- "--[a-z][a-z-]*\|'-o \| -o " "$src/packaging/deb/zarnu-book.bash" | tr -d " '" | sort -u)
status=0
for pair in "man:$man" "completion:$completion"; do
  name=${pair%%:*}
  list=${pair#*:}
  if ! diff <(echo "$help") <(echo "$list") >/dev/null; then
    echo "--help and the $name differ (< --help, > $name):"
    diff <(echo "$help") <(echo "$list") || true
    status=1
  fi
done

# Each command's own --help against what the completion offers after it,
# through the completion function itself (bash-completion's helpers stubbed,
# so that the test needs no bash-completion package).
offered() {
  bash -c '
    _init_completion() { words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD
                         cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; }
    _filedir() { :; }
    source "$1"
    COMP_WORDS=(zarnu-book "${@:2}"); COMP_CWORD=$(($# - 1))
    _zarnu_book
    printf "%s\n" "${COMPREPLY[@]}"' _ "$src/packaging/deb/zarnu-book.bash" "$@" | sort -u
}
commands=$("$exe" --help | sed -n 's/^  zarnu-book \([a-z][a-z]*\) .*/\1/p' | grep -vx help | sort -u)
if ! diff <(echo "$commands") <(offered help '') >/dev/null; then
  echo "the commands in --help and those completed after help differ:"; diff <(echo "$commands") <(offered help '') || true
  status=1
fi
for command in $commands; do
  own=$("$exe" "$command" --help | grep -o -- '^  -[a-z-]*' | tr -d ' ' | sort -u)
  if ! diff <(echo "$own") <(offered "$command" -) >/dev/null; then
    echo "$command --help and the completion after $command differ (< --help, > completion):"
    diff <(echo "$own") <(offered "$command" -) || true
    status=1
  fi
done
# The export formats, as the tool's own table gives them (its refusal of
# one it lacks names them all), in every place that lists them.
formats=$("$exe" export x.qdl --format none 2>&1 | sed -n 's/.*--format must be \(.*\)/\1/p' | sed 's/,//g; s/ or / /') || true
[ -n "$formats" ] || { echo "the tool named no export formats"; status=1; }
joined=$(tr ' ' '|' <<<"$formats")
for command in export entry; do
  if ! "$exe" "$command" --help | grep -q -- "--format $joined"; then
    echo "$command --help does not list the formats $joined"; status=1
  fi
  if [ "$(offered "$command" --format '' | tr '\n' ' ' | sed 's/ $//')" != "$(tr ' ' '\n' <<<"$formats" | sort | tr '\n' ' ' | sed 's/ $//')" ]; then
    echo "the completion after $command --format does not offer $formats"; status=1
  fi
done
if ! grep -q "Fl \\\\-format Cm $(sed 's/ / | /g' <<<"$formats")\$" "$src/packaging/deb/zarnu-book.1"; then
  echo "the manual page does not list the formats $formats"; status=1
fi
[ $status -eq 0 ] && echo "options: --help, the manual page and the completion name the same $(wc -l <<<"$help"), command by command too"
exit $status
