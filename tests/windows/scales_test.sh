#!/usr/bin/env bash
# Zarnu.exe's windows whole at 100%, 125%, 150% and 200% (96 to 192 dots
# per inch) under wine: in a screenshot of each, every text box, list and
# button is a closed box, its four edges found by tests/windows/boxes.py. A
# control cut by its page, or one whose top or left line is lost between two
# device pixels, is not closed. The shots of a failure stay in
# ZARNU_SHOT_DIR. Uses the wine prefix it is given (WINEPREFIX), sets its
# resolution for each scale and leaves it at 96.
set -euo pipefail
linux_tool=$1
package=$2
wine=$3
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=${wineserver}64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  timeout 120 "$wineserver" -k >/dev/null 2>&1 || true
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1 || true
  timeout 120 "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "scales: ${scale:+at $scale%: }$*" >&2
  cp "$work"/*.png "${ZARNU_SHOT_DIR:-/tmp}/" 2>/dev/null || true
  exit 1
}
unzip -q "$package" -d "$work"
program=$work/Zarnu
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nTEL;TYPE=HOME:01632 960001\r\nEND:VCARD\r\n' >"$work/c.vcf"
"$linux_tool" import "$work/c.vcf" -o "$work/family.qdl" --name Family --user Ann >/dev/null 2>&1
book="Z:${work//\//\\}\\family.qdl"

. "$here/wait.sh"
is_active() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ]; }
key() { xdotool key --clearmodifiers "$@"; }
# The active window as drawn, once two shots a moment apart agree.
shot() {
  local id file=$work/$1-$scale.png
  id=$(xdotool getactivewindow)
  until_true "a still $1" still "$id" "$file"
}
still() {
  import -window "$1" "$work/a.png" && sleep 0.3 && import -window "$1" "$2" &&
    [ "$(compare -metric AE "$work/a.png" "$2" null: 2>&1)" = 0 ]
}
# At least N closed boxes in the shot.
boxes() {
  python3 "$here/boxes.py" "$work/$1-$scale.png" --inside "$2" --scale "$(awk -v s="$scale" 'BEGIN { print s / 100 }')" >"$work/boxes" ||
    fail "$(cat "$work/boxes")"
}

unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QT_QPA_FONTDIR QT_SCALE_FACTOR
for scale in 100 125 150 200; do
  timeout 120 "$wineserver" -k >/dev/null 2>&1 || true
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $((96 * scale / 100)) /f >/dev/null 2>&1
  timeout 120 "$wineserver" -k >/dev/null 2>&1 || true
  (cd "$program" && exec "$wine" ./Zarnu.exe >"$work/run.log" 2>&1) &
  pid=$!
  until_true "the main window" is_active "Zarnu  -  Version1.0"
  # The first keys can come before the window takes them: the menu again
  # until the dialog shows, by time.
  end=$((SECONDS + ${ZARNU_WAIT_SECONDS:-180}))
  until is_active "Open..."; do
    [ "$SECONDS" -lt "$end" ] || fail "Open... never came"
    key Escape
    key alt+f
    key o
    for _ in $(seq 50); do is_active "Open..." && break; sleep 0.1; done
  done
  key Tab
  xdotool type --delay 25 "$book"
  shot open-browse
  boxes open-browse 4      # the path, OK, Browse, Cancel
  key alt+r
  shot open-recent
  boxes open-recent 4      # the list, OK, Clear List, Cancel
  key alt+b
  # Open: the dialog stays on show beside the book, and its Cancel hides it.
  key alt+o
  until_true "Open... after opening" is_active "Open..."
  key alt+c
  until_true "the main window with the book" is_active "Zarnu  -  Version1.0"
  shot main-window
  boxes main-window 16     # the list, ten fields, five buttons
  echo "scales: $scale%: every control of Open's two tabs and of the editor is a closed box"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
done
