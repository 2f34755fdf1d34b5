#!/usr/bin/env bash
# scripts/deb-src.py against a fake apt: the deb-src entries it makes come
# from the entries apt reads (deb822 stanzas and one-line entries), only
# Debian's, with their options; with none, it says so and fails.
set -euo pipefail
script=$1/scripts/deb-src.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/out"
cat >"$work/debian.sources" <<'S'
# A comment paragraph of its own

Types: deb
# a comment inside a stanza
URIs: http://mirror.invalid/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://vendor.invalid/apt
Suites: stable
Components: main
S
cat >"$work/old.list" <<'S'
# old style
deb [arch=amd64] http://mirror.invalid/debian-security bookworm-security main
deb http://vendor.invalid/other stable main
S
targets=$work/targets
cat >"$work/bin/apt-get" <<S
#!/bin/sh
[ "\$1" = indextargets ] || exit 2
cat "$targets"
S
chmod +x "$work/bin/apt-get"
printf '%s\t%s\t%s\n' \
  "$work/debian.sources:1" Debian deb "$work/debian.sources:1" Debian deb "$work/debian.sources:2" Vendor deb \
  "$work/old.list:2" Debian deb "$work/old.list:3" Vendor deb "$work/debian.sources:1" Debian deb-src >"$targets"

fail() { echo "FAIL: $*"; exit 1; }
out=$(PATH="$work/bin:$PATH" python3 "$script" --write "$work/out")
expected_stanza='Types: deb-src
URIs: http://mirror.invalid/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'
[ "$(cat "$work/out/zarnu-deb-src.sources")" = "$expected_stanza" ] || fail "stanza: $(cat "$work/out/zarnu-deb-src.sources")"
[ "$(cat "$work/out/zarnu-deb-src.list")" = "deb-src [arch=amd64] http://mirror.invalid/debian-security bookworm-security main" ] ||
  fail "line: $(cat "$work/out/zarnu-deb-src.list")"
grep -q vendor <<<"$out" && fail "a vendor's entry was taken: $out"

# Nothing of Debian's: a clear refusal, nothing written.
printf '%s\t%s\t%s\n' "$work/debian.sources:2" Vendor deb >"$targets"
rm -f "$work/out"/*
if err=$(PATH="$work/bin:$PATH" python3 "$script" --write "$work/out" 2>&1); then fail "no entries, yet it succeeded"; fi
grep -q "no entry of a Debian archive" <<<"$err" || fail "refusal: $err"
[ -z "$(ls "$work/out")" ] || fail "wrote $(ls "$work/out")"
echo "deb-src: ok"
