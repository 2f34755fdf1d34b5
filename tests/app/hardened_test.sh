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
# The same reads of a plain program of the same user, which must succeed:
# else these checks could not fail, whatever the program did.
"${as[@]}" sleep 600 &
plain=$!
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; kill "$plain" 2>/dev/null; rm -rf "$work"' EXIT
first_mapping() { awk '{split($1, a, "-"); print a[1]; exit}' "/proc/$1/maps" 2>/dev/null; } # as the runner
reads_mem() { "${as[@]}" dd if="/proc/$1/mem" bs=1 count=1 skip=$((16#$2)) status=none >/dev/null 2>&1; }
# Until it is sleep itself: while setpriv changes its user and until its
# exec, the kernel keeps it from other processes as it keeps the program.
end=$((SECONDS + 120))
until "${as[@]}" cat "/proc/$plain/environ" >/dev/null 2>&1 && [ "$(readlink "/proc/$plain/exe")" = "$(readlink -f "$(command -v sleep)")" ]; do
  [ "$SECONDS" -lt "$end" ] || fail "even a plain program's environment stays unreadable"
  sleep 0.05
done
if "${as[@]}" cat "/proc/$pid/environ" >/dev/null 2>&1; then fail "another process of the user reads its environment"; fi
if "${as[@]}" cat "/proc/$pid/maps" >/dev/null 2>&1; then fail "another process of the user reads its memory map"; fi
# Its memory, where it is mapped (the runner, root, reads the map).
addr=$(first_mapping "$pid")
if [ -n "$addr" ] && reads_mem "$plain" "$(first_mapping "$plain")"; then
  if reads_mem "$pid" "$addr"; then fail "another process of the user reads its memory"; fi
elif [ -n "$addr" ]; then
  echo "note: this kernel lets no process read another's memory; that read is not tried"
fi
[ "$(stat -c %u "/proc/$pid/mem")" = 0 ] || fail "its /proc files belong to $(stat -c %U "/proc/$pid/mem")"
echo "hardened: ok"
