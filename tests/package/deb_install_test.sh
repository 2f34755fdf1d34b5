#!/usr/bin/env bash
# Installs the Debian package for real, uses it as an unprivileged user and
# purges it: what dpkg installed goes, what the user made stays.
set -euo pipefail
deb=$(realpath "$1")
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null || ! command -v apt-get >/dev/null; then
  echo "SKIPPED: installing a package needs root and dpkg (CI runs this as root)"
  exit 77
fi
user=zarnu-install-test
home=/tmp/$user-home
fail() { echo "deb install: $*" >&2; exit 1; }
cleanup() {
  dpkg -s zarnu >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zarnu >/dev/null 2>&1
  # What the user's session left running (a D-Bus daemon autolaunched for
  # the program's accessibility bridge, where dbus-x11 is installed) goes
  # first: userdel refuses a user with processes.
  if id "$user" >/dev/null 2>&1; then
    pkill -KILL -u "$user" 2>/dev/null || true
    for _ in $(seq 50); do pgrep -u "$user" >/dev/null || break; sleep 0.1; done
    userdel "$user" >/dev/null 2>&1
  fi
  rm -rf "$home"
}
trap cleanup EXIT
cleanup

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null 2>&1 || fail "apt-get install $deb failed"
installed=$(dpkg -L zarnu)
[ -x /usr/bin/zarnu ] && [ -x /usr/bin/zarnu-book ] || fail "no /usr/bin/zarnu or /usr/bin/zarnu-book"
zarnu-book --help | grep -q "zarnu-book show BOOK.qdl" || fail "zarnu-book --help"
man -w zarnu >/dev/null && man -w zarnu-book >/dev/null || fail "man -w finds no page"
desktop-file-validate /usr/share/applications/org.example.zarnu.desktop || fail "the desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/org.example.zarnu.metainfo.xml >/dev/null || fail "the metainfo"
[ -f /usr/share/bash-completion/completions/zarnu-book ] || fail "no bash completion"
bash -c 'source /usr/share/bash-completion/completions/zarnu-book 2>/dev/null; complete -p zarnu-book' >/dev/null ||
  fail "the completion does not load"
# Every link of the installed README, and of the pages it links, finds a
# file the package installed (a web address aside).
docs=/usr/share/doc/zarnu
[ -f "$docs/README.md" ] || fail "no README in $docs"
linked=0
for page in "$docs/README.md" "$docs"/docs/*.md; do
  while read -r target; do
    case $target in http://*|https://*|mailto:*|\#*) continue ;; esac
    path=$(realpath -m "$(dirname "$page")/${target%%#*}")
    grep -qxF "$path" <<<"$installed" || fail "${page#$docs/} links $target, which the package does not install"
    [ -f "$path" ] || fail "${page#$docs/} links $target, which is not there"
    linked=$((linked + 1))
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](//; s/)$//')
done
[ "$linked" -ge 14 ] || fail "only $linked links found in the installed README and its pages"
if [ -d /usr/share/mime/application ]; then
  [ -f /usr/share/mime/application/x-zarnu-phone-book.xml ] || fail "the phone book MIME type is not in the database"
fi

# An unprivileged user: the first start registers and leaves the marker in
# the user's own data folder; the second registers nothing again.
useradd --home-dir "$home" --create-home --shell /bin/sh "$user"
as_user() { runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
            ZARNU_EXIT_AFTER_START=1 "$@"; }
as_user timeout 60 zarnu >/dev/null 2>&1 || fail "zarnu did not start and end as $user"
data=$home/.local/share/zarnu
[ -f "$data/reg.qds" ] || fail "no first-run marker in $data"
[ -f "$data/HKEY_CLASSES_ROOT.reg" ] || fail "no registrations in $data"
grep -q '/usr/bin' "$data/HKEY_CLASSES_ROOT.reg" || fail "the registrations do not name /usr/bin"
before=$(stat -c '%i %Y' "$data/HKEY_CLASSES_ROOT.reg")
as_user timeout 60 zarnu >/dev/null 2>&1 || fail "zarnu did not start a second time"
[ "$before" = "$(stat -c '%i %Y' "$data/HKEY_CLASSES_ROOT.reg")" ] || fail "the second start registered again"
# On a display (scripts/with-display gives one): a name typed in New Phone
# Book, as a user types it, lands in that user's history.
if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null; then
  runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" zarnu >/dev/null 2>&1 &
  program=$!
  # Each poll runs the check afresh, for as long as a busy machine may need.
  until_true() {
    local what=$1 end=$((SECONDS + ${ZARNU_WAIT_SECONDS:-180}))
    shift
    until "$@" >/dev/null 2>&1; do
      if [ "$SECONDS" -ge "$end" ]; then
        kill "$program" 2>/dev/null || true
        fail "$what never came"
      fi
      sleep 0.1
    done
  }
  active() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ]; }
  until_true "the main window" active "Zarnu  -  Version1.0"
  xdotool key --clearmodifiers alt+f n
  until_true "New Phone Book" active "New Phone Book"
  xdotool key --clearmodifiers Tab Tab ctrl+a
  xdotool type --delay 25 "Installer"
  xdotool key --clearmodifiers alt+o
  until_true "the save dialog" active "Save As"
  xdotool type --delay 25 "$home/family"
  xdotool key --clearmodifiers Return
  until_true "the new book" test -s "$home/family.qdl"
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  grep -q "Installer" "$data/na.qds" || fail "the name typed is not in $data/na.qds"
  typed=" (a name typed in New Phone Book kept in its history)"
fi
# Root too keeps them in its own data folder: /usr/bin is the machine's.
roothome=$(mktemp -d)
env -i HOME="$roothome" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen ZARNU_EXIT_AFTER_START=1 timeout 60 zarnu \
  >/dev/null 2>&1 || fail "zarnu did not start and end as root"
[ -f "$roothome/.local/share/zarnu/reg.qds" ] || fail "root's first-run marker is not in its data folder"
rm -rf "$roothome"
for f in na.qds rec.qds reg.qds HKEY_CLASSES_ROOT.reg; do [ ! -e "/usr/bin/$f" ] || fail "/usr/bin/$f was written"; done

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zarnu >/dev/null 2>&1 || fail "apt-get purge zarnu failed"
while read -r path; do
  [ -d "$path" ] && continue
  [ ! -e "$path" ] || fail "$path is still there after the purge"
done <<<"$installed"
[ -f "$data/reg.qds" ] || fail "the purge removed the user's data"
echo "deb install: installed, $linked links of its README and docs found in place, started twice as $user (registered once, in $data)${typed:-}, purged cleanly"
