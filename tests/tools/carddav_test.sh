#!/usr/bin/env bash
# A phone book on a CardDAV server and back, for real: Radicale on
# 127.0.0.1 with a throwaway folder, vdirsyncer between the server and the
# folders that `export --vdir` writes and `import --vdir` reads. The same
# entries, values and note bytes come back, and a second upload of the
# unchanged book changes nothing on the server.
set -euo pipefail
tool=$1
source "$(dirname "$0")/carddav_server.sh"

# A book with what a round trip could lose: commas and semicolons, accents,
# notes of several lines (stored as CR LF), several numbers.
printf '%s\r\n' 'Name,Home Phone,Mobile Phone,E-mail Address,Notes' \
  '"Smith, Ann",01632 960001,07700 900001,ann@example.org,"line one' 'line two; with, marks"' \
  'José Núñez,,07700 900002,,' 'Bob,01632 960003,,,"x' '' 'after a blank"' >"$work/in.csv"
"$tool" import "$work/in.csv" -o "$work/book.qdl" --name Friends --user ann 2>/dev/null
"$tool" export "$work/book.qdl" --format vcard --vdir "$work/up"

vconf upload up
[ "$(server_state | wc -l)" -eq 3 ] || fail "the server holds $(server_state | wc -l) cards, not 3"
vconf download down
"$tool" import --vdir "$work/down" -o "$work/back.qdl" --name Friends --user ann 2>/dev/null
entries() { "$tool" export "$1" --format json | python3 -c '
import json, sys
print(json.dumps(sorted(json.load(sys.stdin)["entries"], key=lambda e: e["name"]), ensure_ascii=False))'; }
[ "$(entries "$work/book.qdl")" = "$(entries "$work/back.qdl")" ] ||
  fail "the entries differ after the server: $(entries "$work/book.qdl") vs $(entries "$work/back.qdl")"
grep -q $'line one\\\\r\\\\nline two' <(entries "$work/back.qdl") || fail "the note's CR LF did not come back"

before=$(server_state)
"$tool" export "$work/book.qdl" --format vcard --vdir "$work/up" --force
vdirsyncer -c "$work/upload.conf" sync >"$work/again.log" 2>&1 </dev/null || fail "the second upload"
[ "$before" = "$(server_state)" ] || fail "a second upload of the unchanged book changed the server"
echo "carddav: 3 entries up to Radicale and back, notes byte for byte; a second upload changed nothing"
