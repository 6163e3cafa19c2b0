#!/bin/sh
# The library inside a real agent: Debian's snmpd loads the example module
# (examples/snmp-agent) built against this build's library, and Debian's
# snmpwalk and snmpget check what it serves:
#   - a walk of the module's subtree against ps taken before and after it;
#   - snmpd's descriptors and children before and after five walks;
#   - the gauges in range, the CPU gauge answering within a second while a
#     walk runs, the CPU-total row carrying the module's entity;
#   - with ps missing from snmpd's PATH, the mapped errors, and snmpd alive.
#   check_snmp_agent.sh BUILD_DIR
# Each snmpd is started here (-f, 127.0.0.1 at a free port, a generated
# configuration, no default configuration files, no smux) and stopped by its
# pid; everything it writes stays in a scratch directory under BUILD_DIR that
# is removed at the end. The system's snmpd service is never used.
set -eu
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
snmpd=/usr/sbin/snmpd
base=.1.3.6.1.4.1.32473.1
community=vantel-test
# The module's host services: slot 3, entity index 1000 + slot number.
want_entity=1003

for tool in "$snmpd" snmpwalk snmpget net-snmp-config python3 ps make cc; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "check_snmp_agent: $tool not found (scripts/setup test installs snmpd, snmp, libsnmp-dev)" >&2
        exit 1
    }
done

work=$(mktemp -d "$build/snmp-agent.XXXXXX")
agent=""
failures=0
state_before=$(ls -la --time-style=full-iso /var/lib/snmp 2>/dev/null || true)

stop_agent() {
    [ -n "$agent" ] || return 0
    kill -TERM "$agent" 2>/dev/null || true
    i=0
    while kill -0 "$agent" 2>/dev/null && [ "$i" -lt 100 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    kill -KILL "$agent" 2>/dev/null || true
    wait "$agent" 2>/dev/null || true
    agent=""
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

get() {
    timeout 20 snmpget -v2c -c "$community" -On -Ox -t 5 -r 0 "127.0.0.1:$port" "$@"
}

walk() {
    timeout 120 snmpwalk -v2c -c "$community" -On -Ox -t 5 -r 0 "127.0.0.1:$port" "$@"
}

free_port() {
    python3 -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

echo "== building the module against $build"
make -s -C "$source_dir/examples/snmp-agent" KV_BUILD="$build" OUT="$work" CFLAGS="-O2 -g -Werror"
cat >"$work/snmpd.conf" <<EOF
rocommunity $community 127.0.0.1
dontLogTCPWrappersConnects yes
dlmod vantel_snmp $work/vantel_snmp.so
EOF

# start_agent NAME [PATH]: snmpd in the foreground on a free port, logging
# to NAME.log, its standard output (the library's diagnostics) in NAME.out.
start_agent() {
    name=$1
    agent_path=${2:-$PATH}
    for attempt in 1 2 3; do
        port=$(free_port)
        PATH="$agent_path" "$snmpd" -f -C -c "$work/snmpd.conf" -I -smux -Lf "$work/$name.log" \
            "udp:127.0.0.1:$port" </dev/null >"$work/$name.out" 2>&1 &
        agent=$!
        i=0
        while [ "$i" -lt 40 ] && kill -0 "$agent" 2>/dev/null; do
            if timeout 5 snmpget -v2c -c "$community" -On -t 1 -r 0 "127.0.0.1:$port" "$base.1.2.0" \
                >/dev/null 2>&1; then
                echo "== snmpd $agent ($name) answers on 127.0.0.1:$port"
                return 0
            fi
            sleep 0.25
            i=$((i + 1))
        done
        echo "snmpd ($name, attempt $attempt, port $port) did not answer; its log:" >&2
        cat "$work/$name.log" >&2 || true
        stop_agent
    done
    exit 1
}

# The agent's descriptors (what each one is) and its children, one per line.
agent_resources() {
    for fd in /proc/"$agent"/fd/*; do
        echo "fd ${fd##*/} $(readlink "$fd" || echo gone)"
    done
    for stat in /proc/[0-9]*/stat; do
        # pid (comm) state ppid: the fields after the last ')'
        line=$(cat "$stat" 2>/dev/null) || continue
        # shellcheck disable=SC2086 # split into fields on purpose
        set -- ${line##*) }
        [ "${2:-}" = "$agent" ] && echo "child ${stat#/proc/} state $1"
    done
    return 0
}

# ---- The walk against ps before and after. ----
start_agent agent
ps -eo pid,comm,time,start_time --sort pid >"$work/ps_before"
t0=$(now_ms)
walk "$base" >"$work/walk" || fail "snmpwalk of $base did not end cleanly"
t1=$(now_ms)
ps -eo pid,comm,time,start_time --sort pid >"$work/ps_after"
python3 - "$work/walk" "$work/ps_before" "$work/ps_after" "$base" "$want_entity" <<'EOF' || fail "the walk"
import re, sys
walk_path, before_path, after_path, base, want_entity = sys.argv[1:]
INT32_MAX = 2**31 - 1

def leading(field):
    digits = re.match(rb"\d*", field).group()
    return min(int(digits), INT32_MAX) if digits else 0

def rows(path):
    """The ps listing as the row rules read it: pid, comm (24 bytes), time, start."""
    table = {}
    for line in open(path, "rb").read().splitlines():
        m = re.match(rb"\s*(\S+)\s+(.*?)\s+(\S+)\s+(\S+)\s*$", line)
        if not m or not m.group(1)[:1].isdigit():
            continue
        table[leading(m.group(1))] = (m.group(2)[:24], leading(m.group(3)), leading(m.group(4)))
    return table

columns = {c: [] for c in range(1, 5)}
scalars = {}
last = None
for line in open(walk_path, "rb").read().splitlines():
    name, _, value = line.decode("ascii").partition(" = ")
    if not name.startswith(base + "."):
        sys.exit("outside the subtree: %r" % line)
    arcs = name[len(base) + 1:].split(".")
    kind, _, text = value.partition(": ")
    number = bytes.fromhex(text.replace(" ", "")) if kind == "Hex-STRING" else (
        text if kind == "STRING" else int(text))
    if arcs[0] == "2":
        columns[int(arcs[2])].append((int(arcs[3]), number))
    else:
        scalars[".".join(arcs)] = number
    last = name

def worker(name):
    return name.split(b"-")[0]

before, after = rows(before_path), rows(after_path)
both = sorted(set(before) & set(after))
for column, entries in columns.items():
    pids = [pid for pid, _ in entries]
    if pids != sorted(set(pids)):
        sys.exit("column %d is not in ascending order, or repeats a pid" % column)
    got = dict(entries)
    for pid in both:
        if pid not in got:
            sys.exit("process %d (in both ps listings) is missing from column %d" % (pid, column))
        want = {(before[pid][column - 2],), (after[pid][column - 2],)} if column > 1 else {(pid,)}
        value = got[pid]
        if column == 2 and isinstance(value, str):
            value = value.encode()
        if column == 2 and value.startswith(b"kworker/"):
            # A kernel worker's name carries the work it runs at the moment.
            value, want = worker(value), {(worker(w[0]),) for w in want}
        if (value,) not in want:
            sys.exit("process %d column %d: %r, ps read %r" % (pid, column, value, want))
for oid, low, high in (("1.1.0", 0, 10000), ("1.2.0", 1, 10000), ("1.3.0", 0, 1000000)):
    if not low <= scalars.get(oid, -1) <= high:
        sys.exit("gauge %s: %r is not within %d..%d hundredths" % (oid, scalars.get(oid), low, high))
if scalars.get("3.1.1.1") != 1 or scalars.get("3.1.2.1") != int(want_entity):
    sys.exit("CPU-total row: %r" % {k: v for k, v in scalars.items() if k.startswith("3.")})
if last != base + ".3.1.2.1":
    sys.exit("the walk ended at %s, not at the CPU-total row's last column" % last)
print("walked %d rows per column (%d processes in both ps listings), %d objects in all"
      % (len(columns[1]), len(both), sum(map(len, columns.values())) + len(scalars)))
EOF
echo "   walk of the subtree: $((t1 - t0)) ms"

# ---- Descriptors and children around five walks of the pid column. ----
agent_resources >"$work/resources_before"
t0=$(now_ms)
for n in 1 2 3 4 5; do
    walk "$base.2.1.1" >"$work/walk_pids" || fail "walk $n of the pid column"
done
t1=$(now_ms)
sleep 0.2
agent_resources >"$work/resources_after"
echo "   five walks of the pid column ($(wc -l <"$work/walk_pids") rows each): $((t1 - t0)) ms;" \
    "descriptors $(grep -c '^fd' "$work/resources_before") -> $(grep -c '^fd' "$work/resources_after")," \
    "children $(grep -c '^child' "$work/resources_before") -> $(grep -c '^child' "$work/resources_after")"
cmp -s "$work/resources_before" "$work/resources_after" ||
    fail "descriptors or children changed: $(diff "$work/resources_before" "$work/resources_after" || true)"
grep -q '^child .* state Z' "$work/resources_after" && fail "a zombie child"

# ---- The CPU gauge while a walk runs. ----
walk "$base.2.1.1" >/dev/null &
walker=$!
sleep 0.5
t0=$(now_ms)
get "$base.1.1.0" >"$work/cpu_get" || fail "the CPU gauge did not answer during a walk"
t1=$(now_ms)
kill -0 "$walker" 2>/dev/null || fail "the walk ended before the CPU gauge was asked"
wait "$walker" || fail "the walk beside the CPU gauge"
grep -q "^$base.1.1.0 = Gauge32: " "$work/cpu_get" || fail "the CPU gauge answered $(cat "$work/cpu_get")"
[ $((t1 - t0)) -lt 1000 ] || fail "the CPU gauge took $((t1 - t0)) ms during a walk"
echo "   CPU gauge during a walk: $((t1 - t0)) ms"
stop_agent

# ---- ps missing from snmpd's PATH. ----
mkdir "$work/no-ps"
start_agent no-ps "$work/no-ps"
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
for cmdline in /proc/[0-9]*/cmdline; do
    if { tr '\0' ' ' <"$cmdline"; } 2>/dev/null | grep -qF "$work"; then
        fail "a process still runs from the scratch directory: ${cmdline%/cmdline}"
    fi
done
python3 -c 'import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", int(sys.argv[1])))' "$port" || fail "port $port is still bound"
[ "$state_before" = "$(ls -la --time-style=full-iso /var/lib/snmp 2>/dev/null || true)" ] ||
    fail "/var/lib/snmp changed"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; snmpd's log:" >&2
    cat "$work/agent.log" >&2
    exit 1
fi
echo "snmpd agent checks passed"
