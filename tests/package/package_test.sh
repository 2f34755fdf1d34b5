#!/usr/bin/env bash
# Builds the portable package, unpacks it into a fresh folder, starts the
# program from there and checks what a start leaves beside it.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G TGZ -B "$work/out" >/dev/null)
tar -xzf "$work"/out/Zarnu-*.tar.gz -C "$work"
folder=$(echo "$work"/Zarnu-*/)
for f in Zarnu zarnu-book Zarnu.ico README.txt zarnu.desktop zarnu.png add-to-menu.sh; do
  [ -e "$folder/$f" ] || { echo "missing in the package: $f"; exit 1; }
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$folder/zarnu.desktop"
fi
(cd "$work" && QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/xdg" ZARNU_EXIT_AFTER_START=1 timeout 60 "$folder/Zarnu")
[ -f "$folder/reg.qds" ] || { echo "the first start wrote no marker beside the program"; exit 1; }
[ -f "$work/xdg/zarnu/HKEY_CLASSES_ROOT.reg" ] || { echo "the first start registered nothing"; exit 1; }
grep -q "$folder" "$work/xdg/zarnu/HKEY_CLASSES_ROOT.reg" || { echo "registered paths do not name the folder"; exit 1; }
"$folder/zarnu-book" --help >/dev/null
echo "package: ok"
