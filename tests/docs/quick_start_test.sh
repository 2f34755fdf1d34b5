#!/usr/bin/env bash
# The README's Quick start as a newcomer takes it: `bash scripts/run` in a
# fresh copy of the checkout (the files git knows, committed or not) builds
# the program and zarnu-book and starts the program on a display of its own;
# the main window shows, Alt+F4 closes it and the program ends well. Then
# the README's zarnu-book recipe runs there with the zarnu-book it built.
set -euo pipefail
src=$(realpath "$1")
skip() {
  [ -n "${ZARNU_DISPLAY_REQUIRED:-}" ] && { echo "quick start: $1"; exit 1; }
  echo "quick start: skipped: $1"
  exit 77
}
if [ "${2:-plain}" = sanitized ]; then
  echo "quick start: skipped: the main build runs it; the sanitizer build does not build the program once more"
  exit 77
fi
command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xdotool >/dev/null ||
  skip "Xvfb, openbox or xdotool is missing"
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || skip "$src is no git checkout"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/zarnu
mkdir -p "$copy" "$work/home"
git -C "$src" ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$src/$f" ] && printf '%s\0' "$f"; done |
  tar -C "$src" --null -T - -cf - | tar -C "$copy" -xf -
[ ! -e "$copy/build" ] || { echo "quick start: the copy is not fresh"; exit 1; }

cat >"$work/walk.sh" <<'WALK'
set -euo pipefail
cd "$COPY"
# The program as a user starts it: on the display, not offscreen.
env -u QT_QPA_PLATFORM HOME="$HOME_DIR" bash scripts/run >"$LOG" 2>&1 &
run=$!
# The build comes first: a limit for a busy two-core machine.
end=$((SECONDS + ${ZARNU_WAIT_SECONDS:-180} * 5))
id=""
until id=$(xdotool search --onlyvisible --name '^Zarnu  -  Version1\.0$' 2>/dev/null | head -n 1) && [ -n "$id" ]; do
  kill -0 "$run" 2>/dev/null || { echo "quick start: scripts/run ended before a window showed"; tail -n 20 "$LOG"; exit 1; }
  [ "$SECONDS" -lt "$end" ] || { echo "quick start: no main window"; tail -n 20 "$LOG"; kill "$run"; exit 1; }
  sleep 0.2
done
[ -x build/tools/zarnu-book ] || { echo "quick start: scripts/run built no build/tools/zarnu-book"; exit 1; }
end=$((SECONDS + ${ZARNU_WAIT_SECONDS:-180}))
while kill -0 "$run" 2>/dev/null; do
  xdotool windowactivate --sync "$id" key --clearmodifiers alt+F4 2>/dev/null || true
  for _ in $(seq 20); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
  [ "$SECONDS" -lt "$end" ] || { echo "quick start: Alt+F4 did not close the program"; kill "$run"; exit 1; }
done
rc=0
wait "$run" || rc=$?
[ "$rc" = 0 ] || { echo "quick start: the program ended with $rc"; tail -n 20 "$LOG"; exit 1; }
WALK
COPY=$copy HOME_DIR=$work/home LOG=$work/run.log bash "$src/scripts/with-display" bash "$work/walk.sh"

# The README's zarnu-book block, as written, from the copy's root.
script=$(awk '/^```sh/ { inside = 1; text = ""; next }
              /^```/ && inside { if (text ~ /zb=build\/tools\/zarnu-book/) { printf "%s", text; exit }; inside = 0; next }
              inside { text = text $0 "\n" }' "$copy/README.md")
[ -n "$script" ] || { echo "quick start: the README has no zarnu-book block"; exit 1; }
(cd "$copy" && HOME="$work/home" bash -euo pipefail -c "$script") >"$work/recipe.log" 2>&1 ||
  { echo "quick start: the README's zarnu-book block failed after scripts/run:"; tail -n 20 "$work/recipe.log"; exit 1; }
grep -q 'Ann Smith' "$work/recipe.log"
echo "quick start: scripts/run built and started the program, Alt+F4 ended it, the README's recipe ran"
