#!/usr/bin/env bash
# The recipe test holds each command a step of scripts/test is to run to
# what that step runs: on a copy of the documents and scripts, each of a
# table of one-line changes (a documented command broken, a step changed
# under it, a row pointing at the wrong step) must fail it, and the copy
# as it is must pass.
set -euo pipefail
exe=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy() {
  rm -rf "$work/src"
  mkdir -p "$work/src/tests"
  cp -r "$src/README.md" "$src/docs" "$src/examples" "$src/scripts" "$work/src/"
  cp -r "$src/tests/CMakeLists.txt" "$src/tests/docs" "$src/tests/package" "$src/tests/windows" "$work/src/tests/"
}
recipes() { bash "$work/src/tests/docs/recipes_test.sh" "$exe" "$work/src" >"$work/out" 2>&1; }

copy
recipes || { echo "recipe steps: the copy as it is fails:"; cat "$work/out"; exit 1; }

# file | sed expression | what the failure must say
changes=(
  # What the row's own start no longer matches has no place.
  "docs/building.md|s#^cmake --build build/dev\$#cmake --build build/dve#|no place in the table runs: cmake --build build/dve"
  "docs/building.md|s#^cmake --build build/dev\$#cmake --biuld build/dev#|no place in the table runs: cmake --biuld"
  "docs/building.md|s#^cmake --build build/dev\$#cmake --build#|no place in the table runs: cmake --build"
  # What goes on past it is held to the step.
  "docs/building.md|s#^cmake --build build/dev\$#cmake --build build/dev --target zarnu-book#|step:build runs no command like: cmake --build build/dev --target zarnu-book"
  "docs/building.md|s#^cmake --build build/dev\$#cmake --build build/devel#|step:build runs no command like: cmake --build build/devel"
  "docs/building.md|s#^cmake --build build/dev\$#cmake --build build/dev/tools#|step:build runs no command like: cmake --build build/dev/tools"
  "docs/building.md|s#-B build/dev -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo\$#-B build/dev -G Ninja -DCMAKE_BUILD_TYPE=Relase#|step:build runs no command like: cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=Relase"
  "docs/building.md|s#-B build/dev -G Ninja#-B build/dev -G 'Unix Makefiles'#|step:build runs no command like: cmake -S . -B build/dev -G Unix Makefiles"
  "docs/building.md|s#ctest --test-dir build/dev -LE display#ctest --test-dir build/dev -LE display --repeat until-pass:3#|step:tests runs no command like"
  "docs/building.md|s#^bash scripts/fuzz build/fuzz 60#bash scripts/fuzz build/fuzzy 60#|step:fuzz runs no command like: bash scripts/fuzz build/fuzzy 60"
  "docs/building.md|s#^bash scripts/fuzz build/fuzz 60#bash scripts/fuzz build/fuzz 60 2#|step:fuzz runs no command like: bash scripts/fuzz build/fuzz 60 2"
  "docs/building.md|s#-DZARNU_FUZZ=ON#-DZARNU_FUZZ=OFF#|step:fuzz-build runs no command like"
  "docs/packaging.md|s#build/portable -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARNU_BUILD_TESTS=OFF#build/portable -G Ninja -DCMAKE_BUILD_TYPE=Release#|step:package runs no command like: cmake -S . -B build/portable -G Ninja -DCMAKE_BUILD_TYPE=Release"
  "docs/windows.md|s#^bash scripts/package-windows #bash scripts/package-windows build/other #|step:windows-package runs no command like: bash scripts/package-windows build/other"
  # The step changed under its documented command.
  "scripts/test|s#cmake --build \"\$dir\" -j \"\$jobs\"#cmake --build \"\$dir\" -j \"\$jobs\" --target zarnu-book#|step:build runs no command like: cmake --build build/dev"
  "scripts/test|s#^step tests ctest_suite tests bash scripts/with-display ctest --test-dir build/test#step tests ctest_suite tests bash scripts/with-display ctest --test-dir build/test -L unit#|step:tests runs no command like"
  "scripts/test|s#^export QT_QPA_PLATFORM=offscreen#export QT_QPA_PLATFORM=xcb#|step:tests runs no command like: QT_QPA_PLATFORM=offscreen ctest"
  "scripts/package|s# -DZARNU_BUILD_TESTS=OFF##|step:package runs no command like: cmake -S . -B build/portable"
  "scripts/steps.sh|s#^  \"\\\$@\" --output-on-failure#  \"\\\$@\" -L unit --output-on-failure#|step:tests runs no command like"
  "tests/package/deb_install_test.sh|s#apt-get install -y -qq#apt-get install -y -qq --no-install-recommends#|README.md: step:deb-install runs no command like: sudo apt-get install"
  # A row that names the wrong step.
  "tests/docs/recipes_test.sh|s#^docs/building.md\tcmake --build build/dev\tstep:build#docs/building.md\tcmake --build build/dev\tstep:tests#|step:tests runs no command like: cmake --build build/dev"
)
for c in "${changes[@]}"; do
  IFS='|' read -r file expr want <<<"$c"
  copy
  sed -i "$expr" "$work/src/$file"
  cmp -s "$src/$file" "$work/src/$file" && { echo "recipe steps: the change made nothing of $file: $expr"; exit 1; }
  if recipes; then
    echo "recipe steps: passed with $file changed by $expr"
    exit 1
  fi
  grep -qF -- "$want" "$work/out" || { echo "recipe steps: $file changed by $expr failed, but not saying: $want"; cat "$work/out"; exit 1; }
done
echo "recipe steps: each of ${#changes[@]} changes to a documented command, a step or a row fails the recipe test"
