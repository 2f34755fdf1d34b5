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
passed=6

# One contacts file imported by each build, with the same options: the two
# books' entries must be the same. NAME names the books; WHAT, the failure.
same_on_both() {
  local name=$1 what=$2 file=$3 side
  shift 3
  for side in linux windows; do
    local args=(import "$file" -o "$side-$name.qdl" --name Cross --user Both "$@")
    if [ $side = linux ]; then (cd "$work" && "$linux" "${args[@]}" 2>/dev/null)
    else (cd "$work" && "$wine" "$windows" "${args[@]}" 2>/dev/null); fi
    "$linux" export "$work/$side-$name.qdl" --format csv >"$work/$side-$name.csv"
  done
  if ! cmp -s "$work/linux-$name.csv" "$work/windows-$name.csv"; then
    echo "cross-check: $what differs between the builds"
    diff "$work/linux-$name.csv" "$work/windows-$name.csv" | head -20
    exit 1
  fi
  passed=$((passed + 1))
}

# The same files in other code pages give the same books on both builds:
# a DOS export (cp850, cp437) and Greek text (windows-1253, ISO-8859-7).
printf 'Name,Home Phone\r\nJos\x82 M\x81ller,1\r\n' >"$work/dos.csv"
# (A name the book can store beside it: a file whose every contact is skipped
# makes no book.)
printf 'Name,Home Phone\r\n\xc5\xeb\xdd\xed\xe7,1\r\nBob,2\r\n' >"$work/greek.csv"
for c in "dos.csv cp850" "dos.csv ibm437" "greek.csv windows-1253" "greek.csv iso-8859-7"; do
  set -- $c
  same_on_both "$2" "$1 read as $2" "$1" --encoding "$2" --skip-unstorable
done
grep -q 'José Müller' "$work/windows-cp850.csv" || { echo "cross-check: cp850 was not read as cp850"; exit 1; }

# Greek and Cyrillic names in Latin letters: by ICU on Linux, by table on
# Windows, the same letters.
printf 'Name,Home Phone\r\n%s,1\r\n%s,2\r\n%s,3\r\n%s,4\r\n' 'Ελένη Παπαδοπούλου' 'Βαγγέλης' 'Иван Щукин' \
  'Юлия Жукова' >"$work/scripts.csv"
same_on_both latin "names in Latin letters" scripts.csv --replace-unstorable
grep -q 'Vang' "$work/windows-latin.csv" || { echo "cross-check: no Latin letters on Windows"; exit 1; }

# A Greek vCard 2.1 that names no character set: its code page is told
# from its text (uchardet) on both builds.
python3 - "$work/greek21.vcf" <<'PY'
import sys
card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:{}\r\nNOTE:Σημειώσεις για τον φίλο μου από την Αθήνα\r\nTEL;HOME:1\r\nEND:VCARD\r\n"
text = "".join(card.format(n) for n in ("Ελένη Παπαδοπούλου", "Γιώργος Νικολάου", "Δημήτρης Κωνσταντίνου"))
open(sys.argv[1], "wb").write(text.encode("cp1253"))
PY
same_on_both greek21 "the Greek vCard 2.1 as read" greek21.vcf --replace-unstorable
grep -q 'Dim.tris Konstant.nou' "$work/windows-greek21.csv" || { echo "cross-check: its code page was not told on Windows"; exit 1; }

# Every export of a book, by either build, imported again by the other,
# gives the same entries: a SIP telephone, a titled name, a nameless entry
# with an address, an e-mail address in Other, an empty entry.
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Branntwein;Franz;M.;Herr;Dr.\r\nTEL;TYPE=HOME:+1 555 0100\r\nTEL;TYPE=HOME:sip:ann@example.invalid\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN;X-ZARNU-FIELD=NAME:\r\nEMAIL;TYPE=INTERNET,OTHER;X-ZARNU-FIELD=OTHER:o@example.invalid\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nX-CUSTOM1:kept\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n' >"$work/trip.vcf"
"$linux" import "$work/trip.vcf" -o "$work/trip.qdl" --name Trip --user Both 2>/dev/null
entries() { python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))["entries"]))' "$1"; }
"$linux" export "$work/trip.qdl" --format json >"$work/trip.json"
for format in json:json csv:csv vcard:vcf; do
  name=${format%%:*} ext=${format##*:}
  for way in linux-windows windows-linux; do
    if [ $way = linux-windows ]; then
      "$linux" export "$work/trip.qdl" --format "$name" >"$work/trip-$way.$ext"
      (cd "$work" && "$wine" "$windows" import "trip-$way.$ext" -o "trip-$way-$name.qdl" --name T --user U 2>/dev/null)
    else
      (cd "$work" && "$wine" "$windows" export trip.qdl --format "$name" -o "trip-$way.$ext")
      "$linux" import "$work/trip-$way.$ext" -o "$work/trip-$way-$name.qdl" --name T --user U 2>/dev/null
    fi
    "$linux" export "$work/trip-$way-$name.qdl" --format json >"$work/trip-$way-$name.json"
    if [ "$(entries "$work/trip.json")" != "$(entries "$work/trip-$way-$name.json")" ]; then
      echo "cross-check: the $name export ($way) does not read back as the same book"
      diff <(entries "$work/trip.json") <(entries "$work/trip-$way-$name.json") | head -20
      exit 1
    fi
    passed=$((passed + 1))
  done
done

# show of an entry file says so and prints the entry on both builds; export
# refuses one with the same words.
repo=$(cd "$(dirname "$0")/../.." && pwd)
cp "$repo/examples/bob.qdn" "$work/bob.qdn"
"$linux" show "$work/bob.qdn" >"$work/bob.linux"
(cd "$work" && "$wine" "$windows" show bob.qdn) | tr -d '\r' >"$work/bob.windows"
if ! cmp -s "$work/bob.linux" "$work/bob.windows" || ! grep -q '^Entry File: ' "$work/bob.windows"; then
  echo "cross-check: show of an entry file differs between the builds"
  diff "$work/bob.linux" "$work/bob.windows" | head -20
  exit 1
fi
if (cd "$work" && "$wine" "$windows" export bob.qdn --format csv >/dev/null 2>"$work/bob.err"); then
  echo "cross-check: the Windows build exported an entry file as a book"
  exit 1
fi
grep -q 'an entry file (one entry, as Save As Entry writes it), not a phone book' "$work/bob.err" ||
  { echo "cross-check: the Windows build did not say the file is an entry file"; cat "$work/bob.err"; exit 1; }
passed=$((passed + 2))

# CSV, tab and LDIF files in the code pages their text plainly is: both
# builds tell the same code page, read the same letters (the refusal lists
# them) and, where a book can store them, write the same books.
fixtures=$(cd "$(dirname "$0")/../fixtures/contacts" && pwd)
for f in thunderbird_shift_jis.csv polish_windows_1250.csv korean_euc_kr.csv chinese_gb18030.csv chinese_big5.csv \
         russian_windows_1251.tab; do
  cp "$fixtures/$f" "$work/$f"
  (cd "$work" && "$linux" import "$f" -o "linux-$f.qdl" --name Cross --user Both 2>&1 | tr -d '\r' >"linux-$f.said") || true
  (cd "$work" && "$wine" "$windows" import "$f" -o "windows-$f.qdl" --name Cross --user Both 2>&1 | tr -d '\r' \
    >"windows-$f.said") || true
  if ! grep -q 'outside Windows-1252' "$work/linux-$f.said" || ! cmp -s "$work/linux-$f.said" "$work/windows-$f.said"; then
    echo "cross-check: $f was read as other letters on the two builds"
    diff "$work/linux-$f.said" "$work/windows-$f.said" | head -20
    exit 1
  fi
  passed=$((passed + 1))
done
for f in ldif_latin1.ldif outlook_german_semicolon.csv outlook_french.csv; do
  cp "$fixtures/$f" "$work/$f"
  same_on_both "${f%.*}" "$f as read" "$f"
done
grep -q 'Jürgen Müller' "$work/windows-ldif_latin1.csv" || { echo "cross-check: the LDIF's 8-bit text was read wrong on Windows"; exit 1; }

# A folder of cards read alike: each line end (CR alone, LF, CR LF), a
# preferred mobile, a 2.1 address continued after backslashes; a card of
# 1,001 types is left out by name on both, and the others read.
mkdir -p "$work/cards"
printf 'BEGIN:VCARD\rVERSION:3.0\rUID:urn:uuid:ann\rFN:Ann Cr\rTEL;TYPE=CELL:1\rTEL;TYPE=CELL,PREF:2\rEND:VCARD\r' \
  >"$work/cards/cr.vcf"
printf 'BEGIN:VCARD\nVERSION:4.0\nUID:lf\nFN:Bob Lf\nTEL;TYPE=cell;PREF=2:3\nTEL;TYPE=cell;PREF=1:4\nEND:VCARD\n' \
  >"$work/cards/lf.vcf"
printf 'BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Maja Lindqvist\r\nADR;HOME:;;Storgatan 5\\\r\n;Uppsala;;753 20\\\r\n;Sweden\r\nEND:VCARD\r\n' \
  >"$work/cards/v21.vcf"
python3 - "$work/cards/wide.vcf" <<'PY'
import sys
types = ",".join("x%d" % i for i in range(1001))
open(sys.argv[1], "w", newline="").write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Wide\r\nTEL;TYPE=%s:5\r\nEND:VCARD\r\n" % types)
PY
same_on_both vdir "a folder's cards as read" --vdir=cards
grep -q '^Ann Cr,,2,,1,' "$work/windows-vdir.csv" && grep -q '^Bob Lf,,4,,3,' "$work/windows-vdir.csv" &&
  grep -q 'Storgatan 5, Uppsala, 753 20, Sweden' "$work/windows-vdir.csv" ||
  { echo "cross-check: the folder's cards were not read whole on Windows"; cat "$work/windows-vdir.csv"; exit 1; }
said=$(cd "$work" && "$wine" "$windows" import --vdir cards -o wide.qdl --name W --user W 2>&1 >/dev/null)
if grep -q Wide "$work/windows-vdir.csv" ||
   ! grep -q 'wide.vcf: card 1 (Wide): a property has more than 1000 types; the card was left out' <<<"$said"; then
  echo "cross-check: the card of 1,001 types was not left out by name on Windows"
  exit 1
fi
passed=$((passed + 1))

# A jCard of 100,000 nested arrays is refused by name on both.
python3 -c 'import sys; n = 100000; sys.stdout.write("[\"vcard\",[[\"fn\",{},\"text\"," + "[" * n + "]" * n + "]]]")' \
  >"$work/deep.json"
for side in linux windows; do
  if [ $side = linux ]; then out=$(cd "$work" && "$linux" import deep.json -o deep.qdl --name D --user D 2>&1) && rc=0 || rc=$?
  else out=$(cd "$work" && "$wine" "$windows" import deep.json -o deep.qdl --name D --user D 2>&1) && rc=0 || rc=$?; fi
  if [ $rc -ne 1 ] || ! grep -q 'jCard 1: its arrays nest more than 16 deep' <<<"$out"; then
    echo "cross-check: the deep jCard was not refused by name on $side (exit $rc): $out"
    exit 1
  fi
done
passed=$((passed + 1))

# A sync of one card on each build, the book then changed by an import:
# the card both write is the same bytes (REV aside), CR LF throughout (its
# copy had LF), its three mobiles, photo and Greek note as they were.
card='BEGIN:VCARD\nVERSION:3.0\nUID:urn:uuid:eve\nFN:Eve Stone\nTEL;TYPE=CELL:07700 900011\nTEL;TYPE=CELL:07700 900012\nTEL;TYPE=CELL:07700 900013\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UH\n Rofhh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA\nBDAY:1980-02-29\nNOTE:\xce\x94\xce\xac\xcf\x83\xce\xba\xce\xb1\xce\xbb\xce\xbf\xcf\x82\nEND:VCARD\n'
printf 'Name,Home Fax\r\nEve Stone,01632 960188\r\n' >"$work/fax.csv"
for side in linux windows; do
  mkdir -p "$work/sync-$side/cards"
  printf "$card" >"$work/sync-$side/cards/eve.vcf"
  "$linux" import "$work/in.csv" -o "$work/sync-$side/b.qdl" --name Sync --user Both 2>/dev/null
  cp "$work/fax.csv" "$work/sync-$side/"
  for args in "sync b.qdl cards --replace-unstorable" "import fax.csv --into b.qdl" "sync b.qdl cards --replace-unstorable"; do
    # shellcheck disable=SC2086
    if [ $side = linux ]; then (cd "$work/sync-$side" && "$linux" $args 2>/dev/null)
    else (cd "$work/sync-$side" && "$wine" "$windows" $args 2>/dev/null); fi
  done
  grep -v '^REV:' "$work/sync-$side/cards/eve.vcf" >"$work/$side-eve.vcf"
done
if ! cmp -s "$work/linux-eve.vcf" "$work/windows-eve.vcf" || grep -q $'[^\r]$' "$work/windows-eve.vcf" ||
   ! grep -q 'TEL;TYPE=HOME,FAX:01632 960188' "$work/windows-eve.vcf" ||
   [ "$(grep -c 'TYPE=CELL' "$work/windows-eve.vcf")" -ne 3 ]; then
  echo "cross-check: the card a sync rewrote differs between the builds, or lost its own lines"
  diff "$work/linux-eve.vcf" "$work/windows-eve.vcf" | head -20
  exit 1
fi
passed=$((passed + 1))

# A password file as Notepad writes it (UTF-8 with a mark, UTF-16 with
# one) or as cmd's echo does (the console's OEM code page) opens the book.
printf 'caf\xc3\xa9\n' | "$linux" import "$work/in.csv" -o "$work/locked.qdl" --name Locked --user U --password-stdin 2>/dev/null
for input in 'caf\xc3\xa9\r\n' '\xef\xbb\xbfcaf\xc3\xa9\r\n' '\xff\xfec\x00a\x00f\x00\xe9\x00\r\x00\n\x00' 'caf\x82\r\n'; do
  if ! printf "$input" | (cd "$work" && "$wine" "$windows" show locked.qdl --password-stdin >/dev/null 2>&1); then
    echo "cross-check: the password written as $input did not open the book"
    exit 1
  fi
  passed=$((passed + 1))
done
if printf 'cafe\r\n' | (cd "$work" && "$wine" "$windows" show locked.qdl --password-stdin >/dev/null 2>&1); then
  echo "cross-check: a wrong password opened the book"
  exit 1
fi
passed=$((passed + 1))
# Output where it cannot go ends both builds alike: a full device and a
# standard output the tool was started without with 1 and the same words,
# a pipe whose reader has gone with 141 and no word (SIGPIPE on Linux), a
# summary that cannot be written with 1 and the book written. (Windows ends
# its messages' lines with CR LF, as its text files do.)
on() { if [ "$1" = linux ]; then shift; (cd "$work" && "$linux" "$@"); else shift; (cd "$work" && "$wine" "$windows" "$@"); fi; }
gone_reader() {
  python3 - "$@" <<'PY'
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
p = subprocess.run(sys.argv[1:], stdout=w, stderr=subprocess.PIPE, timeout=300)
print(141 if p.returncode in (141, -13) else p.returncode, p.stderr.decode(), end="")
PY
}
for side in linux windows; do
  rc=0; err=$(on $side export linux.qdl --format json 2>&1 >/dev/full) || rc=$?
  err=${err//$'\r'/}
  [ "$rc:$err" = "1:zarnu-book: write error: No space left on device" ] ||
    { echo "cross-check: $side export to /dev/full ended $rc: $err"; exit 1; }
  rc=0; err=$(on $side show linux.qdl 2>&1 >&-) || rc=$?
  err=${err//$'\r'/}
  [ "$rc:$err" = "1:zarnu-book: write error: Bad file descriptor" ] ||
    { echo "cross-check: $side show with no standard output ended $rc: $err"; exit 1; }
  if [ $side = linux ]; then ended=$(cd "$work" && gone_reader "$linux" show linux.qdl)
  else ended=$(cd "$work" && gone_reader "$wine" "$windows" show linux.qdl); fi
  [ "$ended" = "141 " ] || { echo "cross-check: $side show to a pipe whose reader has gone ended $ended"; exit 1; }
  rm -f "$work/summary.qdl"
  rc=0; on $side import in.csv -o summary.qdl --name N --user U 2>/dev/full || rc=$?
  [ $rc = 1 ] && "$linux" show "$work/summary.qdl" >/dev/null ||
    { echo "cross-check: $side import with its summary to /dev/full ended $rc"; exit 1; }
  passed=$((passed + 4))
done

# A UTF-16 vCard of more than a megabyte, decoded a piece at a time (a
# surrogate pair across the first piece's end), and a jCard whose values
# and parameters hold numbers, nulls, arrays and objects: the same entries
# on both, and the same summary.
python3 - "$work/wide16.vcf" "$work/odd.json" <<'PY'
import json, sys
cards = []
for n in range(90):
    cards.append("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\u00c9mile Z\u00f6llner %d\r\nTEL;TYPE=HOME:01632 %06d\r\n"
                 "X-FILLER:%s\r\nEND:VCARD\r\n" % (n, n, "f" * 6000))
text = "".join(cards).encode("utf-16-le")
cut = (1 << 20) - 2  # the first piece's last two bytes: a pair's first half
text = text[:cut] + "\U0001F600".encode("utf-16-le") + text[cut:]
open(sys.argv[1], "wb").write(b"\xff\xfe" + text)
card = ["vcard", [["version", {}, "text", "4.0"], ["fn", {}, "text", "Odd Values"],
                  ["n", {}, "text", ["Values", "Odd", None, [1.5, True], {"b": 1, "a": [2]}]],
                  ["tel", {"type": ["home", None, "x,y"], "pref": 1, "group": ["g"]}, "text", 1632960001],
                  ["note", {"z": {"k": [1, 2]}}, "text", "a", ["b", ["c", {"d": None}]]]]]
open(sys.argv[2], "w").write(json.dumps([card, card]))
PY
for f in wide16.vcf odd.json; do
  for side in linux windows; do
    if [ $side = linux ]; then (cd "$work" && "$linux" import "$f" -o "$side-$f.qdl" --name C --user B --replace-unstorable \
      2>"$work/$side-$f.said" >/dev/null)
    else (cd "$work" && "$wine" "$windows" import "$f" -o "$side-$f.qdl" --name C --user B --replace-unstorable \
      2>"$work/$side-$f.said" >/dev/null); fi
    "$linux" export "$work/$side-$f.qdl" --format csv >"$work/$side-$f.csv"
    sed -i "s/\r$//; s/$side-$f.qdl/BOOK/" "$work/$side-$f.said"
  done
  if ! cmp -s "$work/linux-$f.csv" "$work/windows-$f.csv" || ! cmp -s "$work/linux-$f.said" "$work/windows-$f.said"; then
    echo "cross-check: $f was read otherwise on the two builds"
    diff "$work/linux-$f.csv" "$work/windows-$f.csv" | head -10
    diff "$work/linux-$f.said" "$work/windows-$f.said" | head -10
    exit 1
  fi
  passed=$((passed + 1))
done
grep -q 'llner 89' "$work/windows-wide16.vcf.csv" ||
  { echo "cross-check: the UTF-16 vCard was not read to its end on Windows"; exit 1; }
echo "cross-check: $passed passed, 0 failed"
