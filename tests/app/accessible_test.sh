#!/usr/bin/env bash
# The program's windows as a screen reader finds them (accessible_test.py),
# on a session bus of its own with the accessibility bus, on the display the
# test runs on (on the X platform, whatever the suite around it uses). The
# program runs from a folder of its own, with two books.
#   accessible_test.sh ZARNU ZARNU_BOOK
set -euo pipefail
exe=$1 book_tool=$2
here=$(cd "$(dirname "$0")" && pwd)
# Without a display it skips, as the other display tests do, unless the
# run requires one (scripts/test does).
no_display() {
  echo "accessible: $1 (scripts/with-display starts one)"
  [ -n "${ZARNU_DISPLAY_REQUIRED:-}" ] && exit 1
  exit 77
}
[ -n "${DISPLAY:-}" ] || no_display "DISPLAY is not set"
if command -v xprop >/dev/null && ! timeout 20 xprop -root >/dev/null 2>&1; then
  no_display "cannot open $DISPLAY"
fi
python=
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import pyatspi' 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || { echo "accessible: no python3 with pyatspi (bash scripts/deps.sh installs python3-pyatspi)"; exit 1; }
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "accessible: $launcher is missing (at-spi2-core)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/program" "$work/home"
chmod 700 "$work/home"
cp "$exe" "$work/program/Zarnu"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nTEL;TYPE=HOME:01632 960001\r\nEND:VCARD\r\n' >"$work/ab.vcf"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Roe\r\nEND:VCARD\r\n' >>"$work/ab.vcf"
"$book_tool" import "$work/ab.vcf" -o "$work/family.qdl" --name Family --user ann 2>/dev/null
echo secret | "$book_tool" import "$work/ab.vcf" -o "$work/locked.qdl" --name Locked --user ann --password-stdin 2>/dev/null

cat >"$work/session.sh" <<'INNER'
set -euo pipefail
"$LAUNCHER" --launch-immediately >/dev/null 2>&1 &
launcher=$!
HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/home" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  "$WORK/program/Zarnu" >"$WORK/program.log" 2>&1 &
program=$!
rc=0
timeout 120 "$PYTHON" "$HERE/accessible_test.py" "$WORK/program/Zarnu" "$WORK/family.qdl" "$WORK/locked.qdl" || rc=$?
kill "$program" "$launcher" 2>/dev/null || true
wait 2>/dev/null || true
[ $rc -eq 0 ] || { echo "--- the program's output:"; cat "$WORK/program.log"; }
exit $rc
INNER
LAUNCHER=$launcher WORK=$work PYTHON=$python HERE=$here dbus-run-session -- bash "$work/session.sh" 2> >(grep -v "Failed to set fd limit" >&2)
