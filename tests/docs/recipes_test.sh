#!/usr/bin/env bash
# The zarnu-book recipes of the README and of docs/zarnu-book.md run as
# written, in order, on a copy of examples/, as a reader would run them.
set -euo pipefail
exe=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The lines of the first ```sh block that holds `pattern`.
block() {
  awk -v pattern="$2" '
    /^```sh/ { inside = 1; text = ""; next }
    /^```/ && inside { if (text ~ pattern && !done) { printf "%s", text; done = 1 }; inside = 0; next }
    inside { text = text $0 "\n" }' "$1"
}

run_block() {
  local name=$1 script=$2 folder=$3
  [ -n "$script" ] || { echo "recipes: no block found for $name"; exit 1; }
  if ! (cd "$folder" && HOME="$work/home" PATH="$work/bin:$PATH" bash -euo pipefail -c "$script") \
      >"$work/$name.out" 2>&1; then
    echo "recipes: the $name block failed:"
    tail -n 20 "$work/$name.out"
    exit 1
  fi
}

mkdir -p "$work/bin" "$work/home"
ln -s "$exe" "$work/bin/zarnu-book"

# docs/zarnu-book.md, in a copy of examples/ (its books, entry file and contacts).
cp -r "$src/examples" "$work/examples"
run_block zarnu-book.md "$(block "$src/docs/zarnu-book.md" 'zarnu-book show family.qdl')" "$work/examples"
grep -q 'Bob Jones' "$work/zarnu-book.md.out"
[ -f "$work/examples/phone.qdl" ] && [ -f "$work/examples/back.qdl" ] && [ -f "$work/examples/plain.qdl" ]
ls "$work/home/.contacts/friends"/*.vcf >/dev/null

# The README's, from a checkout's root after the Quick start.
mkdir -p "$work/root/build/tools"
ln -s "$exe" "$work/root/build/tools/zarnu-book"
run_block README.md "$(block "$src/README.md" 'zb=build/tools/zarnu-book')" "$work/root"
grep -q 'Ann Smith' "$work/README.md.out"
echo "recipes: the README's and docs/zarnu-book.md's zarnu-book blocks ran as written"
