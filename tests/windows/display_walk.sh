#!/usr/bin/env bash
# The whole job by keyboard on the Windows platform: Zarnu.exe from the
# package, under wine on the X display it is given (with a window manager),
# driven by keys through the X server (xdotool). A locked book is created
# through the Windows save dialog, two entries are added, the book is saved,
# an entry goes to an entry file, the book is closed and
# found again with Browse, then opened with a wrong and then the right
# password. After every dialog the window it served takes the keys again by
# itself: nothing activates it. The Linux zarnu-book reads the book back.
# Every wait polls a condition.
set -euo pipefail
# $2 is the portable zip, unzipped here, or the folder an installer put
# Zarnu.exe in; $4, when given, is where that program keeps its support
# files (else beside Zarnu.exe).
linux_tool=$1
package=$2
wine=$3
support=${4:-}
work=$(mktemp -d)
pid=""
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=${wineserver}64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)
# A server of the prefix's that began without this display would keep the
# program's windows off it: the walk starts one of its own.
timeout 120 "$wineserver" -k >/dev/null 2>&1 || true
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  timeout 120 "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  import -window root "$work/failed.png" 2>/dev/null && cp "$work/failed.png" "${ZARNU_SHOT_DIR:-/tmp}/windows-walk-failed.png" || true
  echo "display walk: $*" >&2
  [ -f "$work/run.log" ] && tail -n 20 "$work/run.log" >&2
  exit 1
}
if [ -d "$package" ]; then
  program=$package
else
  unzip -q "$package" -d "$work"
  program=$work/Zarnu
fi
support=${support:-$program}
book="$work/family.qdl"
winbook="Z:${book//\//\\}"

. "$(dirname "$(realpath "$0")")/wait.sh"
active_name() { xdotool getactivewindow getwindowname 2>/dev/null; }
is_active() { [ "$(active_name)" = "$1" ]; }
active_id() { xdotool getactivewindow 2>/dev/null; }
active_is() { [ "$(active_id)" = "$1" ]; }
# Another window than the one named is active (some of wine's have no title).
active_is_not() { local id; id=$(active_id) && [ -n "$id" ] && [ "$id" != "$1" ]; }
key() { xdotool key --clearmodifiers "$@"; }
# Presses keys that open another window, and waits until it is the active one.
opens() {
  local what=$1 from
  shift
  from=$(active_id)
  key "$@"
  until_true "$what" active_is_not "$from"
}
# Gone from the screen: not active, or no longer mapped (the window manager
# may leave a closed window named as the active one).
gone() { [ "$(active_id || true)" != "$1" ] || ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# Once a window (a save dialog, a message box) has closed, the window it
# served is active again by itself, as on Windows, and takes the keys typed
# next: nothing here activates it. $1: the closing window, $2: the one that
# must be active again.
back_to() {
  until_true "window $1 gone" gone "$1"
  until_true "window $2 ($(xdotool getwindowname "$2" 2>/dev/null)) active again by itself after $1" active_is "$2"
}
typed() { xdotool type --delay 25 --clearmodifiers "$1"; }
entries_in() { printf '%s\n' "$2" | "$linux_tool" show "$1" --password-stdin 2>/dev/null | grep -q "^Entries: $3\$"; }

unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QT_QPA_FONTDIR
(cd "$program" && exec "$wine" ./Zarnu.exe >"$work/run.log" 2>&1) &
pid=$!
main="Zarnu  -  Version1.0"
until_true "the main window" is_active "$main"
main_id=$(active_id)
[ "$(xdotool getwindowname "$main_id" 2>/dev/null)" = "$main" ] || fail "window $main_id is not the main window"
# One main window: a second with its title (or one made again) would be
# seen by the user as a flicker, and by a screen reader as two windows.
[ "$(xdotool search --onlyvisible --name "^$main\$" | wc -l)" = 1 ] ||
  fail "more than one window named $main: $(xdotool search --onlyvisible --name "^$main\$" | tr '\n' ' ')"

# File > New Phone Book: name, password, user name, OK, where.
key alt+f
key n
until_true "New Phone Book" is_active "New Phone Book"
key ctrl+a
typed "Family"
key Tab
typed "s3cret"
key Tab
key ctrl+a
typed "Zoe"
opens "the save dialog" alt+o
# Titled as Windows titles such a dialog, not left empty.
until_true "the save dialog titled Save As" is_active "Save As"
save_dialog=$(active_id)
typed "$winbook"
key Return
until_true "the book on disk" test -s "$book"
back_to "$save_dialog" "$main_id"

# Two entries, by Tab from the list to Name and on through the fields.
entry() {
  local f
  for f in "$@"; do
    key Tab
    [ -n "$f" ] && typed "$f" || key BackSpace
  done
  for _ in $(seq $(( 10 - $# ))); do key Tab; key BackSpace; done
  key Tab
  key space
}
entry "Jose Nunez" "01632 960001" "07700 900002" "" "" "" "" "jose@example.org"
for _ in 1 2 3 4 5; do key Tab; done
entry "Aeroe Ferry" "+45 62 52 40 00"
key alt+f
key s
until_true "the saved entries" entries_in "$book" s3cret 2

# The entry on show to an entry file, through the system's save dialog;
# after it the main window takes the keys again by itself. The save left
# the focus on Save As Entry.
entry_file="$work/ferry.qdn"
opens "the entry's save dialog" space
until_true "the entry's save dialog titled Save As" is_active "Save As"
dialog=$(active_id)
typed "Z:${entry_file//\//\\}"
key Return
until_true "the entry file" test -s "$entry_file"
back_to "$dialog" "$main_id"

# File > Close Phone Book asks; No. Then File > Open Phone Book.
key alt+f
opens "the question" c
question=$(active_id)
key alt+n
back_to "$question" "$main_id"
key alt+f
key o
until_true "Open..." is_active "Open..."
# Browse, by its access key (a fresh dialog has the focus on its tabs, so
# one press reaches the button), then the book in the system's Open dialog;
# the Open dialog takes the keys again by itself.
key alt+b
opens "the Browse dialog" space
until_true "the Browse dialog titled Open" is_active "Open"
dialog=$(active_id)
typed "$winbook"
key Return
until_true "the Browse dialog gone" gone "$dialog"
until_true "Open... active again by itself" is_active "Open..."
opens "the password prompt" alt+o
prompt=$(active_id)
typed "wrong"
opens "That Password is Incorrect" Return
message=$(active_id)
key Return
back_to "$message" "$prompt"
typed "s3cret"
key Return
# The right password closes the prompt (a wrong one keeps it); the Open
# dialog stays on show beside the book.
until_true "the prompt gone after the right password" gone "$prompt"
[ -n "${ZARNU_SHOT_DIR:-}" ] && import -window root "$ZARNU_SHOT_DIR/windows-walk-reopened.png" 2>/dev/null || true

printf 's3cret\n' | "$linux_tool" show "$book" --password-stdin >"$work/show.txt" 2>&1 || fail "$(cat "$work/show.txt")"
for line in "Phone Book Name: Family" "User Name: Zoe" "Entries: 2" "Jose Nunez" "01632 960001" "jose@example.org" \
            "Aeroe Ferry" "+45 62 52 40 00"; do
  grep -qF "$line" "$work/show.txt" || fail "the book lacks \"$line\": $(cat "$work/show.txt")"
done
grep -q "Zoe" "$support/na.qds" 2>/dev/null || fail "na.qds in $support does not hold the user name"
# The recent list keeps the path as Windows writes it. It is ciphered, one
# character on: "Z:\" is "[;]" there, and a forward slash would be "0".
grep -qF '[;]' "$support/rec.qds" 2>/dev/null || fail "rec.qds does not hold the book's path with backslashes"
grep -qF '[;0' "$support/rec.qds" && fail "rec.qds holds a path with forward slashes"
echo "display walk: a locked book made, filled, saved, closed and reopened on the Windows platform; the Linux tool reads it"
