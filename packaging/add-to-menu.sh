#!/bin/sh
# Adds Zarnu, from the folder this script is in, to your desktop's menu.
set -e
here=$(cd "$(dirname "$0")" && pwd)
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/32x32/apps"
mkdir -p "$apps" "$icons"
cp "$here/zarnu.png" "$icons/zarnu.png"
sed "s|^Exec=.*|Exec=\"$here/Zarnu\"|" "$here/zarnu.desktop" > "$apps/zarnu.desktop"
echo "Zarnu added to the menu: $apps/zarnu.desktop"
