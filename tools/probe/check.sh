#!/bin/sh
# vantel-probe against the built library and the suite's stand-in ps
# (tests/support/stand-in-ps): the report, the lookups, the JSON documents,
# the watch loop, the error exits and where the library is found.
#   tools/probe/check.sh PROBE BUILD_DIR [EMULATOR COMMAND]
# The JSON documents are parsed with python3; without it those cases are
# skipped and the script ends with 77 once the others have passed.
set -eu
probe=$1
build=$2
emulator=${3:-}
if [ -n "$emulator" ]; then
    # The probe runs with the stand-in directory alone on PATH.
    first=${emulator%% *}
    emulator="$(command -v "$first")${emulator#"$first"}"
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/lib/lane.sh
. "$source_dir/tests/lib/lane.sh"
lane_begin probe
scratch=$LANE_SCRATCH
have_python=yes
command -v python3 >/dev/null 2>&1 || have_python=no

# Runs the probe (under the emulator, if any) with only the stand-in ps on
# PATH; standard output, standard error and the exit status land in files.
run() {
    rc=0
    # shellcheck disable=SC2086
    PATH="$stand_in" $emulator "$probe" "$@" </dev/null >"$scratch/out" 2>"$scratch/err" || rc=$?
}

expect_rc() {
    [ "$rc" -eq "$1" ] || lane_fail "$2: exit status $rc, wanted $1; stderr: $(cat "$scratch/err")"
}

expect_out() {
    grep -qF -- "$1" "$scratch/out" || lane_fail "$2: output lacks '$1'"
}

# Parses the output as JSON (one document, or one per line with --lines) and
# runs the Python expression check with the document bound to d.
expect_json() {
    [ "$have_python" = yes ] || return 0
    python3 - "$scratch/out" "$@" <<'EOF' || lane_fail "JSON: $2"
import json, sys
path, check, what = sys.argv[1], sys.argv[2], sys.argv[3]
lines = "--lines" in sys.argv[4:]
text = open(path, encoding="ascii").read()
docs = [json.loads(line) for line in text.splitlines()] if lines else [json.loads(text)]
for d in docs:
    if not eval(check, {"d": d}):
        sys.exit("%s: %r" % (what, d))
EOF
}

# The stand-in ps, alone on the probe's PATH: it prints its table, or its
# mem for the %MEM listing, and records its arguments, one line per run.
stand_in=$scratch/stand-in
[ -x "$source_dir/tests/support/stand-in-ps" ] || lane_die "no stand-in ps at $source_dir/tests/support/stand-in-ps"
mkdir "$stand_in"
ln -s "$source_dir/tests/support/stand-in-ps" "$stand_in/ps"
# pid 7's name holds a quote, a backslash, a control byte and a byte that is
# not UTF-8; its TIME is days-hours:minutes:seconds.
printf '    PID COMMAND         TIME START\n      1 init        00:00:03 09:15\n      2 kthreadd    00:00:00 09:15\n      7 q"b\\\001\377    1-02:03:04 12:00\n      9 last        00:10:00 10:30\n' >"$stand_in/table.full"
cp "$stand_in/table.full" "$stand_in/table"
printf ' %%MEM\n 0.5\n 1.0\n 2.5\n' >"$stand_in/mem"
line8=$(sed -n 8p /proc/meminfo | cut -d' ' -f1)

# The report: gauges, the CPU-total row, the table as columns and the counts.
: >"$stand_in/arguments"
run
expect_rc 0 "report"
expect_out "get_sysMemoryUtilization     4.00 %" "report"
expect_out "line 8 of /proc/meminfo, \"$line8\"" "report"
expect_out "STATUS_OK: index 1, physical_index 1 (slot 1; the mapping was given slot argument 0)" "report"
expect_out "$(printf '%7s  %-24s  %8s  %8s' PID COMMAND TIME START)" "report"
expect_out "$(printf '%7s  %-24s  %8s  %8s' 1 init 0 9)" "report"
expect_out "$(printf '%7s  %-24s  %8s  %8s' 9 last 0 10)" "report"
expect_out "      7  q\"b\\x5c\\x01" "report: control bytes and backslash escaped"
expect_out "4 rows, 5 listings started; the last lookup answered ERR_NO_DATA" "report"
[ "$(grep -c 'pid,comm' "$stand_in/arguments")" -eq 5 ] || lane_fail "report: the walk did not start 5 listings"

run --json
expect_rc 0 "report --json"
expect_json '[r["pid"] for r in d["processes"]["rows"]] == [1, 2, 7, 9]' "rows in order"
expect_json 'd["processes"]["rows"][2] == {"pid": 7, "comm": d["processes"]["rows"][2]["comm"], "time": 1, "start_time": 12}' "row fields"
expect_json 'd["processes"]["rows"][2]["comm"].encode("latin-1") == b"q\"b\\\x01\xff"' "comm bytes come back exactly"
expect_json '(d["processes"]["count"], d["processes"]["listings_started"], d["processes"]["final_status"]) == (4, 5, "ERR_NO_DATA")' "walk counts"
expect_json 'd["gauges"]["get_sysMemoryUtilization"] == {"value": 4, "unit": "%", "note": None}' "process memory gauge"
expect_json 'd["gauges"]["meminfo_line8_label"] == "'"$line8"'"' "line 8 label"
expect_json '"line 8 of /proc/meminfo, \"'"$line8"'\"" in d["gauges"]["mm_get_mem_used_percent"]["note"]' "memory-used note"
# Whole readings (0 and 100 among them) are written without a point and so
# parse as int; null (a reading that is not finite) is not a number.
expect_json 'type(d["gauges"]["get_sysCPUUtilization"]["value"]) in (int, float)' "CPU gauge is a number"
expect_json 'd["cpu_total"] == {"status": "STATUS_OK", "index": 1, "physical_index": 1, "mapping_slot_argument": 0}' "CPU-total row"

# --rows: the walk stops after N rows, with one lookup more to tell whether
# the table goes on; a limit the table does not reach changes nothing.
while IFS='|' read -r rows shown listings more line; do
    : >"$stand_in/arguments"
    run --rows "$rows"
    expect_rc 0 "--rows $rows"
    expect_out "$line" "--rows $rows"
    [ "$(grep -c 'pid,comm' "$stand_in/arguments")" -eq "$listings" ] || lane_fail "--rows $rows: not $listings listings"
    run --rows="$rows" --json
    expect_rc 0 "--rows $rows --json"
    expect_json '(len(d["processes"]["rows"]), d["processes"]["listings_started"], d["processes"]["row_limit"], d["processes"]["more_rows"]) == ('"$shown, $listings, $rows, $more"')' "--rows $rows"
done <<EOF
1|1|2|True|1 row, 2 listings started; the table goes on after pid 1, where --rows 1 stopped the walk
3|3|4|True|3 rows, 4 listings started; the table goes on after pid 7, where --rows 3 stopped the walk
4|4|5|False|4 rows, 5 listings started; the last lookup answered ERR_NO_DATA
4294967295|4|5|False|4 rows, 5 listings started; the last lookup answered ERR_NO_DATA
EOF
run --rows 1
expect_out "(without --rows the probe walks the whole table, one listing per row)" "--rows 1: how to see all"
run --json
expect_json '(d["processes"]["row_limit"], d["processes"]["more_rows"]) == (None, False)' "no --rows: no limit"

# --version: the probe's version, and the library's from the file it loaded.
version=$(cd "$build" && ls libkestro_vantel.so.*.*.*)
version=${version#libkestro_vantel.so.}
run --version
expect_rc 0 "--version"
expect_out "vantel-probe $version" "--version"
expect_out "library $version (" "--version"

# The host services: the slot reaches the mapping less one; --entity wins.
while IFS='|' read -r args wanted; do
    # shellcheck disable=SC2086
    run $args
    expect_rc 0 "$args"
    expect_out "$wanted" "$args"
done <<EOF
--slot 5|physical_index 5 (slot 5; the mapping was given slot argument 4)
--slot=-3 --entity 42|physical_index 42 (slot -3; the mapping was given slot argument -4)
EOF
run --slot=-3 --entity 42 --json
expect_rc 0 "--slot=-3 --entity 42 --json"
expect_json '(d["slot"], d["entity"], d["cpu_total"]["physical_index"], d["cpu_total"]["mapping_slot_argument"]) == (-3, 42, 42, -4)' \
    "--slot and --entity in the document"

# Lookups: a row, or its status by name and exit status 3.
while IFS='|' read -r args want_rc status pid; do
    # shellcheck disable=SC2086
    run $args
    expect_rc "$want_rc" "$args"
    expect_out "): $status" "$args"
    # shellcheck disable=SC2086
    run $args --json
    expect_rc "$want_rc" "$args --json"
    expect_json 'd["lookup"]["status"] == "'"$status"'" and (d["lookup"]["row"] or {}).get("pid") == ('"${pid:-None}"')' "$args"
done <<EOF
--pid 7|0|STATUS_OK|7
--pid=5|3|ERR_NO_DATA|
--next 2|0|STATUS_OK|7
--next 9|3|ERR_NO_DATA|
--pid 0|0|STATUS_OK|1
EOF

# In-band failures: a listing that ends at once. The library's own lines
# stay on standard output in the text report and go to standard error with
# --json, so that the document still parses.
: >"$stand_in/table"
: >"$stand_in/mem"
run
expect_rc 0 "failed listings"
expect_out "get_sysMemoryUtilization 1079443456.00 %" "failed listings"
expect_out "1079443456.0 means the listing failed" "failed listings"
expect_out "Process information could not be retrieved" "failed listings"
expect_out "0 rows, 1 listing started; the last lookup answered ERR_NO_DATA" "failed listings"
# The walk's lookup ran after the table's header was written, so its lines stand under it.
awk '/^Process table/ { header = NR } header && /Empty file/ { line = NR } /^0 rows/ { count = NR }
    END { exit !(header && line > header && count > line) }' "$scratch/out" ||
    lane_fail "failed listings: the walk's lines are not between the table's header and its count: $(cat "$scratch/out")"
run --json
expect_rc 0 "failed listings --json"
grep -qF "Empty file" "$scratch/err" || lane_fail "failed listings --json: the library's lines are not on standard error"
expect_json 'd["gauges"]["get_sysMemoryUtilization"]["value"] == 1079443456 and d["gauges"]["get_sysMemoryUtilization"]["note"]' "failure value and its meaning"
expect_json 'd["processes"] == {"rows": [], "count": 0, "listings_started": 1, "final_status": "ERR_NO_DATA", "walk_stalled": False, "row_limit": None, "more_rows": False}' "empty walk"
cp "$stand_in/table.full" "$stand_in/table"
printf ' %%MEM\n 0.5\n' >"$stand_in/mem"

# --watch: one line per sample until SIGINT or SIGTERM, then exit status 0.
for mode in "INT|" "TERM|--json"; do
    signal=${mode%%|*}
    # Emptied here: the background shell truncates it only once it runs, and
    # the wait below must not count the last round's lines.
    : >"$scratch/out"
    # shellcheck disable=SC2086
    PATH="$stand_in" $emulator "$probe" --watch 1 ${mode#*|} >"$scratch/out" 2>"$scratch/err" &
    watcher=$!
    waited=0
    while [ "$(wc -l <"$scratch/out")" -lt 2 ] && [ "$waited" -lt 600 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill "-$signal" "$watcher" 2>/dev/null || true
    rc=0
    wait "$watcher" || rc=$?
    expect_rc 0 "--watch stopped by SIG$signal"
    [ "$(wc -l <"$scratch/out")" -ge 2 ] || lane_fail "--watch: fewer than two samples in 60 s"
    if [ -z "${mode#*|}" ]; then
        grep -vqE '^[0-9-]{10}T[0-9:]{8}[+-][0-9]{4}  cpu +[0-9.]+ %  mem_used +-?[0-9.]+ %.*  process_mem +0.50 %$' \
            "$scratch/out" && lane_fail "--watch: a line is not a sample: $(cat "$scratch/out")"
        grep -vqF "(line 8 \"$line8\"" "$scratch/out" && lane_fail "--watch: a line does not name line 8: $(cat "$scratch/out")"
    else
        expect_json 'set(d) == {"time", "gauges"} and d["gauges"]["get_sysMemoryUtilization"]["value"] == 0.5' \
            "--watch --json lines" --lines
    fi
done

# Errors: one line on standard error, nothing on standard output.
while IFS='|' read -r want_rc args message; do
    # shellcheck disable=SC2086
    run $args
    expect_rc "$want_rc" "$args"
    [ -s "$scratch/out" ] && lane_fail "$args: wrote to standard output"
    if ! { [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q '^vantel-probe: ' "$scratch/err"; }; then
        lane_fail "$args: not one line on standard error: $(cat "$scratch/err")"
    fi
    [ -z "$message" ] || grep -qF -- "$message" "$scratch/err" || lane_fail "$args: message lacks '$message'"
done <<EOF
2|--pid|--pid needs a value
2|--pid 12x|
2|--pid -1|
2|--pid 4294967296|
2|--next +3|
2|--watch 0|
2|--watch 86401|
2|--rows 0|--rows: '0' is not a number of rows
2|--rows 2 --pid 1|--rows: the report's option
2|--slot 2147483648|
2|--entity 1.5|
2|--bogus|unknown option '--bogus'
2|--json=yes|--json takes no value
2|--pid 1 --next 2|only one of --pid, --next and --watch
2|stray|unexpected argument 'stray'
2|stray --bogus|unexpected argument 'stray'
2|--rows|--rows needs a value
2|--pid=12x|--pid: '12x' is not a process id
2|--pi 1|unknown option '--pi'
2|--json --|unknown option '--'
2|-|unknown option '-'
1|--library $scratch/none.so|cannot load the library: $scratch/none.so
1|--library libc.so.6|undefined symbol: get_sysCPUUtilization
EOF
run --help
expect_rc 0 "--help"
expect_out "Usage: vantel-probe" "--help"

# Where the library is found: an installed tree (bin/ and its library
# directory), the loader's search path, or nowhere.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
probe="$scratch/prefix/bin/vantel-probe"
run --pid 7
expect_rc 0 "installed probe"
expect_out "STATUS_OK" "installed probe"
mkdir "$scratch/alone"
cp "$probe" "$scratch/alone/vantel-probe"
probe="$scratch/alone/vantel-probe"
libdir=$(dirname "$(find "$scratch/prefix" -name libkestro_vantel.so.1 | head -n 1)")
export LD_LIBRARY_PATH="$libdir"
run --json --pid 7
unset LD_LIBRARY_PATH
expect_rc 0 "library by the loader's search"
expect_json 'd["library"].startswith("'"$libdir"'/")' "library by the loader's search"
if ! /sbin/ldconfig -p 2>/dev/null | grep -q libkestro_vantel.so.1; then
    run
    expect_rc 1 "no library anywhere"
    grep -qF "libkestro_vantel.so.1 not found beside the probe" "$scratch/err" || lane_fail "no library: $(cat "$scratch/err")"
fi

if [ "$LANE_FAILURES" -eq 0 ] && [ "$have_python" = no ]; then
    lane_skip "python3 not installed: the JSON documents were not parsed"
fi
lane_end
