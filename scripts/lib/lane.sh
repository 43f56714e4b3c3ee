# What every lane shares: it counts what it ran, refuses to pass with fewer tests than its floor,
# allows only the skips its list names (scripts/lanes/skips/<lane>.txt), and ends with one line of
# counts. Sourced by a lane after it sets $root.
#
#   lane_ctest <floor> <ctest arguments...>     one ctest run, counted
#   lane_count <suite> <floor> <report.xml...>  a suite another runner reported in JUnit XML
#   lane_tally <suite> <floor> <passed> <failed>  a suite counted by the lane itself
#   lane_step <name> <command...>               a step before the tests (a build, a set-up), timed
#   lane_finish                                 the last line; fails the lane when any suite failed
#
# The suites' own failures do not stop the lane (the rest of it still runs and is counted);
# lane_finish is what fails it. Reports and the counts are kept in artifacts/lanes/<lane>, where
# scripts/test reads the counts for its table.
#
# VANTREL_TIMEOUT_FACTOR (a whole number, default 1) scales every ctest time limit, and the page's
# test time-outs: scripts/test --load raises it.

LANE_NAME=$(basename "$0" .sh)
LANE_DIR="$root/artifacts/lanes/$LANE_NAME"
LANE_SKIPS="$root/scripts/lanes/skips/$LANE_NAME.txt"
LANE_FAILED=0
LANE_RUNS=0
rm -rf "$LANE_DIR"
mkdir -p "$LANE_DIR"
: >"$LANE_DIR/tally"

# A test's time limit when a lane's ctest run gives none: long enough for a loaded machine to
# finish what an idle one does in a fraction of it, short enough that a hang ends the lane.
LANE_TIMEOUT=${LANE_TIMEOUT:-300}

lane_timeout() {
  echo $(( $1 * ${VANTREL_TIMEOUT_FACTOR:-1} ))
}

# The seconds of each step are kept in artifacts/lanes/<lane>/steps, where scripts/test reads them
# for its closing times: a slow build shows apart from the tests of its lane. scripts/build and
# scripts/setup add their own lines there when a lane runs them.
export LANE_STEPS="$LANE_DIR/steps"
lane_step() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "$(( SECONDS - start )) $name" >>"$LANE_STEPS"
  return "$status"
}

lane_count() {
  local suite=$1 floor=$2
  shift 2
  python3 "$root/scripts/lib/test_report.py" "$suite" "$floor" "$LANE_SKIPS" "$LANE_DIR/tally" "$@" || LANE_FAILED=1
}

lane_ctest() {
  local floor=$1
  shift
  LANE_RUNS=$(( LANE_RUNS + 1 ))
  local report="$LANE_DIR/ctest-$LANE_RUNS.xml"
  rm -f "$report"
  ctest --no-tests=error --timeout "$(lane_timeout "$LANE_TIMEOUT")" --output-junit "$report" "$@" || LANE_FAILED=1
  lane_count "ctest $*" "$floor" "$report"
}

lane_tally() {
  local suite=$1 floor=$2 passed=$3 failed=$4
  echo "$suite: $passed passed, $failed failed, 0 skipped (floor $floor)"
  echo "$passed $failed 0" >>"$LANE_DIR/tally"
  [ "$failed" -eq 0 ] || LANE_FAILED=1
  if [ $(( passed + failed )) -lt "$floor" ]; then
    echo "  ran $(( passed + failed )) tests, fewer than the floor of $floor"
    LANE_FAILED=1
  fi
}

lane_finish() {
  local passed failed skipped
  read -r passed failed skipped < <(awk '{ p += $1; f += $2; s += $3 } END { print p + 0, f + 0, s + 0 }' "$LANE_DIR/tally")
  echo "$passed $failed $skipped $LANE_FAILED" >"$LANE_DIR/counts"
  echo "[$LANE_NAME] $passed passed, $failed failed, $skipped skipped$([ "$LANE_FAILED" -eq 0 ] || echo ': FAILED')"
  return "$LANE_FAILED"
}
