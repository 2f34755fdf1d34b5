#!/usr/bin/env bash
# A phone book in step with a CardDAV address book over several rounds, for
# real: `zarnu-book sync` between the book and a folder, vdirsyncer between
# the folder and Radicale, and a phone (another vdirsyncer with a folder of
# its own) changing the server's cards between the rounds. After each round
# the server holds each contact once, what was deleted stays deleted, and a
# conflicting edit keeps both values; a round with nothing changed changes
# neither the book's bytes nor the server.
set -euo pipefail
tool=$1
edit=$2
source "$(dirname "$0")/carddav_server.sh"

book=$work/book.qdl
zsync() { "$tool" sync "$book" "$work/local" 2>>"$work/zsync.log" || { cat "$work/zsync.log" >&2; fail "zarnu-book sync"; }; }
# Our side, one round: the book with its folder, the folder with the server.
round() { vsync ours; zsync; vsync ours; }
# The server's contacts, one name a line, sorted.
server_names() {
  find "$work/collections" -name '*.vcf' -type f -not -path '*/.Radicale*' -exec grep -h '^FN:' {} + |
    sed 's/^FN://; s/\r$//' | sort
}
card_of() { grep -l "^FN:$2" "$work/$1"/*.vcf; }
# A card changed as a phone changes one: one text replaced by another.
edit_card() { python3 - "$@" <<'PY'
import sys
path, old, new = sys.argv[1], sys.argv[2].encode().decode("unicode_escape"), sys.argv[3].encode().decode("unicode_escape")
text = open(path, newline="").read()
if old not in text:
    sys.exit(f"{old!r} is not in {path}")
open(path, "w", newline="").write(text.replace(old, new, 1))
PY
}
field() { "$tool" export "$book" --format json | python3 -c '
import json, sys
for e in json.load(sys.stdin)["entries"]:
    if e["name"] == sys.argv[1]: print(e[sys.argv[2]])' "$1" "$2"; }
expect_names() {
  [ "$(server_names | tr '\n' ' ')" = "$1" ] || fail "round $2: the server holds $(server_names | tr '\n' ' '), not $1"
  [ "$("$tool" export "$book" --format json | python3 -c '
import json, sys; print(" ".join(sorted(e["name"] for e in json.load(sys.stdin)["entries"])) + " ")')" = "$1" ] ||
    fail "round $2: the book holds other entries than $1"
}

printf '%s\r\n' 'Name,Home Phone,Mobile Phone,E-mail Address' 'Ann Smith,01632 960001,,ann@example.org' \
  'Bob Jones,01632 960002,,' 'Cy Moreau,01632 960003,07700 900003,' >"$work/in.csv"
"$tool" import "$work/in.csv" -o "$book" --name Friends --user ann 2>/dev/null

# Round 1: the book up to the server; the phone takes it down.
mkdir -p "$work/local"
zsync
vconf ours local
vconf phone phone
expect_names "Ann Smith Bob Jones Cy Moreau " 1

# Round 2: the phone adds a mobile number to Ann, deletes Bob, adds Dee.
edit_card "$(card_of phone 'Ann Smith')" 'END:VCARD' 'TEL;TYPE=CELL:07700 900001\r\nEND:VCARD'
rm "$(card_of phone 'Bob Jones')"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dee-on-the-phone\r\nFN:Dee Novak\r\nTEL;TYPE=CELL:07700 900004\r\nEND:VCARD\r\n' \
  >"$work/phone/dee-on-the-phone.vcf"
vsync phone
round
expect_names "Ann Smith Cy Moreau Dee Novak " 2
[ "$(field 'Ann Smith' mobile_phone)" = "07700 900001" ] || fail "round 2: Ann's new mobile number is not in the book"

# Round 3: the book changes Cy, removes Dee and adds Eve.
"$edit" "$book" set 'Cy Moreau' 3 '020 7946 0003'
"$edit" "$book" remove 'Dee Novak'
"$edit" "$book" add 'Eve Tanaka' 2=07700900005
round
vsync phone
expect_names "Ann Smith Cy Moreau Eve Tanaka " 3
grep -q '020 7946 0003' "$(card_of phone 'Cy Moreau')" || fail "round 3: Cy's change did not reach the phone"

# Round 4: Ann's mobile number changed on both sides.
edit_card "$(card_of phone 'Ann Smith')" '07700 900001' '07700 900111'
vsync phone
"$edit" "$book" set 'Ann Smith' 2 '07700 900222'
round
vsync phone
expect_names "Ann Smith Cy Moreau Eve Tanaka " 4
[ "$(field 'Ann Smith' mobile_phone)" = "07700 900222" ] || fail "round 4: the book's value left its field"
field 'Ann Smith' notes | grep -q 'From the address book: Mobile Phone 07700 900111' ||
  fail "round 4: the phone's value is not in the notes: $(field 'Ann Smith' notes)"
grep -q '900111' "$(card_of phone 'Ann Smith')" || fail "round 4: the phone lost its value"

# Round 5: nothing changed anywhere: nothing is written.
bytes=$(sha256sum <"$book")
status=$(sha256sum <"$book.sync")
before=$(server_state)
round
vsync phone
[ "$bytes" = "$(sha256sum <"$book")" ] || fail "round 5: the book was written"
[ "$status" = "$(sha256sum <"$book.sync")" ] || fail "round 5: the status was written"
[ "$before" = "$(server_state)" ] || fail "round 5: the server changed"
expect_names "Ann Smith Cy Moreau Eve Tanaka " 5
echo "carddav sync: 5 rounds with a phone between them; each contact once, deletions kept, a conflict kept both values"
