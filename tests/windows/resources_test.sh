#!/usr/bin/env bash
# Both executables carry what Windows reads of a program: the icon
# Explorer and the shortcuts show (in each size Windows draws it), the version information (product,
# version, description, copyright) and the manifest (common controls,
# per-monitor DPI awareness, UTF-8 as the narrow code page).
set -euo pipefail
fail() { echo "resources: $*" >&2; exit 1; }
command -v wrestool >/dev/null || { echo "SKIPPED: wrestool is not installed (icoutils)"; exit 77; }
version_strings() { wrestool -x --raw --type=16 "$1" | iconv -f UTF-16LE -t UTF-8 -c | tr -c '[:print:]' '\n'; }
check() {
  local exe=$1 description=$2 strings
  wrestool -l "$exe" | grep -q -- "--type=14 " || fail "$exe has no icon"
  # Every size Windows asks for: title bars and lists at 100% and 150%,
  # Explorer's views up to its largest.
  local ico sizes
  ico=$(mktemp)
  wrestool -x --type=14 "$exe" >"$ico"
  sizes=$(icotool -l "$ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
  rm -f "$ico"
  [ "$sizes" = "16 24 32 48 256 " ] || fail "$exe: the icon holds the sizes $sizes, not 16 24 32 48 256"
  strings=$(version_strings "$exe")
  for want in "Zarnu" "1.0" "$description" "Copyright (c) 2026 The Zarnu developers"; do
    grep -qxF -- "$want" <<<"$strings" || fail "$exe: the version information lacks \"$want\""
  done
  for want in Microsoft.Windows.Common-Controls PerMonitorV2 '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8'; do
    wrestool -x --raw --type=24 "$exe" | grep -qF -- "$want" || fail "$exe: the manifest lacks $want"
  done
}
check "$1" "Zarnu phone book editor"
check "$2" "Zarnu phone books from the command line"
echo "resources: both executables carry an icon, their version information and the manifest"
