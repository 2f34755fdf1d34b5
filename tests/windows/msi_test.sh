#!/usr/bin/env bash
# The installer as a Windows user meets it, under wine in the prefix it is
# given (WINEPREFIX), on the X display it is given: installed by msiexec,
# everything under Program Files\Zarnu with a Start menu shortcut and an
# entry among the installed programs; the installed programs work, and the
# window program keeps its support files in %LOCALAPPDATA%\Zarnu; the whole
# keyboard walk runs from the installed program; a newer version replaces
# it; the uninstall removes every file it installed and keeps the user's
# books and %LOCALAPPDATA%\Zarnu.
#   msi_test.sh BUILD LINUX_ZARNU_BOOK WINE
set -euo pipefail
build=$1 linux_tool=$2 wine=$3
here=$(cd "$(dirname "$0")" && pwd)
msi=$build/Zarnu-1.0-x64.msi
stage=$build/package
[ -f "$msi" ] && [ -f "$stage/files.wxs" ] || { echo "msi: no $msi (scripts/package-windows makes it)" >&2; exit 1; }
: "${WINEPREFIX:?the wine prefix to install into}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "msi: $*" >&2; exit 1; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QT_QPA_FONTDIR
# Wine would copy the Start menu entry into this machine's own menus.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
msiexec() { timeout 300 "$wine" msiexec "$@" >>"$work/msiexec.log" 2>&1 || fail "msiexec $* ended with $?: $(tail -5 "$work/msiexec.log")"; }
programs=$WINEPREFIX/drive_c/Program\ Files/Zarnu
user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
# The machine's Start menu on Windows; wine 8 puts a per-machine install's
# shortcuts in the user's own.
shortcut() {
  local at
  for at in "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
            "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"; do
    [ -f "$at/Zarnu.lnk" ] && { echo "$at/Zarnu.lnk"; return 0; }
  done
  return 1
}
local_data=$user_dir/AppData/Local/Zarnu
uninstall_entries() {
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r'
}
# The installed programs' entries that name Zarnu, one "NAME VERSION" a line.
installed() {
  uninstall_entries | awk '/^HKEY/ {name=""; version=""} $1=="DisplayName" {name=$3} $1=="DisplayVersion" {version=$3}
                           name=="Zarnu" && version!="" {print name, version; name=""}'
}

# Installed, quietly, as an administrator's deployment does it.
msiexec /i "$(winpath "$msi")" /qn /l*v "$(winpath "$work/install.log")"
(cd "$stage/Zarnu" && find . -type f | LC_ALL=C sort) >"$work/packaged"
[ -d "$programs" ] || fail "nothing under Program Files\\Zarnu"
(cd "$programs" && find . -type f | LC_ALL=C sort) >"$work/installed-files"
diff "$work/packaged" "$work/installed-files" >/dev/null ||
  fail "Program Files\\Zarnu does not hold the package's files: $(diff "$work/packaged" "$work/installed-files" | head)"
for f in Zarnu.exe zarnu-book.exe; do cmp -s "$stage/Zarnu/$f" "$programs/$f" || fail "$f is not the package's"; done
link=$(shortcut) || fail "no Start menu shortcut"
grep -qa 'Zarnu.exe' "$link" || fail "the shortcut does not start Zarnu.exe"
[ "$(installed)" = "Zarnu 1.0" ] || fail "the installed programs list [$(installed)], not Zarnu 1.0"
# The entry's icon is the product's icon the installer keeps.
"$wine" reg query 'HKCR\Installer\Products' /s 2>/dev/null | tr -d '\r' | grep -q 'ProductIcon .*\\Zarnu\.ico$' ||
  fail "the installed programs' entry has no icon"

# The installed tool works with the user's books, the window program starts
# and keeps its support files in the user's own folder, not its own.
# (A folder of the user's own: wine links Documents to the machine's home.)
documents=$user_dir/Books
mkdir -p "$documents"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEND:VCARD\r\n' >"$work/ann.vcf"
"$wine" "C:\\Program Files\\Zarnu\\zarnu-book.exe" import "$(winpath "$work/ann.vcf")" \
  -o "C:\\users\\$(basename "$user_dir")\\Books\\mine.qdl" --name Mine --user ann >"$work/tool.log" 2>&1 ||
  fail "the installed zarnu-book.exe: $(cat "$work/tool.log")"
"$linux_tool" show "$documents/mine.qdl" | grep -q "^Entries: 1$" || fail "the book the installed tool wrote does not read back"
(cd "$programs" && ZARNU_EXIT_AFTER_START=1 timeout 300 "$wine" ./Zarnu.exe >"$work/run.log" 2>&1) ||
  fail "the installed Zarnu.exe did not start and end: $(cat "$work/run.log")"
[ -f "$local_data/reg.qds" ] || fail "no reg.qds in %LOCALAPPDATA%\\Zarnu after the first start"
[ -z "$(ls "$programs" | grep '\.qds$' || true)" ] || fail "support files under Program Files: $(ls "$programs")"

# The whole job by keyboard, from the installed program.
bash "$here/display_walk.sh" "$linux_tool" "$programs" "$wine" "$local_data"

# The entry says where the program is.
# The entry is the version's own product, and says where the program is:
# Windows Installer writes ARPINSTALLLOCATION into it (wine 8 leaves it
# empty, so the property the installer set is read from its log).
product=$(python3 "$here/../../packaging/windows/product-code.py" 1.0)
"$wine" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{$product}" >/dev/null 2>&1 ||
  fail "no installed programs' entry of the product {$product}"
tr -d '\r' <"$work/install.log" | grep -qaF 'ARPINSTALLLOCATION = C:\Program Files\Zarnu\' ||
  fail "the installer did not set ARPINSTALLLOCATION"

# Another build of the same version is the same product: one entry always,
# and it repairs the installed one. (wixl takes the files' folder relative
# to where it runs.)
build_msi() { # VERSION OUT
  (cd "$stage" && wixl -a x64 -D Stage=Zarnu -D Win64=yes -D Version="$1" \
    -D ProductCode="$(python3 "$here/../../packaging/windows/product-code.py" "$1")" -o "$2" \
    "$here/../../packaging/windows/zarnu.wxs" files.wxs) 2>"$work/wixl.log" || fail "wixl: $(cat "$work/wixl.log")"
}
build_msi 1.0 "$work/Zarnu-1.0-rebuilt.msi"
timeout 300 "$wine" msiexec /i "$(winpath "$work/Zarnu-1.0-rebuilt.msi")" /qn >>"$work/msiexec.log" 2>&1 || true
[ "$(installed)" = "Zarnu 1.0" ] || fail "after a rebuild of 1.0 the installed programs list [$(installed)]"
rm -f "$programs/zarnu-book.exe"
msiexec /i "$(winpath "$work/Zarnu-1.0-rebuilt.msi")" REINSTALL=ALL REINSTALLMODE=vamus /qn
[ -f "$programs/zarnu-book.exe" ] || fail "the rebuild did not repair the installed program"
[ "$(installed)" = "Zarnu 1.0" ] || fail "after the repair the installed programs list [$(installed)]"

# A newer version replaces this one: one entry, the new version, the files.
build_msi 1.0.1 "$work/Zarnu-1.0.1-x64.msi"
msiexec /i "$(winpath "$work/Zarnu-1.0.1-x64.msi")" /qn
[ "$(installed)" = "Zarnu 1.0.1" ] || fail "after the upgrade the installed programs list [$(installed)]"
[ -f "$programs/Zarnu.exe" ] || fail "no Zarnu.exe after the upgrade"
# An older version does not go over a newer one.
if timeout 300 "$wine" msiexec /i "$(winpath "$msi")" /qn >>"$work/msiexec.log" 2>&1; then
  fail "the older installer went over the newer version"
fi
[ "$(installed)" = "Zarnu 1.0.1" ] || fail "the older installer changed the installed version to [$(installed)]"

# Removed: every file it installed, the folder, the shortcut and the entry;
# the user's book and support files stay.
msiexec /x "$(winpath "$work/Zarnu-1.0.1-x64.msi")" /qn
[ ! -e "$programs" ] || fail "left under Program Files\\Zarnu: $(cd "$programs" && find . | head)"
! shortcut >/dev/null || fail "the Start menu shortcut stayed: $(shortcut)"
[ -z "$(installed)" ] || fail "still among the installed programs: $(installed)"
[ -f "$documents/mine.qdl" ] || fail "the uninstall took the user's book"
for f in reg.qds na.qds rec.qds; do
  [ -f "$local_data/$f" ] || fail "the uninstall took %LOCALAPPDATA%\\Zarnu\\$f"
done

# Installed by a double-click, as a user installs it: the full UI shows the
# installer's progress and then its end, whose Finish (the default button)
# closes it. Its log says when the end is on show.
timeout 300 "$wine" msiexec /i "$(winpath "$msi")" /l*v "$(winpath "$work/ui.log")" >>"$work/msiexec.log" 2>&1 &
ui=$!
end=$((SECONDS + ${ZARNU_WAIT_SECONDS:-180}))
shown() { xdotool search --onlyvisible --name '^Zarnu Setup$' 2>/dev/null | tail -n 1; }
at_end() { [ -f "$work/ui.log" ] && tr -d '\r' <"$work/ui.log" | grep -q 'Action start .*: ExitDlg\.'; }
until at_end && [ -n "$(shown)" ]; do
  kill -0 "$ui" 2>/dev/null || fail "the double-click install ended before its end was shown"
  [ "$SECONDS" -lt "$end" ] || fail "the double-click install showed no end (windows: $(shown))"
  sleep 0.1
done
tr -d '\r' <"$work/ui.log" | grep -q 'Action start .*: ProgressDlg\.' || fail "the double-click install showed no progress"
[ "$(installed)" = "Zarnu 1.0" ] || fail "after the double-click install the installed programs list [$(installed)]"
while kill -0 "$ui" 2>/dev/null; do
  id=$(shown)
  [ -n "$id" ] && xdotool windowactivate --sync "$id" key Return 2>/dev/null || true
  [ "$SECONDS" -lt "$end" ] || fail "Finish did not end the double-click install"
  for _ in $(seq 20); do kill -0 "$ui" 2>/dev/null || break; sleep 0.1; done
done
rc=0
wait "$ui" || rc=$?
[ "$rc" = 0 ] || fail "the double-click install ended with $rc"
[ -f "$programs/Zarnu.exe" ] || fail "the double-click install put no Zarnu.exe under Program Files"
msiexec /x "$(winpath "$msi")" /qn
[ -z "$(installed)" ] || fail "still among the installed programs after the double-click install's removal: $(installed)"
echo "msi: installed under Program Files\\Zarnu with its shortcut and entry, walked, upgraded to 1.0.1, removed, and installed by a double-click with its progress and end shown; the user's book and %LOCALAPPDATA%\\Zarnu stay"
