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
[ $status -eq 0 ] && echo "options: --help, the manual page and the completion name the same $(wc -l <<<"$help")"
exit $status
