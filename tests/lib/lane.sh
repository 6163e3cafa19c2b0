# shellcheck shell=sh
# The lane library: every lane script sources it, so that each lane makes
# its scratch directory, runs its steps, compares its output, fails, skips
# and closes in the same way (tests/lib/lane.py is the same for the lanes
# written in Python).
#   . "$source_dir/tests/lib/lane.sh"; lane_begin NAME
# A lane's exit status: 0 passed, 77 skipped (scripts/lanes reads it), any
# other failed. Its lines on standard error:
#   FAIL: WHAT      a check that failed (the lane goes on, and fails at the end)
#   SKIPPED: WHY    a case that cannot run here, with its reason (counted
#                   by scripts/lanes)
# and its last line on standard output: "NAME: passed in S s", "NAME: N
# failed in S s" or "NAME: skipped: WHY".

# lane_begin NAME: LANE_SCRATCH is a fresh temporary directory, removed
# however the lane ends; a signal ends the lane as failed.
lane_begin() {
    LANE_NAME=$1
    LANE_FAILURES=0
    LANE_STARTED=$(date +%s)
    LANE_SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/lane-$1.XXXXXX") || {
        echo "$1: no scratch directory under ${TMPDIR:-/tmp}" >&2
        exit 1
    }
    # shellcheck disable=SC2154 # lane_status is set in the trap
    trap 'lane_status=$?; lane_cleanup; rm -rf "$LANE_SCRATCH"; exit "$lane_status"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' HUP TERM
}

# What a lane adds to its cleanup (stopping what it started) it defines as
# lane_cleanup after lane_begin; this one does nothing.
lane_cleanup() { :; }

# lane_fail WHAT: one failed check; the lane goes on.
lane_fail() {
    echo "FAIL: $*" >&2
    LANE_FAILURES=$((LANE_FAILURES + 1))
}

# lane_die WHAT: a failure after which the lane cannot go on.
lane_die() {
    echo "FAIL: $*" >&2
    echo "$LANE_NAME: failed in $(($(date +%s) - LANE_STARTED)) s"
    exit 1
}

# lane_skip_case WHY: a case that cannot run here.
lane_skip_case() {
    echo "SKIPPED: $*" >&2
}

# lane_skip WHY: the whole lane cannot run here.
lane_skip() {
    echo "SKIPPED: $*" >&2
    echo "$LANE_NAME: skipped: $*"
    exit 77
}

# lane_step LOG WHAT COMMAND...: COMMAND's output goes to
# $LANE_LOGS/LOG.log (LANE_LOGS defaults to the scratch directory) and is
# shown only when it fails; a failed step ends the lane. The library's own
# variables are named lane_* or LANE_*, out of the way of the lane's.
lane_step() {
    lane_log=${LANE_LOGS:-$LANE_SCRATCH}/$1.log
    lane_what=$2
    shift 2
    "$@" >"$lane_log" 2>&1 || {
        cat "$lane_log" >&2
        lane_die "$lane_what"
    }
}

# lane_check WHAT COMMAND...: COMMAND's output shown as it runs; a failure
# is one failed check.
lane_check() {
    lane_what=$1
    shift
    "$@" || lane_fail "$lane_what"
}

# lane_expect WHAT EXPECTED ACTUAL: the two files must be equal line for
# line; otherwise their difference is shown and the check fails.
lane_expect() {
    if ! cmp -s "$2" "$3"; then
        diff -u "$2" "$3" >&2 || true
        lane_fail "$1"
    fi
}

# lane_end: the closing line, and the lane's exit status.
lane_end() {
    lane_seconds=$(($(date +%s) - LANE_STARTED))
    if [ "$LANE_FAILURES" -eq 0 ]; then
        echo "$LANE_NAME: passed in $lane_seconds s"
        exit 0
    fi
    echo "$LANE_NAME: $LANE_FAILURES failed in $lane_seconds s"
    exit 1
}
