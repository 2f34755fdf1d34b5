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
# The formats, as the tool's own tables give them (its refusal of one it
# lacks names them all): export's, which export and entry write, and
# import's. Every place that names a format (each usage line, option and
# example of --help, of each command's help and of the manual page, and
# the completion) names these: a list of them all, or one of them.
table() { { "$exe" "$@" --format none 2>&1 || true; } | sed -n 's/.*--format must be \(.*\)/\1/p' | sed 's/,//g; s/ or / /'; }
export_formats=$(table export x.qdl)
import_formats=$(table import x.vcf -o x.qdl --name N --user U)
for t in "export:$export_formats" "import:$import_formats"; do
  [ -n "${t#*:}" ] || { echo "the tool named no ${t%%:*} formats"; status=1; }
done
formats_of() { case $1 in export|entry) echo "$export_formats" ;; import) echo "$import_formats" ;; esac; }
# Each "--format X" of a help text against the table of its command: a list
# ("a|b|c") must be the whole table in its order, a single name one of it.
check_named() {
  local where=$1 command=$2 named
  local formats
  formats=$(formats_of "$command")
  while read -r named; do
    [ -n "$named" ] || continue
    if [[ $named == *"|"* ]]; then
      [ "$(tr '|' ' ' <<<"$named")" = "$formats" ] ||
        { echo "$where lists the formats $named, where $command's are $formats"; status=1; }
    elif ! grep -qw -- "$named" <<<"$formats"; then
      echo "$where names the format $named, which $command has not ($formats)"; status=1
    fi
  done
}
for command in export entry import; do
  "$exe" "$command" --help | grep -o -- '--format[ =][a-z|]*' | sed 's/^--format.//' |
    check_named "$command --help" "$command"
  "$exe" "$command" --help | grep -q -- "--format $(tr ' ' '|' <<<"$(formats_of $command)")" ||
    { echo "$command --help lists no --format $(formats_of $command)"; status=1; }
  if [ "$(offered "$command" --format '' | tr '\n' ' ' | sed 's/ $//')" != \
       "$(tr ' ' '\n' <<<"$(formats_of $command)" | sort | tr '\n' ' ' | sed 's/ $//')" ]; then
    echo "the completion after $command --format does not offer $(formats_of $command)"; status=1
  fi
done
# The whole tool's help: each usage line by its command, the rest (the
# import options) by import's table.
while IFS= read -r line; do
  command=import
  [[ $line =~ ^\ \ zarnu-book\ ([a-z]+) ]] && command=${BASH_REMATCH[1]}
  grep -o -- '--format[ =][a-z|]*' <<<"$line" | sed 's/^--format.//' | check_named "--help" "$command"
done < <("$exe" --help | grep -- '--format')
# The manual page: in the synopsis by the command it follows, in the
# options by the commands the item names, in the examples by their command.
while IFS=$'\t' read -r command named; do
  if [ "$command" = "?" ]; then echo "the manual page names --format where no command says whose: $named"; status=1
  else check_named "the manual page" "$command" <<<"$named"; fi
done < <(awk '
  /^\.Sh/ { section = $2 }
  section == "SYNOPSIS" && /^\.Cm [a-z]+$/ { command = $2 }
  function list(line) { sub(/.*\\-format Cm /, "", line); gsub(/ \| /, "|", line); return line }
  section == "SYNOPSIS" && /\\-format Cm / { print command "\t" list($0); next }
  section == "OPTIONS" && /^\.It Fl \\-format Cm / { pending = list($0); named = 0; next }
  section == "OPTIONS" && pending != "" && /^\.(It|El)/ { if (!named) print "?\t" pending; pending = "" }
  section == "OPTIONS" && pending != "" && /^\.Cm [a-z]+/ { print $2 "\t" pending; named = 1; next }
  /^\.Dl zarnu-book [a-z]+ .*--format / { n = split($0, w, " "); for (i = 1; i < n; i++) if (w[i] == "--format") print w[3] "\t" w[i + 1]; next }
  /\\-format Cm / { print "?\t" $0 }
' "$src/packaging/deb/zarnu-book.1")
for command in export entry import; do
  grep -q "Fl \\\\-format Cm $(sed 's/ / | /g' <<<"$(formats_of $command)")\$" "$src/packaging/deb/zarnu-book.1" ||
    { echo "the manual page does not list $command's formats $(formats_of $command)"; status=1; }
done
# The files the import reads, as its --format help names them, are the
# files the completion offers after import.
endings=$("$exe" import --help | awk '/^  --format/ { on = 1 } on && /^  -/ && !/^  --format/ { on = 0 } on' |
          grep -o '\.[a-z]\+' | sed 's/^\.//' | sort -u | tr '\n' ' ')
globbed=$(bash -c '
  _init_completion() { words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD
                       cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; }
  _filedir() { printf "%s\n" "$@"; }
  source "$1"
  COMP_WORDS=(zarnu-book import ""); COMP_CWORD=2
  _zarnu_book' _ "$src/packaging/deb/zarnu-book.bash" | sed 's/^@(//; s/)$//' | tr '|' '\n' | sort -u | tr '\n' ' ')
if [ -z "$endings" ] || [ "$endings" != "$globbed" ]; then
  echo "import --help names the files $endings, the completion offers $globbed"; status=1
fi
[ $status -eq 0 ] && echo "options: --help, the manual page and the completion name the same $(wc -l <<<"$help"), command by command too"
exit $status
