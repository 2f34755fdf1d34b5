#!/usr/bin/env bash
# The Windows package as a user has it: unzipped into a folder with a
# non-ASCII name, started under wine on the Windows platform (on the X
# display it is given) with nothing from the build on the DLL path. The
# first start registers the file types with the folder's own path, in
# backslashes, and leaves its marker beside the executable.
set -euo pipefail
zip=$1
wine=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/Zärnu Bücher"
mkdir -p "$folder"
unzip -q "$zip" -d "$folder"
exe="$folder/Zarnu/Zarnu.exe"
[ -f "$exe" ] || { echo "package: no Zarnu.exe in the zip" >&2; exit 1; }
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QT_QPA_FONTDIR
(cd "$folder/Zarnu" && ZARNU_EXIT_AFTER_START=1 timeout 300 "$wine" ./Zarnu.exe >"$work/run.log" 2>&1) ||
  { cat "$work/run.log" >&2; echo "package: Zarnu.exe did not start and end" >&2; exit 1; }
[ -f "$folder/Zarnu/reg.qds" ] || { echo "package: no reg.qds beside Zarnu.exe after the first start" >&2; exit 1; }
# regedit writes UTF-16, so that the folder's name comes back as stored.
# For the user: HKEY_CURRENT_USER's classes, never the machine's.
(cd "$work" && "$wine" regedit /E open.reg 'HKEY_CURRENT_USER\Software\Classes\qdlfile\Shell\Open\command' >/dev/null 2>&1)
if "$wine" reg query 'HKLM\Software\Classes\qdlfile' >/dev/null 2>&1; then
  echo "package: the file types went into the machine's classes" >&2
  exit 1
fi
command=$(iconv -f UTF-16 -t UTF-8 "$work/open.reg" | tr -d '\r' | sed -n 's/^@="\(.*\)"$/\1/p' | sed 's/\\\\/\\/g; s/\\"/"/g')
case "$command" in
  *Zärnu\ Bücher\\Zarnu\\Zarnu.exe*) ;;
  *) echo "package: the Open command is [$command]" >&2; exit 1 ;;
esac
case "$command" in */*) echo "package: a forward slash in [$command]" >&2; exit 1 ;; esac
echo "package: Zarnu-1.0-win64.zip unzipped into \"Zärnu Bücher\" starts; registered as $command"
