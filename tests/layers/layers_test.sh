#!/usr/bin/env bash
# The include check passes on the tree and catches includes that point up,
# and a CMakeLists.txt or the architecture document that says otherwise.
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

# The rule as CMake links the targets and as docs/architecture.md writes it.
rule=$(mktemp -d)
trap 'rm -rf "$tmp" "$rule"' EXIT
mkdir -p "$rule/docs"
for f in core platform dates controls shell contacts editor dialogs app tools; do
  mkdir -p "$rule/$f" && cp "$src/$f/CMakeLists.txt" "$rule/$f/"
done
cp "$src/docs/architecture.md" "$rule/docs/"
python3 "$src/scripts/check_layers.py" "$rule" >/dev/null || { echo "the copied rule does not pass"; exit 1; }
sed -i 's/^| `shell\/` | `zarnu_shell` | core, platform |/| `shell\/` | `zarnu_shell` | core |/' "$rule/docs/architecture.md"
sed -i 's/target_link_libraries(zarnu_editor PUBLIC zarnu_controls/& zarnu_shell/' "$rule/editor/CMakeLists.txt"
out=$(python3 "$src/scripts/check_layers.py" "$rule") && { echo "the check passed a rule that disagrees"; exit 1; }
grep -q "^docs/architecture.md: shell/ uses core, where the layer rule allows core, platform" <<<"$out" ||
  { echo "not caught: the document's shell row"; echo "$out"; exit 1; }
grep -q "^editor/CMakeLists.txt: zarnu_editor links zarnu_shell" <<<"$out" ||
  { echo "not caught: editor linking shell"; echo "$out"; exit 1; }
echo "layers check: catches a CMakeLists.txt and a document that disagree with the rule"
