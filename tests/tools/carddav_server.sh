# Radicale on 127.0.0.1 with a throwaway folder and one address book, and
# vdirsyncer pairs between it and local folders: sourced by the CardDAV
# tests. Sets $work, $url; `vconf NAME FOLDER` makes a pair and syncs it,
# `vsync NAME` syncs it again, `server_state` lists the server's cards.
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
  if [ -n "${ZARNU_KEEP_WORK:-}" ]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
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
vsync() {
  vdirsyncer -c "$work/$1.conf" sync >"$work/$1.log" 2>&1 </dev/null || { cat "$work/$1.log" >&2; fail "vdirsyncer sync ($1)"; }
}
