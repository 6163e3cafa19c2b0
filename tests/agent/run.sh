#!/bin/sh
# The library inside a real agent: Debian's snmpd loads the example module
# (examples/snmp-agent) built against this build's library, and Debian's
# snmpwalk, snmpget and snmptable check what it serves:
#   - the example's MIB under smilint, and the tools reading it by name;
#   - a walk of the module's subtree against ps taken in snmpd's pid
#     namespace before and after it (a process with an empty name among
#     them), from the table's snapshot and with one lookup per object: each
#     walk's rows, objects, listings (ps runs, counted by a ps placed first
#     on snmpd's PATH) and time, and the ratio of the two;
#   - snmpd's descriptors, threads and children around five walks that each
#     take a new snapshot;
#   - a listing failing while a snapshot is taken: genError, no partial
#     table, and a whole table once ps works again;
#   - snapshots taken and freed under memcheck: nothing of the module's or
#     the library's lost;
#   - the gauges in range, the CPU gauge answering within a second while a
#     walk runs, the CPU-total row carrying the module's entity;
#   - with a /proc/meminfo whose memory-used gauge has no figure mounted in
#     snmpd's namespace, noSuchInstance for that gauge, and walks by number
#     and by name that go on past it;
#   - with ps missing from snmpd's PATH, the mapped errors, and snmpd alive.
#   tests/agent/run.sh BUILD_DIR
# Each snmpd is started here (-f, 127.0.0.1 at a free port, a generated
# configuration, no default configuration files, no smux) as the first
# process of a pid namespace of its own, with /proc mounted for it: its
# process table is snmpd and the processes tests/agent/named_processes.py
# starts there with fixed names, whatever else the machine runs, so no
# case's listings or result depend on the machine's process count. It is
# stopped by its pid; everything it writes stays in a scratch directory
# under BUILD_DIR that is removed at the end. The system's snmpd service is
# never used.
set -eu
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
snmpd=/usr/sbin/snmpd
example=$source_dir/examples/snmp-agent
base=.1.3.6.1.4.1.32473.1
community=vantel-test
# The MIB and the SMI names it imports, and nothing else.
mib_path=$example:$example/smi-base
# The module's host services: slot 3, entity index 1000 + slot number.
want_entity=1003

for tool in "$snmpd" snmpwalk snmpget snmptable net-snmp-config smilint valgrind python3 ps pgrep make cc unshare nsenter mount; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "agent lane: $tool not found (scripts/setup test installs snmpd, snmp, libsnmp-dev, smitools, valgrind; procps, util-linux and mount bring ps, pgrep, unshare, nsenter and mount)" >&2
        exit 1
    }
done

# The namespaces: root makes them; elsewhere an unprivileged user namespace
# may. enter runs a command inside an agent's pid and mount namespaces.
isolate=""
enter=""
for user in "" "--user --map-root-user"; do
    # shellcheck disable=SC2086 # the options split on purpose
    if unshare $user --pid --fork --mount-proc --kill-child true 2>/dev/null; then
        isolate="unshare $user --pid --fork --mount-proc --kill-child"
        enter="nsenter ${user:+--user --preserve-credentials} --pid --mount"
        break
    fi
done

work=$(mktemp -d "$build/snmp-agent.XXXXXX")
agent=""
runner=""
failures=0
state_before=$(ls -la --time-style=full-iso /var/lib/snmp 2>/dev/null || true)

# snmpd is its namespace's first process: when it ends, the kernel ends the
# rest of the namespace, and unshare (the runner) exits with it.
stop_agent() {
    [ -n "$runner" ] || return 0
    target=${agent:-$runner}
    kill -TERM "$target" 2>/dev/null || true
    i=0
    while kill -0 "$target" 2>/dev/null && [ "$i" -lt 300 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    kill -KILL "$target" "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
    agent=""
    runner=""
}

cleanup() {
    stop_agent
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# The clients read no configuration but ours and write their persistent
# state into the scratch directory; MIBS= loads no MIB file.
export MIBS='' SNMPCONFPATH="$work" SNMP_PERSISTENT_DIR="$work/persist"

# A request that takes a snapshot waits for n + 1 listings: the clients'
# timeout is far above that, and they never retry.
get() {
    timeout 60 snmpget -v2c -c "$community" -On -Ox -t 50 -r 0 "127.0.0.1:$port" "$@"
}

walk() {
    timeout 300 snmpwalk -v2c -c "$community" -On -Ox -t 50 -r 0 "127.0.0.1:$port" "$@"
}

# The same clients reading the example's MIB, by name.
by_name() {
    tool=$1
    shift
    timeout 120 "$tool" -v2c -c "$community" -t 50 -r 0 -M "$mib_path" -m VANTEL-SNMP-MIB "127.0.0.1:$port" "$@"
}

free_port() {
    python3 -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

echo "== the example's MIB under smilint (level 6)"
# The agent serves each table's index as a readable column, which SMIv2
# advises against: that one warning is expected, and nothing else.
SMIPATH=$mib_path smilint -l 6 -s -i index-element-accessible VANTEL-SNMP-MIB >"$work/smilint" 2>&1 || true
if [ -s "$work/smilint" ]; then
    fail "smilint: $(cat "$work/smilint")"
else
    echo "   smilint -l 6: clean (index-element-accessible left out)"
fi

echo "== building the module against $build"
make -s -C "$example" KV_BUILD="$build" OUT="$work" CFLAGS="-O2 -g -Werror"
# configure NAME [LINE]: a configuration for start_agent, LINE after dlmod.
configure() {
    {
        echo "rocommunity $community 127.0.0.1"
        echo "dontLogTCPWrappersConnects yes"
        echo "dlmod vantel_snmp $work/vantel_snmp.so"
        [ -z "${2:-}" ] || echo "$2"
    } >"$work/$1.conf"
}
# A snapshot that outlives the lane, so that a slow machine cannot make the
# second walk take a new one.
configure snapshot "vantelCacheTimeout 600"
configure per-object "vantelCacheTimeout 0"
configure reloads "vantelCacheTimeout 1"

# The ps that snmpd's listings find first: it counts its runs, fails without
# a line of output once the count passes the number in fail-after, and
# sleeps the seconds in delay before it lists.
mkdir "$work/counting"
{
    echo '#!/bin/sh'
    echo "echo run >>'$work/listings'"
    echo "if [ -f '$work/fail-after' ] && [ \"\$(wc -l <'$work/listings')\" -gt \"\$(cat '$work/fail-after')\" ]; then"
    echo '    exit 1'
    echo 'fi'
    echo "[ ! -f '$work/delay' ] || sleep \"\$(cat '$work/delay')\""
    echo "exec '$(command -v ps)' \"\$@\""
} >"$work/counting/ps"
chmod +x "$work/counting/ps"
: >"$work/listings"
listings() {
    wc -l <"$work/listings"
}

# start_agent NAME CONFIG [PATH [MEMINFO]]: snmpd in the foreground on a
# free port, in its own pid namespace beside the named processes (listed in
# NAME.named), logging to NAME.log, its standard output (the library's
# diagnostics) in NAME.out; by default its listings find the counting ps;
# MEMINFO is mounted over its /proc/meminfo. With launcher set, snmpd runs
# under that command. snmpd logs its version line once it has read its
# configuration (the module loaded) and opened its port, right before it
# answers requests: the lane waits for that line, then GETs the CPU-total
# row with the clients' usual timeout to see the module serve.
launcher=""
start_agent() {
    name=$1
    agent_path=${3:-$work/counting:$PATH}
    limit_ms=$(start_limit_ms)
    # Another program can take the free port before snmpd binds it: only
    # that failure starts snmpd again, on another port.
    for attempt in 1 2 3; do
        port=$(free_port)
        started=$(now_ms)
        # shellcheck disable=SC2086 # the options split on purpose
        $isolate /bin/sh "$source_dir/tests/agent/in_namespace.sh" "${4:-}" "$work/$name.named" "$agent_path" \
            ${launcher:+"$launcher"} "$snmpd" -f -C -c "$work/$2.conf" -I -smux -Lf "$work/$name.log" \
            "udp:127.0.0.1:$port" </dev/null >"$work/$name.out" 2>&1 &
        runner=$!
        if find_agent "$limit_ms" && agent_listening "$work/$name.log" "$limit_ms"; then
            get "$base.3.1.2.1" >"$work/$name.ready" 2>&1 || true
            if grep -q "^$base.3.1.2.1 = Gauge32: $want_entity\$" "$work/$name.ready"; then
                echo "== snmpd $agent ($name) answers on 127.0.0.1:$port, $(seconds $(($(now_ms) - started))) s after its launch"
                return 0
            fi
            echo "snmpd ($name, port $port) listens, but the module answered: $(cat "$work/$name.ready")" >&2
        elif [ "$attempt" -lt 3 ] && grep -q 'Error opening specified endpoint' "$work/$name.log" 2>/dev/null; then
            stop_agent
            continue
        else
            echo "snmpd ($name, attempt $attempt, port $port) did not start listening within $((limit_ms / 1000)) s" >&2
        fi
        echo "its log:" >&2
        cat "$work/$name.log" >&2 || true
        stop_agent
        exit 1
    done
}

# The longest wait for a start, in ms: a sanity bound for a start that
# hangs, never what a start is measured by; a start under memcheck runs many
# times slower.
start_limit_ms() {
    if [ -n "$launcher" ]; then echo 600000; else echo 60000; fi
}

# find_agent LIMIT_MS: sets agent to the runner's one child, the namespace's
# first process, which becomes snmpd (the same pid).
find_agent() {
    deadline=$(($(now_ms) + $1))
    while kill -0 "$runner" 2>/dev/null && [ "$(now_ms)" -lt "$deadline" ]; do
        agent=$(tr -d ' ' 2>/dev/null <"/proc/$runner/task/$runner/children") || true
        [ -z "$agent" ] || return 0
        sleep 0.05
    done
    return 1
}

# agent_listening LOG LIMIT_MS: whether snmpd wrote its version line to LOG
# while it runs, within LIMIT_MS.
agent_listening() {
    deadline=$(($(now_ms) + $2))
    while kill -0 "$agent" 2>/dev/null && [ "$(now_ms)" -lt "$deadline" ]; do
        grep -q '^NET-SNMP version ' "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# The agent's descriptors (what each one is), its thread count and its
# children, one per line.
agent_resources() {
    for fd in /proc/"$agent"/fd/*; do
        echo "fd ${fd##*/} $(readlink "$fd" || echo gone)"
    done
    grep '^Threads:' /proc/"$agent"/status
    # shellcheck disable=SC2013 # one pid per word
    for child in $(cat /proc/"$agent"/task/*/children); do
        # pid (comm) state ppid: the state is the first field after the last ')'
        line=$(cat "/proc/$child/stat" 2>/dev/null) || continue
        # shellcheck disable=SC2086 # split into fields on purpose
        set -- ${line##*) }
        echo "child $child state $1"
    done
    return 0
}

# in_agent COMMAND...: COMMAND in the agent's pid and mount namespaces.
in_agent() {
    # shellcheck disable=SC2086 # the options split on purpose
    $enter --target "$agent" "$@"
}

# agent_ps FILE: the agent's process table as ps lists it there.
agent_ps() {
    in_agent ps -eo pid,comm,time,start_time --sort pid >"$1"
}

# measured_walk NAME: a walk of the subtree into NAME.walk, checked against
# ps in the agent's namespace before and after it and the memory-used
# gauge's /proc/meminfo there (check_walk.py); sets rows, objects, ran (the
# listings it cost) and ms.
measured_walk() {
    agent_ps "$work/ps_before"
    in_agent cat /proc/meminfo >"$work/meminfo_before"
    before=$(listings)
    t0=$(now_ms)
    walk "$base" >"$work/$1.walk" || fail "snmpwalk of $base ($1) did not end cleanly"
    t1=$(now_ms)
    ran=$(($(listings) - before))
    ms=$((t1 - t0))
    agent_ps "$work/ps_after"
    in_agent cat /proc/meminfo >"$work/meminfo_after"
    python3 "$source_dir/tests/agent/check_walk.py" "$work/$1.walk" "$work/ps_before" "$work/ps_after" \
        "$work/meminfo_before" "$work/meminfo_after" "$(getconf PAGESIZE)" "$base" "$want_entity" ||
        fail "the walk ($1)"
    rows=$(grep -c "^$base\.2\.1\.1\." "$work/$1.walk" || true)
    objects=$(wc -l <"$work/$1.walk")
}

# seconds MS [DIVISOR]: MS / DIVISOR with three decimals.
seconds() {
    scaled=$(($1 * 1000 / ${2:-1000}))
    printf '%d.%03d' $((scaled / 1000)) $((scaled % 1000))
}

if [ -z "$isolate" ]; then
    echo "SKIPPED: every snmpd case: no pid and mount namespace here (unshare needs root or unprivileged user namespaces)," \
        "and without one snmpd's table is the whole machine's"
    echo "snmpd agent lane skipped: the module built and its MIB checked, no snmpd case run"
    exit 77
fi

# ---- The walk from a snapshot. ----
start_agent snapshot snapshot
measured_walk snapshot
# The process with an empty name: a row with an empty comm, which net-snmp
# prints as "" without a type.
blank=$(sed -n 's/\t$//p' "$work/snapshot.named")
grep -q "^$base\.2\.1\.2\.$blank = \"\"\$" "$work/snapshot.walk" ||
    fail "the process with an empty name: $(grep "^$base\.2\.1\.2\.$blank " "$work/snapshot.walk" || echo missing)"
snapshot_rows=$rows snapshot_objects=$objects snapshot_ran=$ran snapshot_ms=$ms
echo "   walk from a snapshot: $rows rows, $objects objects, $ran listings, $(seconds "$ms") s"
# The table's snapshot is still fresh: only the %MEM gauge lists.
before=$(listings)
t0=$(now_ms)
walk "$base" >"$work/again.walk" || fail "the second walk"
t1=$(now_ms)
ran=$(($(listings) - before))
[ "$ran" -le 2 ] || fail "a walk within the snapshot's life ran $ran listings"
echo "   the same walk within the snapshot's life: $ran listing(s), $(seconds $((t1 - t0))) s"

# ---- The MIB by name. ----
by_name snmptable -Cf , VANTEL-SNMP-MIB::vantelProcessTable >"$work/table" 2>&1 ||
    fail "snmptable: $(cat "$work/table")"
grep -q '^vantelProcessPid,vantelProcessName,vantelProcessTime,vantelProcessStart$' "$work/table" ||
    fail "snmptable's columns: $(head -5 "$work/table")"
table_rows=$(grep -c '^[0-9][0-9]*,' "$work/table" || true)
[ "$table_rows" -gt 0 ] || fail "snmptable printed no rows"
by_name snmpwalk VANTEL-SNMP-MIB::vantelObjects >"$work/named" 2>&1 || fail "snmpwalk by name: $(cat "$work/named")"
for object in 'vantelCpuBusy.0 = Gauge32: [0-9]* hundredths of a percent$' \
    'vantelProcessMemory.0 = Gauge32: [0-9]* hundredths of a percent$' \
    'vantelProcessName.1 = STRING: ' "vantelCpuTotalPhysicalIndex.1 = Gauge32: $want_entity\$"; do
    grep -q "^VANTEL-SNMP-MIB::$object" "$work/named" || fail "snmpwalk by name has no $object"
done
echo "   snmptable and snmpwalk by name: $table_rows rows, $(wc -l <"$work/named") objects"
stop_agent

# ---- The walk with one lookup per object, and the CPU gauge beside it. ----
start_agent per-object per-object
measured_walk per-object
echo "   walk with one lookup per object: $rows rows, $objects objects, $ran listings, $(seconds "$ms") s"
echo "   one lookup per object against the snapshot: $(seconds "$ms" "$snapshot_ms") times the time," \
    "$(seconds "$ran" "$snapshot_ran") times the listings"
# A snapshot costs one listing per row and one to find the end, and the %MEM
# gauge one more: a few more than the rows, far fewer than the objects.
[ "$snapshot_ran" -le $((snapshot_rows + 5)) ] ||
    fail "the walk from a snapshot ran $snapshot_ran listings for $snapshot_rows rows"
[ $((snapshot_ran * 3)) -lt "$snapshot_objects" ] ||
    fail "the walk from a snapshot ran $snapshot_ran listings for $snapshot_objects objects"
[ "$ran" -ge $((objects - 5)) ] || fail "the walk with one lookup per object ran $ran listings for $objects objects"

# Each listing of this walk waits a tenth of a second first, so the walk of
# the pid column lasts (rows + 1) tenths or more on any machine, and the GET
# goes out once the walk's first listing has begun.
echo 0.1 >"$work/delay"
before=$(listings)
walk "$base.2.1.1" >/dev/null &
walker=$!
while [ "$(listings)" -eq "$before" ] && kill -0 "$walker" 2>/dev/null; do
    sleep 0.01
done
t0=$(now_ms)
get "$base.1.1.0" >"$work/cpu_get" || fail "the CPU gauge did not answer during a walk"
t1=$(now_ms)
kill -0 "$walker" 2>/dev/null || fail "the walk ended before the CPU gauge was asked"
wait "$walker" || fail "the walk beside the CPU gauge"
rm "$work/delay"
grep -q "^$base.1.1.0 = Gauge32: " "$work/cpu_get" || fail "the CPU gauge answered $(cat "$work/cpu_get")"
[ $((t1 - t0)) -lt 1000 ] || fail "the CPU gauge took $((t1 - t0)) ms during a walk"
echo "   CPU gauge during a walk: $((t1 - t0)) ms"
stop_agent

# ---- Five walks of the pid column, each taking a new snapshot. ----
start_agent reloads reloads
walk "$base.2.1.1" >/dev/null || fail "the first walk of the pid column"
sleep 1.1
agent_resources >"$work/resources_before"
before=$(listings)
t0=$(now_ms)
for n in 1 2 3 4 5; do
    walk "$base.2.1.1" >"$work/walk_pids" || fail "walk $n of the pid column"
    sleep 1.1
done
t1=$(now_ms)
ran=$(($(listings) - before))
pids=$(wc -l <"$work/walk_pids")
[ "$ran" -gt $((5 * pids / 2)) ] || fail "five walks 1.1 s apart ran only $ran listings for $pids rows"
agent_resources >"$work/resources_after"
echo "   five walks of the pid column ($pids rows), each with a snapshot: $ran listings," \
    "$(seconds $((t1 - t0))) s with the pauses;" \
    "descriptors $(grep -c '^fd' "$work/resources_before") -> $(grep -c '^fd' "$work/resources_after")," \
    "threads $(grep '^Threads' "$work/resources_before" | cut -f2) -> $(grep '^Threads' "$work/resources_after" | cut -f2)," \
    "children $(grep -c '^child' "$work/resources_before") -> $(grep -c '^child' "$work/resources_after")"
cmp -s "$work/resources_before" "$work/resources_after" ||
    fail "descriptors, threads or children changed: $(diff "$work/resources_before" "$work/resources_after" || true)"
grep -q '^child .* state Z' "$work/resources_after" && fail "a zombie child"

# ---- A listing failing while a snapshot is taken. ----
sleep 1.1
echo $(($(listings) + 10)) >"$work/fail-after"
get "$base.2.1.2.1" >"$work/answer" 2>&1 || true
grep -q 'genError' "$work/answer" || fail "GET of a row with the eleventh listing failing: $(cat "$work/answer")"
walk "$base.2" >"$work/answer" 2>&1 || true
grep -q 'genError' "$work/answer" || fail "walk of the table with the listings failing: $(cat "$work/answer")"
grep -q "^$base\.2\.1\." "$work/answer" && fail "a partial table was served: $(head -3 "$work/answer")"
rm "$work/fail-after"
get "$base.2.1.2.1" >"$work/answer" || fail "GET of a row once ps works again"
grep -q "^$base.2.1.2.1 = [A-Za-z-]*STRING: " "$work/answer" || fail "GET of a row once ps works again: $(cat "$work/answer")"
echo "   the eleventh listing of a snapshot failing: genError and no partial rows; once ps works, the rows"
stop_agent

# ---- Snapshots taken and freed under memcheck. ----
# snmpd unloads the module before it exits, so memcheck keeps its debug
# information to name the module's frames in a loss record. snmpd's own
# modules lose a few blocks at start; only records that pass through the
# module or the library count.
printf '#!/bin/sh\nexec valgrind --leak-check=full --show-leak-kinds=definite,indirect --keep-debuginfo=yes --log-file="%s" "$@"\n' \
    "$work/valgrind.txt" >"$work/memcheck"
chmod +x "$work/memcheck"
launcher=$work/memcheck
start_agent memcheck reloads
launcher=""
for n in 1 2 3; do
    walk "$base.2.1.1" >"$work/walk_pids" || fail "walk $n of the pid column under memcheck"
    sleep 1.1
done
stop_agent
grep -q 'ERROR SUMMARY' "$work/valgrind.txt" || fail "memcheck did not finish: $(tail -5 "$work/valgrind.txt")"
awk '/are (definitely|indirectly) lost/ { record = $0; inside = 1; next }
     inside && /^==[0-9]+== *$/ { if (record ~ /vantel_snmp\.c|get_vok|libkestro_vantel/) print record; inside = 0; next }
     inside { record = record "\n" $0 }' "$work/valgrind.txt" >"$work/lost"
[ -s "$work/lost" ] && fail "memory lost through the module or the library: $(cat "$work/lost")"
echo "   three snapshots under memcheck ($(wc -l <"$work/walk_pids") rows): nothing of the module's or the library's lost" \
    "($(sed -n 's/.*definitely lost: //p' "$work/valgrind.txt") lost by snmpd itself)"

# ---- A /proc/meminfo whose memory-used gauge has no figure. ----
# The machine's own file with its eighth line (free pages) set to as many
# pages as the total has KiB: free memory above the total for any page size
# above 1 KiB, so mm_get_mem_used_percent answers -1.0.
awk 'NR == 1 { total = $2 } NR == 8 { $2 = total } { print }' /proc/meminfo >"$work/meminfo-no-figure"
start_agent no-figure snapshot "" "$work/meminfo-no-figure"
in_agent cmp -s /proc/meminfo "$work/meminfo-no-figure" || fail "snmpd's /proc/meminfo is not the fixture"
get "$base.1.2.0" >"$work/answer" 2>&1 || true
grep -q "^$base\.1\.2\.0 = No Such Instance" "$work/answer" ||
    fail "GET of the memory-used gauge without figure: $(cat "$work/answer")"
measured_walk no-figure
by_name snmpwalk VANTEL-SNMP-MIB::vantelObjects >"$work/named" 2>&1 ||
    fail "snmpwalk by name without a memory figure: $(cat "$work/named")"
grep -q '^VANTEL-SNMP-MIB::vantelMemoryUsed' "$work/named" && fail "snmpwalk by name served vantelMemoryUsed"
for object in 'vantelCpuBusy.0 = ' 'vantelProcessMemory.0 = ' "vantelCpuTotalPhysicalIndex.1 = Gauge32: $want_entity\$"; do
    grep -q "^VANTEL-SNMP-MIB::$object" "$work/named" || fail "snmpwalk by name without a memory figure has no $object"
done
echo "   /proc/meminfo without figure: noSuchInstance for the memory-used gauge; walks by number and by name" \
    "go on past it to the CPU-total row ($objects and $(wc -l <"$work/named") objects)"
stop_agent

# ---- ps missing from snmpd's PATH. ----
mkdir "$work/no-ps"
start_agent no-ps snapshot "$work/no-ps"
for oid in "$base.1.3.0" "$base.2.1.2.1"; do
    get "$oid" >"$work/answer" 2>&1 || true
    grep -q 'genError' "$work/answer" || fail "GET $oid without ps: $(cat "$work/answer")"
done
walk "$base.2" >"$work/answer" 2>&1 || true
grep -q 'genError' "$work/answer" || fail "walk of the table without ps: $(cat "$work/answer")"
get "$base.1.1.0" "$base.1.2.0" "$base.3.1.2.1" >"$work/answer" || fail "the other objects without ps"
grep -q "^$base.3.1.2.1 = Gauge32: $want_entity\$" "$work/answer" || fail "CPU-total row without ps"
kill -0 "$agent" 2>/dev/null || fail "snmpd did not survive the failed listings"
grep -q '^Empty file$' "$work/no-ps.out" || fail "the library's diagnostics are not on snmpd's output"
echo "   without ps: genError for %MEM and the table, the rest answers, snmpd $agent still running"
stop_agent

# ---- Nothing left behind. ----
left=$(pgrep -f -- "$work" || true)
[ -z "$left" ] || fail "processes still run from the scratch directory: $left"
python3 -c 'import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", int(sys.argv[1])))' "$port" || fail "port $port is still bound"
[ "$state_before" = "$(ls -la --time-style=full-iso /var/lib/snmp 2>/dev/null || true)" ] ||
    fail "/var/lib/snmp changed"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; the snmpd logs:" >&2
    for log in "$work"/*.log; do
        echo "-- $log" >&2
        cat "$log" >&2
    done
    exit 1
fi
echo "snmpd agent checks passed"
