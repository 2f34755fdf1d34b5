#!/usr/bin/env bash
# The include check passes on the tree and catches includes that point up.
set -euo pipefail
src=$1
python3 "$src/scripts/check_layers.py" "$src"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/core" "$tmp/editor" "$tmp/dialogs" "$tmp/platform" "$tmp/shell" "$tmp/contacts" "$tmp/tools"
echo '#include <QString>' > "$tmp/core/a.cpp"
echo '#include "app/window_owner.hpp"' > "$tmp/editor/b.cpp"
echo '#include "editor/book_editor.hpp"' > "$tmp/dialogs/c.cpp"
echo '#include "shell/registry.hpp"' > "$tmp/platform/d.cpp"
echo '#include "contacts/import.hpp"' > "$tmp/shell/e.cpp"
echo '#include "../platform/rtf_text_store.hpp"' > "$tmp/core/f.cpp"
echo '#include "../app/window_owner.hpp"' > "$tmp/editor/g.cpp"
echo '#include <qstring.h>' > "$tmp/core/h.cpp"
echo '#include <QtCore/QString>' > "$tmp/contacts/i.cpp"
echo '#include "platform/file_io.hpp"' > "$tmp/contacts/j.cpp"
echo '#include "../tools/zarnu_book.hpp"' > "$tmp/platform/k.cpp"
echo '#include "controls/twips.hpp"' > "$tmp/platform/l.cpp"
# Includes that stay within the layers are not flagged.
echo '#include "core/book.hpp"' > "$tmp/contacts/ok1.cpp"
echo '#include "../controls/twips.hpp"' > "$tmp/editor/ok2.cpp"
echo '#include "contacts/import.hpp"' > "$tmp/tools/ok3.cpp"
if out=$(python3 "$src/scripts/check_layers.py" "$tmp"); then
  echo "the check passed a tree whose includes point up"; exit 1
fi
caught=(core/a.cpp editor/b.cpp dialogs/c.cpp platform/d.cpp shell/e.cpp core/f.cpp editor/g.cpp core/h.cpp
        contacts/i.cpp contacts/j.cpp platform/k.cpp platform/l.cpp)
for f in "${caught[@]}"; do
  grep -q "^$f:1:" <<<"$out" || { echo "not caught: $f"; echo "$out"; exit 1; }
done
for f in contacts/ok1.cpp editor/ok2.cpp tools/ok3.cpp; do
  if grep -q "^$f:" <<<"$out"; then echo "wrongly flagged: $f"; echo "$out"; exit 1; fi
done
echo "layers check: catches all ${#caught[@]} upward includes, flags none that point down"
