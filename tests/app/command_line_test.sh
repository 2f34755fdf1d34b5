#!/usr/bin/env bash
# --version and --help answer on a machine without a display, before any
# window system is asked for.
set -euo pipefail
exe=$1 version=$2
fail() { echo "FAIL: $*"; exit 1; }
bare=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
out=$("${bare[@]}" "$exe" --version) || fail "--version exited $?"
[ "$out" = "Zarnu $version" ] || fail "--version printed: $out"
out=$("${bare[@]}" "$exe" --help) || fail "--help exited $?"
grep -q '^Usage: Zarnu \[--help | --version\]$' <<<"$out" || fail "--help printed: $out"
echo "command line: ok"
