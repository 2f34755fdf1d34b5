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

# Links as CMake reads them: Qt in a layer without it, a generator
# expression, a call over several lines with a comment, a variable, an
# alias, a second target of the folder, a lower-case command. Each alone, on
# a copy of the real rule.
links=(
  "core|target_link_libraries(zarnu_core PRIVATE Qt6::Core)|zarnu_core links Qt6::Core, but core/ may not use Qt"
  "tools|target_link_libraries(zarnu-book PRIVATE Qt::Widgets)|zarnu-book links Qt::Widgets, but tools/ may not use Qt"
  "shell|target_link_libraries(zarnu_shell PRIVATE \$<\$<PLATFORM_ID:Linux>:Qt6::Gui>)|zarnu_shell links Qt6::Gui (\$<\$<PLATFORM_ID:Linux>:Qt6::Gui>), but shell/ may not use Qt"
  "contacts|target_link_libraries(zarnu_contacts PRIVATE \$<\$<BOOL:ON>:zarnu_store>)|zarnu_contacts links zarnu_store (\$<\$<BOOL:ON>:zarnu_store>), but contacts/ may not use platform/"
  "core|target_link_libraries(zarnu_core PRIVATE \$<TARGET_FILE:zarnu_store>)|zarnu_core links zarnu_store (\$<TARGET_FILE:zarnu_store>), but core/ may not use platform/"
  "platform|target_compile_definitions(zarnu_store PRIVATE GUI=\"\$<TARGET_FILE:Zarnu>\")|zarnu_store names Zarnu (GUI=\$<TARGET_FILE:Zarnu>), but platform/ may not use app/"
  "contacts|target_link_libraries(zarnu_contacts\n  PUBLIC zarnu_core # the records (and no more)\n  PRIVATE zarnu_controls)|zarnu_contacts links zarnu_controls, but contacts/ may not use controls/"
  "dialogs|set(above zarnu_editor)\ntarget_link_libraries(zarnu_dialogs PRIVATE \${above})|zarnu_dialogs links zarnu_editor, but dialogs/ may not use editor/"
  "core|TARGET_LINK_LIBRARIES(zarnu_core PRIVATE zarnu::store)|zarnu_core links zarnu::store, but core/ may not use platform/"
  "core|add_library(zarnu_core_extra STATIC extra.cpp)\ntarget_link_libraries(zarnu_core_extra PUBLIC zarnu_dates)|zarnu_core_extra links zarnu_dates, but core/ may not use dates/"
  "shell|add_dependencies(zarnu_shell zarnu_gui)|zarnu_shell depends on zarnu_gui, but shell/ may not use app/"
)
# Links that stay within the layers are not flagged.
fine=(
  "dates|target_link_libraries(zarnu_dates PRIVATE \$<\$<BOOL:ON>:Qt6::Core>)"
  "contacts|target_link_libraries(zarnu_contacts PUBLIC \$<BUILD_INTERFACE:zarnu_core>)"
  "tools|target_link_libraries(zarnu-book PRIVATE \$<LINK_ONLY:zarnu_dates> zarnu::store)"
  "core|# target_link_libraries(zarnu_core PRIVATE Qt6::Core zarnu_gui)"
  "core|message(STATUS \"zarnu_core does not link Qt6::Core nor zarnu_gui\")"
)
fresh() {
  rm -rf "$rule" && mkdir -p "$rule/docs"
  for f in core platform dates controls shell contacts editor dialogs app tools; do
    mkdir -p "$rule/$f" && cp "$src/$f/CMakeLists.txt" "$rule/$f/"
  done
  cp "$src/docs/architecture.md" "$rule/docs/"
}
for c in "${links[@]}"; do
  IFS='|' read -r folder text want <<<"$c"
  fresh
  printf '%b\n' "$text" >>"$rule/$folder/CMakeLists.txt"
  out=$(python3 "$src/scripts/check_layers.py" "$rule") && { echo "the check passed: $text"; exit 1; }
  grep -qF "$folder/CMakeLists.txt: $want" <<<"$out" || { echo "not caught as it should be: $text"; echo "$out"; exit 1; }
done
for c in "${fine[@]}"; do
  IFS='|' read -r folder text <<<"$c"
  fresh
  printf '%b\n' "$text" >>"$rule/$folder/CMakeLists.txt"
  out=$(python3 "$src/scripts/check_layers.py" "$rule") || { echo "wrongly flagged: $text"; echo "$out"; exit 1; }
done
echo "layers check: catches ${#links[@]} links that point up (Qt, generator expressions, over lines, variables, aliases), flags none of ${#fine[@]} that stay within"
