#!/usr/bin/env bash
# The window program closes itself to the user's other processes from its
# start: no core file may be written, and its /proc files (its memory, its
# environment) cannot be read by another process of the same user. As root
# the program runs as nobody, since root may read anything.
set -euo pipefail
exe=$1
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$work"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
fail() { echo "FAIL: $*"; exit 1; }
# Core files as large as the system allows, so that only the program's own
# care keeps them from being written.
ulimit -c "$(ulimit -H -c)"
env -i PATH="$PATH" HOME="$work" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen \
  "${as[@]}" "$exe" >"$work/out.log" 2>&1 &
pid=$!
# Until the program is up: its first start registers the file types.
end=$((SECONDS + 120))
until [ -s "$work/data/zarnu/HKEY_CLASSES_ROOT.reg" ]; do
  kill -0 "$pid" 2>/dev/null || { cat "$work/out.log"; echo "FAIL: the program ended"; exit 1; }
  [ "$SECONDS" -lt "$end" ] || fail "the program did not start within 120 s"
  sleep 0.05
done
limit=$(grep '^Max core file size' "/proc/$pid/limits" | awk '{print $5, $6}')
[ "$limit" = "0 0" ] || fail "core files allowed: $limit"
if "${as[@]}" cat "/proc/$pid/environ" >/dev/null 2>&1; then fail "another process of the user reads its environment"; fi
if "${as[@]}" dd if="/proc/$pid/mem" bs=1 count=1 skip=4096 >/dev/null 2>&1; then fail "another process of the user reads its memory"; fi
[ "$(stat -c %u "/proc/$pid/mem")" = 0 ] || fail "its /proc files belong to $(stat -c %U "/proc/$pid/mem")"
echo "hardened: ok"
