#!/usr/bin/env bash
# A book written by one build is read by the other, and both give the same
# bytes: Linux zarnu-book against zarnu-book.exe under wine.
set -euo pipefail
linux=$1
windows=$2
wine=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Name,Home Phone,Mobile Phone,Notes\r\n"Smith, Ann",01632 960001,,"caf\xc3\xa9 \xe2\x82\xac"\r\nBob,,07700 900002,\r\n' >"$work/in.csv"

"$linux" import "$work/in.csv" -o "$work/linux.qdl" --name "Cross" --user "Linux" 2>/dev/null
(cd "$work" && "$wine" "$windows" import in.csv -o windows.qdl --name Cross --user Windows 2>/dev/null)

for book in linux windows; do
  for format in json csv vcard; do
    "$linux" export "$work/$book.qdl" --format $format >"$work/$book.$format.linux"
    (cd "$work" && "$wine" "$windows" export "$book.qdl" --format $format) >"$work/$book.$format.windows"
    if ! cmp -s "$work/$book.$format.linux" "$work/$book.$format.windows"; then
      echo "cross-check: the $book book exported as $format differs between the builds"
      diff <(od -c "$work/$book.$format.linux") <(od -c "$work/$book.$format.windows") | head -20
      exit 1
    fi
  done
done
grep -q '"user": "Windows"' "$work/windows.json.linux"
echo "cross-check: 6 passed, 0 failed"
