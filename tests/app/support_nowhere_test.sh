#!/usr/bin/env bash
# With nowhere safe to keep its support files (a program folder it cannot
# write, no data folder of its own), the window program still starts, and
# one line on standard error says what is not kept. As root the program runs
# as nobody, for whom a read-only folder is read-only.
set -euo pipefail
exe=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/program"
cp "$exe" "$work/program/Zarnu"
chmod 555 "$work/program"
as=()
[ "$(id -u)" -eq 0 ] && as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fail() { echo "FAIL: $*"; exit 1; }
rc=0
env -i PATH="$PATH" QT_QPA_PLATFORM=offscreen ZARNU_EXIT_AFTER_START=1 XDG_RUNTIME_DIR="$work" \
  "${as[@]}" timeout 60 "$work/program/Zarnu" >"$work/out" 2>"$work/err" </dev/null || rc=$?
[ $rc -eq 0 ] || { cat "$work/err"; fail "the program ended with $rc"; }
grep -q "^Zarnu: .*are not kept$" "$work/err" || { cat "$work/err"; fail "no word on standard error"; }
[ "$(grep -c '^Zarnu: ' "$work/err")" -eq 1 ] || fail "more than one line: $(cat "$work/err")"
[ -z "$(ls -A "$work/program" | grep -v '^Zarnu$')" ] || fail "files beside the program: $(ls "$work/program")"
echo "support nowhere: ok ($(grep '^Zarnu: ' "$work/err"))"
