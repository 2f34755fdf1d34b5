#!/usr/bin/env bash
# A phone book on a CardDAV server and back, for real: Radicale on
# 127.0.0.1 with a throwaway folder, vdirsyncer between the server and the
# folders that `export --vdir` writes and `import --vdir` reads. The same
# entries, values and note bytes come back, and a second upload of the
# unchanged book changes nothing on the server.
set -euo pipefail
tool=$1
for p in radicale vdirsyncer; do
  if ! command -v "$p" >/dev/null; then
    echo "SKIPPED: $p is not installed (scripts/deps.sh installs it)"
    exit 77
  fi
done
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/radicale.conf" <<CONF
[server]
hosts = 127.0.0.1:$port
[auth]
type = none
[storage]
filesystem_folder = $work/collections
[logging]
level = warning
CONF
radicale --config "$work/radicale.conf" >"$work/radicale.log" 2>&1 &
server=$!
url="http://127.0.0.1:$port/zarnu/book/"
# The address book itself, made as a CardDAV client makes one.
python3 - "$url" <<'PY'
import sys, time, urllib.request, base64
url = sys.argv[1]
body = b'''<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop>
<resourcetype><collection/><C:addressbook/></resourcetype></prop></set></mkcol>'''
auth = "Basic " + base64.b64encode(b"zarnu:x").decode()
for attempt in range(200):
    try:
        urllib.request.urlopen(urllib.request.Request(url, data=body, method="MKCOL",
                               headers={"Authorization": auth, "Content-Type": "application/xml"}))
        break
    except urllib.error.HTTPError as e:
        sys.exit(f"MKCOL failed: {e.code}")
    except OSError:
        time.sleep(0.05)  # the server is still starting
else:
    sys.exit("the server never answered")
PY

# A book with what a round trip could lose: commas and semicolons, accents,
# notes of several lines (stored as CR LF), several numbers.
printf '%s\r\n' 'Name,Home Phone,Mobile Phone,E-mail Address,Notes' \
  '"Smith, Ann",01632 960001,07700 900001,ann@example.org,"line one' 'line two; with, marks"' \
  'José Núñez,,07700 900002,,' 'Bob,01632 960003,,,"x' '' 'after a blank"' >"$work/in.csv"
"$tool" import "$work/in.csv" -o "$work/book.qdl" --name Friends --user ann 2>/dev/null
"$tool" export "$work/book.qdl" --format vcard --vdir "$work/up"

vconf() {
  cat >"$work/$1.conf" <<CONF
[general]
status_path = "$work/status-$1/"
[pair book]
a = "local"
b = "server"
collections = null
conflict_resolution = "a wins"
[storage local]
type = "filesystem"
path = "$work/$2/"
fileext = ".vcf"
[storage server]
type = "carddav"
url = "$url"
username = "zarnu"
password = "x"
CONF
  mkdir -p "$work/$2"
  vdirsyncer -c "$work/$1.conf" discover book >/dev/null 2>&1 </dev/null || fail "vdirsyncer discover ($1)"
  vdirsyncer -c "$work/$1.conf" sync >"$work/$1.log" 2>&1 </dev/null || { cat "$work/$1.log" >&2; fail "vdirsyncer sync ($1)"; }
}
server_state() { find "$work/collections" -name '*.vcf' -type f -not -path '*/.Radicale*' -exec sha256sum {} + | sed "s#$work##" | sort; }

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
