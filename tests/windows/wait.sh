# Sourced by the wine walks. until_true WHAT COMMAND...: polls until the
# command succeeds, each poll running it afresh, and otherwise calls the
# walk's own fail. The limit is for a busy two-core machine
# (ZARNU_WAIT_SECONDS, 180 s by default); a wait that succeeds ends at once.
until_true() {
  local what=$1 end=$((SECONDS + ${ZARNU_WAIT_SECONDS:-180}))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] ||
      fail "$what never came (active: $(xdotool getactivewindow 2>/dev/null) $(xdotool getactivewindow getwindowname 2>/dev/null))"
    sleep 0.1
  done
}
