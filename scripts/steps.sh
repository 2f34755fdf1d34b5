# Steps of a long script, each on one line of the log: when it started (and
# how far into the run), how long it took and how it ended. What a step
# prints goes to a file of its own in $ZARNU_LOGS; a failed step shows the
# end of it. Sourced by scripts/test.
#
#   step NAME COMMAND...     runs COMMAND, its output to $ZARNU_LOGS/NAME.log
#   step_note TEXT           adds a note to the step's line (a count, say)
#   steps_summary            the table of every step, and the test counts

# A script run from another that uses steps (scripts/test-windows from
# scripts/test) adds its lines to the same table and clock.
export ZARNU_LOGS=${ZARNU_LOGS:-$PWD/build/logs}
mkdir -p "$ZARNU_LOGS"
steps_table=$ZARNU_LOGS/steps.tsv
if [ -z "${ZARNU_STEPS_STARTED:-}" ]; then
  export ZARNU_STEPS_STARTED
  ZARNU_STEPS_STARTED=$(date +%s)
  : >"$steps_table"
  steps_outer=1
else
  steps_outer=""
fi
steps_started=$ZARNU_STEPS_STARTED
steps_failed=""

duration() { # seconds -> "1m 05s"
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%dm %02ds' $((s / 60)) $((s % 60)); else printf '%ds' "$s"; fi
}

step_note() { printf '%s' "$*" >"$ZARNU_LOGS/.note"; }

# Runs COMMAND, and notes the first line it printed that starts with PREFIX.
noted() {
  local prefix=$1
  shift
  "$@" | tee "$ZARNU_LOGS/.out"
  local rc=${PIPESTATUS[0]}
  step_note "$(grep "^$prefix" "$ZARNU_LOGS/.out" | head -n 1 | cut -c1-70)"
  return "$rc"
}

step() {
  local name=$1
  shift
  local log=$ZARNU_LOGS/$name.log start rc=0
  start=$(date +%s)
  rm -f "$ZARNU_LOGS/.note"
  # A line a minute while it works, so that a long step is seen to go on.
  (while sleep 60; do
     printf '%s +%-7s %-22s %-18s %8s\n' "$(date +%T)" "$(duration $(( $(date +%s) - steps_started )))" "$name" \
       "still running" "$(duration $(( $(date +%s) - start )))"
   done) &
  local beat=$!
  # In a subshell of its own, where set -e holds (it does not in a || list).
  set +e
  (set -e; "$@") >"$log" 2>&1 </dev/null
  rc=$?
  kill "$beat" 2>/dev/null
  wait "$beat" 2>/dev/null
  set -e
  local took=$(( $(date +%s) - start )) result=ok note=""
  [ -f "$ZARNU_LOGS/.note" ] && note=$(cat "$ZARNU_LOGS/.note")
  [ $rc -eq 0 ] || result="FAILED (exit $rc)"
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$(date -d "@$start" +%T)" "$took" "$result" "$note" >>"$steps_table"
  printf '%s +%-7s %-22s %-18s %8s  %s\n' "$(date -d "@$start" +%T)" "$(duration $((start - steps_started)))" \
    "$name" "$result" "$(duration "$took")" "$note"
  if [ $rc -ne 0 ]; then
    steps_failed=$name
    echo "---- the end of $log ----"
    tail -n 80 "$log" | cut -c1-400
    echo "----"
    [ -n "$steps_outer" ] && steps_summary
    exit 1
  fi
}

# A ctest run, its counts kept for the summary and noted on the step's
# line:  ctest_suite SUITE COMMAND...  where COMMAND is ctest with its
# arguments, as a person would type it (under a wrapper such as "bash
# scripts/with-display", which runs it on a display); the report's own
# options are added to it.
ctest_suite() {
  local suite=$1 rc=0 counts
  shift
  "$@" --output-on-failure --timeout 300 --output-junit "$ZARNU_LOGS/$suite.xml" || rc=$?
  counts=$(python3 scripts/test-report.py --junit "$ZARNU_LOGS" "$suite" "$ZARNU_LOGS/$suite.xml")
  echo "$counts"
  step_note "$(head -n 1 <<<"$counts")"
  return $rc
}

# The summary: each step's figures, then every test suite's counts and each
# skipped test with the reason it gave.
steps_summary() {
  echo
  echo "== summary ($(duration $(( $(date +%s) - steps_started ))) in all, on $(nproc) CPUs)"
  while IFS=$'\t' read -r name started took result note; do
    printf '  %-22s %8s  %-18s %s\n' "$name" "$(duration "$took")" "$result" "$note"
  done <"$steps_table"
  [ -n "$steps_failed" ] && echo "  stopped at: $steps_failed (its log: $ZARNU_LOGS/$steps_failed.log)"
  python3 scripts/test-report.py --summary "$ZARNU_LOGS" || true
}
