#!/usr/bin/env bash
# The include check passes on the tree and catches includes that point up.
set -euo pipefail
src=$1
python3 "$src/scripts/check_layers.py" "$src"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/core" "$tmp/editor" "$tmp/dialogs" "$tmp/platform" "$tmp/shell"
echo '#include <QString>' > "$tmp/core/a.cpp"
echo '#include "app/window_owner.hpp"' > "$tmp/editor/b.cpp"
echo '#include "editor/book_editor.hpp"' > "$tmp/dialogs/c.cpp"
echo '#include "shell/registry.hpp"' > "$tmp/platform/d.cpp"
echo '#include "tools/contacts.hpp"' > "$tmp/shell/e.cpp"
if out=$(python3 "$src/scripts/check_layers.py" "$tmp"); then
  echo "the check passed a tree whose includes point up"; exit 1
fi
for f in core/a.cpp editor/b.cpp dialogs/c.cpp platform/d.cpp shell/e.cpp; do
  grep -q "^$f:1:" <<<"$out" || { echo "not caught: $f"; echo "$out"; exit 1; }
done
echo "layers check: catches all 5 upward includes"
