#!/usr/bin/env python3
"""The library inside a real agent: Debian's snmpd loads the example module
(examples/snmp-agent) built against this build's library, and Debian's
snmpwalk, snmpget and snmptable check what it serves:
  - the example's MIB under smilint, and the tools reading it by name;
  - a walk of the module's subtree against ps taken in snmpd's pid namespace
    before and after it (a process with an empty name among them), from the
    table's snapshot and with one lookup per object: each walk's rows,
    objects, listings (ps runs, counted by the stand-in ps first on snmpd's
    PATH) and time, and the ratio of the two;
  - snmpd's descriptors, threads and children around five walks that each
    take a new snapshot;
  - a listing failing while a snapshot is taken: genError, no partial table,
    and a whole table once ps works again;
  - snapshots taken and freed under memcheck: nothing of the module's or the
    library's lost;
  - the gauges in range, the CPU gauge answering within a second while a walk
    runs, the CPU-total row carrying the module's entity;
  - with a /proc/meminfo whose memory-used gauge has no figure mounted in
    snmpd's namespace, noSuchInstance for that gauge, and walks by number and
    by name that go on past it;
  - with ps missing from snmpd's PATH, the mapped errors, and snmpd alive;
  - each snmpd the first process of its own pid namespace, beside the named
    processes alone;
  - faults planted in a walk that passed, each found by the walk check.

    tests/agent/agent.py BUILD_DIR

Each snmpd is started here (-f, 127.0.0.1 at a free port, a generated
configuration, no default configuration files, no smux) as the first process
of a pid namespace of its own, with /proc mounted for it: its process table is
snmpd and the processes named in NAMES, whatever else the machine runs, so no
case's listings or result depend on the machine's process count. Its ps is
tests/support/stand-in-ps running the real one. It is stopped by its pid
however the lane ends; everything it writes stays in the lane's scratch
directory. The system's snmpd service is never used.

A lane that drives an snmpd elsewhere imports the walk checks (tests/agent on
sys.path, then `import agent`): each takes the lane (tests/lib/lane.py) and an
agent, any object with
  snmp          a Snmp: the tools against the agent's address
  ps()          bytes: the agent's own `ps -eo pid,comm,time,start_time
                --sort pid`, as a process beside it lists it
  meminfo()     bytes: the agent's /proc/meminfo
  page_size     the agent's page size in bytes
  listings()    how many times the agent ran ps so far
  resources()   lines that stay the same while the agent leaks nothing
and, for the cases that make its listings fail or slow,
  listing_fault(shell_line)  runs shell_line before each listing (the count
                of listings so far, this one included, in $runs), the real ps
                after it; None ends the fault.
HostAgent below is that object for an snmpd on this host.
"""

import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from lane import Lane  # noqa: E402  (the lane library sits beside this room)

BASE = ".1.3.6.1.4.1.32473.1"
COMMUNITY = "vantel-test"
# The module's host services: slot 3, entity index 1000 + slot number.
WANT_ENTITY = 1003
PS_LISTING = ["ps", "-eo", "pid,comm,time,start_time", "--sort", "pid"]
INT32_MAX = 2**31 - 1
# The table of each snmpd's namespace beside snmpd: an empty name (ps prints
# nothing between the pid and the time), a space inside a name, the kernel's
# longest name (15 bytes), then plain ones: more rows than the failing-listing
# case needs (eleven).
NAMES = [b"", b"kv idle", b"kv-fifteen-char"] + [b"kv-idle-%d" % n for n in range(1, 12)]


# ---- What a walk must hold. ----


def _leading(field):
    digits = re.match(rb"\d*", field).group()
    return min(int(digits), INT32_MAX) if digits else 0


def ps_rows(listing):
    """A ps listing as the row rules read it: {pid: (comm, 24 bytes at most, time, start)}."""
    table = {}
    for line in listing.splitlines():
        m = re.match(rb"\s*(\S+)\s+(.*?)\s+(\S+)\s+(\S+)\s*$", line)
        if m and m.group(1)[:1].isdigit():
            table[_leading(m.group(1))] = (m.group(2)[:24], _leading(m.group(3)), _leading(m.group(4)))
    return table


def _value(value):
    kind, _, text = value.partition(": ")
    if value == '""':
        return b""  # net-snmp prints an empty string so, without a type
    if kind == "Hex-STRING":
        return bytes.fromhex(text.replace(" ", ""))
    return text.encode() if kind == "STRING" else int(text)


def parse_walk(walk, base=BASE):
    """snmpwalk -On -Ox output of base: ({column: [(pid, value)]}, {arcs: value}, last name).
    Raises ValueError, IndexError or KeyError on a line outside the subtree or one it cannot read."""
    columns = {c: [] for c in range(1, 5)}
    scalars = {}
    last = None
    for line in walk.splitlines():
        name, _, value = line.decode("ascii").partition(" = ")
        if not name.startswith(base + "."):
            raise ValueError("outside the subtree: %r" % line)
        arcs = name[len(base) + 1 :].split(".")
        if arcs[0] == "2":
            columns[int(arcs[2])].append((int(arcs[3]), _value(value)))
        else:
            scalars[".".join(arcs)] = _value(value)
        last = name
    return columns, scalars, last


def has_figure(meminfo, page_size):
    """Whether mm_get_mem_used_percent has a figure for this /proc/meminfo."""
    lines = meminfo.decode().splitlines()
    if len(lines) < 8:
        return False
    total, free_pages = (int(lines[n].split()[1]) for n in (0, 7))
    return 0 < total < 2**63 - 1 and 0 <= free_pages * page_size // 1024 <= total


# Processes that come and go while the agent lists: its own threads' listings (a stand-in listing's
# sleep and cat, a child of snmpd before its exec, which bears snmpd's name or under memcheck
# memcheck's) and the lane's reference ps. snmpd itself is pid 1 and in every listing.
TRANSIENT = {b"ps", b"sh", b"nsenter", b"sleep", b"cat", b"snmpd", b"memcheck-amd64-"}


def _column_problems(columns, before, after):
    both = sorted(set(before) & set(after))
    names = dict(columns[2])
    problems = []
    for column, entries in columns.items():
        pids = [pid for pid, _ in entries]
        if pids != sorted(set(pids)):
            problems.append("column %d is not in ascending order, or repeats a pid" % column)
        got = {pid: value for pid, value in entries
               if pid in before or pid in after or names.get(pid, b"ps") not in TRANSIENT}
        if set(got) != set(both):
            problems.append("column %d: rows %s, ps listed %s both times" % (column, sorted(got), both))
        for pid in sorted(set(got) & set(both)):
            want = {pid} if column == 1 else {before[pid][column - 2], after[pid][column - 2]}
            if got[pid] not in want:
                problems.append("process %d column %d: %r, ps read %r" % (pid, column, got[pid], want))
    return problems


def _scalar_problems(scalars, last, figures, base, entity):
    problems = []
    if figures == {False} and "1.2.0" in scalars:
        problems.append("memory-used gauge %r for a /proc/meminfo without figure" % scalars["1.2.0"])
    for oid, low, high in (("1.1.0", 0, 10000), ("1.2.0", 1, 10000), ("1.3.0", 0, 1000000)):
        if oid == "1.2.0" and figures != {True} and oid not in scalars:
            continue
        if not low <= scalars.get(oid, -1) <= high:
            problems.append("gauge %s: %r is not within %d..%d hundredths" % (oid, scalars.get(oid), low, high))
    if scalars.get("3.1.1.1") != 1 or scalars.get("3.1.2.1") != entity:
        problems.append("CPU-total row: %r" % {k: v for k, v in scalars.items() if k.startswith("3.")})
    if last != base + ".3.1.2.1":
        problems.append("the walk ended at %s, not at the CPU-total row's last column" % last)
    return problems


def walk_problems(walk, ps_before, ps_after, meminfo_before, meminfo_after, page_size, base=BASE, entity=WANT_ENTITY):
    """A walk of base against the agent's ps and /proc/meminfo before and after it: every column holds
    exactly the processes of both listings, once each, in ascending order, with the row rules' comm,
    time and start; the gauges in range, the memory-used gauge left out when /proc/meminfo had no
    figure for it both times and present when it had one both times; the CPU-total row carries
    entity and comes last. Returns (problems, a line saying what was walked)."""
    try:
        columns, scalars, last = parse_walk(walk, base)
    except (ValueError, IndexError, KeyError) as error:
        return ["the walk: a line it cannot read (%r)" % error], ""
    before, after = ps_rows(ps_before), ps_rows(ps_after)
    figures = {has_figure(meminfo_before, page_size), has_figure(meminfo_after, page_size)}
    problems = _column_problems(columns, before, after) + _scalar_problems(scalars, last, figures, base, entity)
    summary = "walked %d rows per column (%d processes in both ps listings), %d objects in all%s" % (
        len(columns[1]),
        len(set(before) & set(after)),
        sum(map(len, columns.values())) + len(scalars),
        "" if "1.2.0" in scalars else ", the memory-used gauge left out (no figure)",
    )
    return problems, summary


# ---- The tools. ----


class Answer:
    """What one of net-snmp's tools printed: ok when it ended with status 0 in time."""

    def __init__(self, ok, out, err):
        self.ok, self.out, self.err = ok, out, err

    def lines(self):
        return self.out.decode(errors="replace").splitlines()

    def text(self):
        return (self.out + self.err).decode(errors="replace")


class Snmp:
    """net-snmp's tools against one agent (address: "127.0.0.1:PORT"), by number (-On -Ox) or
    through the example's MIB (mib_path). A request that takes a snapshot waits for n + 1
    listings: timeout, the tools' own, is far above that, and they never retry."""

    def __init__(self, address, mib_path, community=COMMUNITY, timeout=50, retries=0):
        self.address, self.mib_path, self.community = address, mib_path, community
        self.timeout, self.retries = timeout, retries

    def argv(self, tool, by_name=False):
        names = ["-M", self.mib_path, "-m", "VANTEL-SNMP-MIB"] if by_name else ["-On", "-Ox"]
        return [tool, "-v2c", "-c", self.community] + names + ["-t", str(self.timeout), "-r", str(self.retries),
                                                               self.address]

    def run(self, tool, *args, by_name=False, limit=60):
        """The tool, ended after limit seconds (a sanity bound for a hang)."""
        argv = self.argv(tool, by_name) + list(args)
        try:
            done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=limit, check=False)
        except subprocess.TimeoutExpired as hung:
            return Answer(False, hung.stdout or b"", (hung.stderr or b"") + b"(ended after %d s)" % limit)
        return Answer(done.returncode == 0, done.stdout, done.stderr)

    def get(self, *oids):
        return self.run("snmpget", *oids)

    def walk(self, oid):
        return self.run("snmpwalk", oid, limit=300)

    def by_name(self, tool, *args):
        return self.run(tool, *args, by_name=True, limit=120)

    def timed_walk(self, tool, oid, limit=300):
        """A walk by tool (snmpwalk or snmpbulkwalk) with each request timed from the tool's packet dump
        (-d), from the line that says it sent to the line that says it received: (Answer, [seconds])."""
        argv = [tool, "-d"] + self.argv(tool)[1:] + [oid]
        times, sent = [], None
        with tempfile.TemporaryFile() as out:
            tool_process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE)
            killer = threading.Timer(limit, tool_process.kill)
            killer.start()
            try:
                for line in tool_process.stderr:
                    if line.startswith(b"Sending "):
                        sent = time.monotonic()
                    elif line.startswith(b"Received ") and sent is not None:
                        times.append(time.monotonic() - sent)
                        sent = None
            finally:
                killer.cancel()
                status = tool_process.wait()
            out.seek(0)
            return Answer(status == 0 and sent is None, out.read(), b"" if sent is None else b"no answer"), times

    def start_walk(self, oid):
        """A walk running beside the lane, its output discarded."""
        return subprocess.Popen(self.argv("snmpwalk") + [oid], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


# ---- The walk checks (importable). ----


class Cost:
    """What a walk cost: its rows, objects, listings and seconds."""

    def __init__(self, rows, objects, listings, seconds):
        self.rows, self.objects, self.listings, self.seconds = rows, objects, listings, seconds

    def __str__(self):
        return "%d rows, %d objects, %d listings, %.3f s" % (self.rows, self.objects, self.listings, self.seconds)


def timed(agent, action):
    """(action's result, the listings it cost, its seconds)."""
    before = agent.listings()
    started = time.monotonic()
    result = action()
    return result, agent.listings() - before, time.monotonic() - started


def measured_walk(lane, agent, name, base=BASE, entity=WANT_ENTITY):
    """A walk of the subtree checked against the agent's ps and /proc/meminfo before and after it
    (walk_problems). Returns (its output, its Cost)."""
    ps_before, meminfo_before = agent.ps(), agent.meminfo()
    answer, ran, seconds = timed(agent, lambda: agent.snmp.walk(base))
    lane.check("snmpwalk of %s (%s) ended cleanly" % (base, name), answer.ok, answer.text())
    problems, summary = walk_problems(
        answer.out, ps_before, agent.ps(), meminfo_before, agent.meminfo(), agent.page_size, base, entity
    )
    for problem in problems:
        lane.fail("the walk (%s): %s" % (name, problem))
    print(summary, flush=True)
    lines = answer.lines()
    rows = sum(line.startswith(base + ".2.1.1.") for line in lines)
    return answer.out, Cost(rows, len(lines), ran, seconds)


def _planted(walk, base):
    """(what, the walk with that fault planted) for a walk of base that passed."""
    lines = walk.splitlines()
    at = {arcs: next(i for i, line in enumerate(lines) if line.startswith((base + arcs).encode()))
          for arcs in (".2.1.1.", ".2.1.2.", ".2.1.3.")}
    pid, name, cpu = at[".2.1.1."], at[".2.1.2."], at[".2.1.3."]
    spent, _, seconds = lines[cpu].rpartition(b" ")
    # (what, the first line replaced, how many, the lines in their place)
    edits = (
        ("a row left out of the name column", name, 1, []),
        ("the pid column's first two rows swapped", pid, 2, [lines[pid + 1], lines[pid]]),
        ("a name one byte longer", name, 1, [lines[name] + b" 78"]),
        ("a CPU time a second more", cpu, 1, [spent + b" %d" % (int(seconds) + 1)]),
        ("the CPU-total row's last column left out", len(lines) - 1, 1, []),
    )
    return [(what, b"\n".join(lines[:i] + new + lines[i + n :])) for what, i, n, new in edits]


def check_walk_check_fails(lane, agent, walk, base=BASE, entity=WANT_ENTITY):
    """Faults planted in a walk that passed, and in what the agent's host shows, each found by
    walk_problems: a check that cannot fail proves nothing."""
    ps, meminfo = agent.ps(), agent.meminfo()
    if walk_problems(walk, ps, ps, meminfo, meminfo, agent.page_size, base, entity)[0]:
        return  # the walk itself failed, and said so
    extra = ps + b"\n99999 kv-planted 00:00:00 10:00\n"
    cases = [(what, planted, ps, meminfo) for what, planted in _planted(walk, base)]
    cases.append(("a process ps listed both times and the walk left out", walk, extra, meminfo))
    # Whether the host's /proc/meminfo has a memory figure depends on its memory: the walk has the
    # gauge or not, and the planted /proc/meminfo says the other.
    if re.search(re.escape(base).encode() + rb"\.1\.2\.0 = ", walk):
        cases.append(("a memory-used gauge for a /proc/meminfo without figure", walk, ps, b""))
    else:
        figure = b"MemTotal: 1024 kB\n" + b"Field: 0 kB\n" * 7
        cases.append(("no memory-used gauge for a /proc/meminfo with a figure", walk, ps, figure))
    for what, planted, listing, memory in cases:
        problems, _ = walk_problems(planted, listing, listing, memory, memory, agent.page_size, base, entity)
        lane.check("the walk check finds %s" % what, problems)


def check_empty_name(lane, walk, pid, base=BASE):
    """The process with an empty name: a row with an empty comm, which net-snmp prints as "" without a type."""
    prefix = "%s.2.1.2.%d " % (base, pid)
    served = [line for line in walk.decode(errors="replace").splitlines() if line.startswith(prefix)]
    lane.check("the process with an empty name", served == [prefix + '= ""'], "\n".join(served) or "missing")


def check_snapshot_kept(lane, agent, base=BASE):
    """A walk while the thread pauses (vantelCacheRefresh far above the lane's time): no listing of the table."""
    answer, ran, seconds = timed(agent, lambda: agent.snmp.walk(base))
    lane.check("the second walk", answer.ok, answer.text())
    lane.check("a walk from the kept snapshot ran %d listings of the table" % ran, ran == 0)
    print("   the same walk from the kept snapshot: %d listings of the table, %.3f s" % (ran, seconds), flush=True)


# ---- The snapshot thread. ----


def table_answers(agent, base=BASE):
    """Whether the table answers a GETNEXT of its first column with a row (genError before the first snapshot)."""
    answer = agent.snmp.run("snmpgetnext", base + ".2.1.1")
    return answer.ok and any(line.startswith(base + ".2.1.1.") for line in answer.lines())


def wait_until(lane, what, ready, limit, pause=0.1):
    """Seconds until ready() holds; the lane ends after limit seconds (a sanity bound, not a measure)."""
    started = time.monotonic()
    while not ready():
        if time.monotonic() - started > limit:
            lane.die("%s: not within %d s" % (what, limit))
        time.sleep(pause)
    return time.monotonic() - started


def first_snapshot(lane, agent, rows, base=BASE):
    """Waits for the thread's first snapshot; returns (seconds, the table's listings it cost, seconds per
    listing). The wait is bounded by a minute plus ten times what rows + 2 listings of a slow card cost."""
    before = agent.listings()
    seconds = wait_until(lane, "the first snapshot of %d rows" % rows, lambda: table_answers(agent, base),
                         60 + 10 * (rows + 2) * 0.3)
    ran = agent.listings() - before
    return seconds, ran, seconds / max(ran, 1)


def request_bound(listing):
    """The longest a request, or a reload's or a stop's wait, may take: a few listings and snmpd's own work,
    generous enough for a loaded machine, and far below a snapshot of a large table."""
    return 2.0 + 5 * listing


def walk_with_managers(lane, agent, count, name, check_rows, bound, base=BASE):
    """count managers walking the subtree at once, snmpwalk and snmpbulkwalk in turn, every request timed;
    each walk's output goes to check_rows(output, what). Returns (the longest request, the requests)."""
    tools = [("snmpwalk", "snmpbulkwalk")[n % 2] for n in range(count)]
    results = [None] * count

    def manager(n):
        results[n] = agent.snmp.timed_walk(tools[n], base)

    managers = [threading.Thread(target=manager, args=(n,)) for n in range(count)]
    for thread in managers:
        thread.start()
    for thread in managers:
        thread.join()
    longest, requests = 0.0, 0
    for n, (answer, times) in enumerate(results):
        what = "%s, manager %d of %d (%s)" % (tools[n], n + 1, count, name)
        if lane.check(what + " ended cleanly", answer.ok, answer.text()):
            check_rows(answer.out, what)
        longest, requests = max([longest] + times), requests + len(times)
    lane.check("the longest of %d requests with %d managers (%s): %.3f s, under %.3f s"
               % (requests, count, name, longest, bound), longest < bound)
    print("   %d manager(s) at once (%s): %d requests, the longest %.4f s" % (count, name, requests, longest),
          flush=True)
    return longest, requests


def real_rows_check(lane, agent, base=BASE):
    """check_rows for walk_with_managers against the agent's ps before and after the walks."""
    before, meminfo = agent.ps(), agent.meminfo()

    def check(walk, what):
        problems, _ = walk_problems(walk, before, agent.ps(), meminfo, agent.meminfo(), agent.page_size, base)
        for problem in problems:
            lane.fail("%s: %s" % (what, problem))

    return check


def check_managers(lane, agent, name, listing, base=BASE):
    """One manager, then four at once: the longest request of each (a figure); every walk's rows checked."""
    check = real_rows_check(lane, agent, base)
    return [walk_with_managers(lane, agent, count, name, check, request_bound(listing), base)[0] for count in (1, 4)]


def check_default_manager(lane, agent, seconds, base=BASE):
    """A manager with net-snmp's default timeout and retries (1 s, 5 tries) walking the subtree again and
    again for seconds, so that its walks meet every moment of the thread's cycle: every walk whole."""
    manager = Snmp(agent.snmp.address, agent.snmp.mib_path, timeout=1, retries=5)
    check = real_rows_check(lane, agent, base)
    started, walks, longest = time.monotonic(), 0, 0.0
    while time.monotonic() - started < seconds:
        walks += 1
        answer, times = manager.timed_walk("snmpwalk", base)
        if lane.check("walk %d with the default timeout (1 s, 5 tries)" % walks, answer.ok, answer.text()):
            check(answer.out, "walk %d with the default timeout" % walks)
        longest = max([longest] + times)
    print("   %d walks with the default timeout (1 s, 5 tries) over %.0f s: the longest request %.3f s"
          % (walks, seconds, longest), flush=True)


def during_snapshot(lane, agent, limit):
    """Returns once the thread lists the table (its listings grow), so that what follows meets a snapshot."""
    before = agent.listings()
    wait_until(lane, "the thread listing the table", lambda: agent.listings() > before, limit, pause=0.02)


def check_reload_and_stop(lane, agent, listing, name, base=BASE):
    """SIGHUP during a snapshot: the next answer (a gauge) within request_bound, from the same snmpd, which
    logs its restart; SIGTERM during the snapshot the reload starts: snmpd ends within the same bound with
    status 0. Returns (seconds to the answer after SIGHUP, seconds to the exit after SIGTERM)."""
    bound = request_bound(listing)
    pid = agent.pid
    during_snapshot(lane, agent, 60)
    started = time.monotonic()
    agent.signal("HUP")
    answer = agent.snmp.get(base + ".1.1.0")
    answered = time.monotonic() - started
    lane.check("the CPU gauge after SIGHUP (%s)" % name, _answered(answer, base + ".1.1.0 = Gauge32: "), answer.text())
    lane.check("SIGHUP during a snapshot (%s): the next answer after %.3f s, under %.3f s" % (name, answered, bound),
               answered < bound)
    wait_until(lane, "snmpd's log saying it restarted", lambda: b"restarted" in agent.log(), 30)
    lane.check("the same snmpd after SIGHUP", agent.alive() and agent.pid == pid)
    during_snapshot(lane, agent, 60)
    started = time.monotonic()
    status = agent.stop()
    stopped = time.monotonic() - started
    lane.check("snmpd ended by SIGTERM during a snapshot with status 0 (%s)" % status, status == 0)
    lane.check("SIGTERM during a snapshot (%s): the exit after %.3f s, under %.3f s" % (name, stopped, bound),
               stopped < bound)
    print("   during a snapshot (%s): SIGHUP to the next answer %.3f s, SIGTERM to the exit %.3f s (one listing"
          " %.4f s)" % (name, answered, stopped, listing), flush=True)
    return answered, stopped


def _cpu_samples(agent, count, pause, base=BASE):
    samples = []
    for _ in range(count):
        answer = agent.snmp.get(base + ".1.1.0")
        samples += [line.rpartition(" ")[2] for line in answer.lines() if line.startswith(base + ".1.1.0 = ")]
        time.sleep(pause)
    return samples


def check_clock_steps(lane, agent, refresh, base=BASE):
    """The wall clock stepped an hour back, then an hour past where it was, while managers walk. After each
    step, in 7.5 s, the gauge sampler goes on at its pace: the CPU gauge changes after its first sample
    (unless every sample reads 0 or 10000, a machine wholly idle or busy) and it takes one to three %MEM
    sums, one each 5 s or so; and the table is listed at its pace, more than the one snapshot in flight at the
    step but no faster than a snapshot each refresh seconds. Neither thread freezes nor hurries, and
    every walk passes. The clock is stepped back where it was at the end.
    refresh: the agent's vantelCacheRefresh, well below 3 s."""
    walks, going = [], [True]
    rows = len(ps_rows(agent.ps()))

    def walker():
        while going[0]:
            walks.append(agent.snmp.walk(base))

    thread = threading.Thread(target=walker)
    thread.start()
    try:
        for step in (-3600, 7200):
            agent.step_clock(step)
            (before, runs), started = agent.listing_counts(), time.monotonic()
            samples = _cpu_samples(agent, 5, 1.5, base)
            (after, runs_after), seconds = agent.listing_counts(), time.monotonic() - started
            ran = after - before
            sums = runs_after - runs - ran
            most = (seconds / refresh + 2) * (rows + 2)
            what = "the wall clock stepped %+d s" % step
            lane.check("%s: the CPU gauge changes (%s)" % (what, ", ".join(samples)),
                       len(set(samples[1:])) > 1 or set(samples[1:]) <= {"0", "10000"})
            lane.check("%s: %d %%MEM sums in %.1f s, one to three" % (what, sums, seconds), 1 <= sums <= 3)
            lane.check("%s: %d listings of the table in %.1f s, more than %d, at most %d" % (
                what, ran, seconds, rows + 2, most), rows + 2 < ran <= most)
            print("   %s: CPU gauge %s, %d %%MEM sums and %d listings of the table in %.1f s"
                  % (what, ", ".join(samples), sums, ran, seconds), flush=True)
    finally:
        going[0] = False
        thread.join()
        agent.step_clock(-3600)
    failed = [walk.text() for walk in walks if not walk.ok]
    lane.check("%d walks while the clock stepped" % len(walks), walks and not failed, "\n".join(failed[:2]))


def wait_for_table_error(lane, agent, what, limit, base=BASE):
    wait_until(lane, what, lambda: "genError" in agent.snmp.get(base + ".2.1.2.1").text(), limit, pause=0.2)


def check_failed_snapshot(lane, agent, fault, what, limit, base=BASE):
    """A snapshot that fails (fault: the shell line before each listing): genError for a row and for the table,
    no row of it served; once ps works again, the rows."""
    agent.listing_fault(fault)
    wait_for_table_error(lane, agent, "genError once %s" % what, limit, base)
    table = agent.snmp.walk(base + ".2")
    lane.check("walk of the table after %s: genError" % what, "genError" in table.text(), table.text())
    partial = [line for line in table.lines() if line.startswith(base + ".2.1.")]
    lane.check("no partial table served after %s" % what, not partial, "\n".join(partial[:3]))
    agent.listing_fault(None)
    wait_until(lane, "the table again once ps works", lambda: table_answers(agent, base), limit)
    row = agent.snmp.get(base + ".2.1.2.1")
    served = any(re.match(re.escape(base) + r"\.2\.1\.2\.1 = [A-Za-z-]*STRING: ", line) for line in row.lines())
    lane.check("GET of a row once ps works again serves the row", served, row.text())
    print("   %s: genError and no partial rows; once ps works, the rows" % what, flush=True)


def check_failing_snapshots(lane, agent, limit, base=BASE):
    """The eleventh listing from now failing (exit status 1, no output), then every listing printing its
    header and eight rows and dying by SIGKILL: a listing the library cannot tell from the table's end."""
    check_failed_snapshot(lane, agent, '[ "$runs" -le %d ] || exit 1' % (agent.listing_runs() + 10),
                          "the eleventh listing failing", limit, base)
    check_failed_snapshot(lane, agent, '"%s" "$@" | head -n 9; kill -s KILL $$' % agent.real_ps,
                          "every listing killed after eight rows", limit, base)


def stable_resources(agent, readings=4, pause=0.3):
    """The agent's resources that every one of a few readings, pause seconds apart, shows: a listing in
    flight (its pipe, its ps as a child) is another pipe and another child each time and drops out, what
    leaks stays."""
    taken = []
    for n in range(readings):
        time.sleep(pause if n else 0)
        taken.append(agent.resources())
    return [line for line in taken[0] if all(line in other for other in taken[1:])]


def check_steady_resources(lane, agent, snapshots, rows, base=BASE):
    """The agent's descriptors, threads and children the same before and after the thread took snapshots
    snapshots more, walks of the pid column beside them, and no zombie."""
    column = base + ".2.1.1"
    before = stable_resources(agent)
    start = agent.listings()
    walks = []
    started = time.monotonic()
    while agent.listings() - start < snapshots * (rows + 2) and time.monotonic() - started < 300:
        walks.append(agent.snmp.walk(column))
    ran, seconds = agent.listings() - start, time.monotonic() - started
    failed = [walk.text() for walk in walks if not walk.ok]
    lane.check("%d walks of the pid column beside the snapshots" % len(walks), not failed, "\n".join(failed[:2]))
    lane.check("%d snapshots of %d rows: %d listings" % (snapshots, rows, ran), ran >= snapshots * (rows + 2))
    after = stable_resources(agent)
    print("   %d walks of the pid column beside %d listings (%.1f s): descriptors %d -> %d, threads %s -> %s,"
          " children %d -> %d" % (len(walks), ran, seconds, _count(before, "fd"), _count(after, "fd"),
                                  _threads(before), _threads(after), _count(before, "child"), _count(after, "child")),
          flush=True)
    lane.expect("descriptors, threads and children around %d snapshots" % snapshots, before, after)
    zombies = [line for line in after if line.startswith("child ") and line.endswith(" state Z")]
    lane.check("no zombie child", not zombies, "\n".join(zombies))


def check_first_requests(lane, agent, bound, table_error=True, base=BASE, entity=WANT_ENTITY):
    """Right after snmpd starts, before the thread's first snapshot: the gauges, the CPU-total row and
    snmpd's own objects answer at once; the table answers at once too, with genError (table_error: the
    first snapshot cannot be over yet), not once it is listed. Returns the slowest request's seconds."""
    slowest = 0.0
    for oids, want in (((base + ".1.1.0", base + ".1.3.0", base + ".3.1.2.1", ".1.3.6.1.2.1.1.3.0"), None),
                       ((base + ".2.1.2.1",), "genError" if table_error else "")):
        started = time.monotonic()
        answer = agent.snmp.get(*oids)
        took = time.monotonic() - started
        slowest = max(slowest, took)
        if want is None:
            lane.check("the first GET of the gauges, the CPU-total row and sysUpTime", answer.ok
                       and "%s.3.1.2.1 = Gauge32: %d" % (base, entity) in answer.lines(), answer.text())
        else:
            lane.check("the first GET of a row before the first snapshot: genError", want in answer.text(),
                       answer.text())
        lane.check("the first GET of %s took %.3f s, under %.3f s" % (" ".join(oids), took, bound), took < bound)
    return slowest


def check_table_by_name(lane, agent):
    table = agent.snmp.by_name("snmptable", "-Cf", ",", "VANTEL-SNMP-MIB::vantelProcessTable")
    lines = table.lines()
    lane.check("snmptable", table.ok, table.text())
    header = "vantelProcessPid,vantelProcessName,vantelProcessTime,vantelProcessStart"
    lane.check("snmptable's columns", header in lines, "\n".join(lines[:5]))
    rows = sum(bool(re.match(r"[0-9]+,", line)) for line in lines)
    lane.check("snmptable printed rows", rows > 0)
    return rows


def check_walk_by_name(lane, agent, figure=True, entity=WANT_ENTITY):
    """The subtree by name: the gauges with their units, a row, the CPU-total row; without a memory
    figure, no vantelMemoryUsed and the rest past it."""
    named = agent.snmp.by_name("snmpwalk", "VANTEL-SNMP-MIB::vantelObjects")
    without = "" if figure else " without a memory figure"
    lane.check("snmpwalk by name" + without, named.ok, named.text())
    lines = named.lines()
    objects = [r"vantelCpuBusy\.0 = ", r"vantelProcessMemory\.0 = ",
               r"vantelCpuTotalPhysicalIndex\.1 = Gauge32: %d$" % entity]
    if figure:
        objects[:2] = [o + r"Gauge32: [0-9]* hundredths of a percent$" for o in objects[:2]]
        objects.append(r"vantelProcessName\.1 = STRING: ")
    else:
        served = [line for line in lines if line.startswith("VANTEL-SNMP-MIB::vantelMemoryUsed")]
        lane.check("snmpwalk by name without a memory figure left out vantelMemoryUsed", not served, "\n".join(served))
    for pattern in objects:
        found = any(re.match("VANTEL-SNMP-MIB::" + pattern, line) for line in lines)
        lane.check("snmpwalk by name%s has %s" % (without, pattern), found)
    return len(lines)


def check_listing_costs(lane, snapshot, per_object):
    """A snapshot costs one listing per row and one to find the end, and the %MEM gauge one more: a
    few more than the rows, far fewer than the objects; one lookup per object costs a listing each."""
    if snapshot.seconds > 0 and snapshot.listings > 0:
        print("   one lookup per object against the snapshot: %.3f times the time, %.3f times the listings"
              % (per_object.seconds / snapshot.seconds, per_object.listings / snapshot.listings), flush=True)
    lane.check("the walk from a snapshot: %s, at most 5 listings more than rows" % snapshot,
               snapshot.listings <= snapshot.rows + 5)
    lane.check("the walk from a snapshot: %s, listings under a third of the objects" % snapshot,
               snapshot.listings * 3 < snapshot.objects)
    lane.check("the walk with one lookup per object: %s, at most 5 listings fewer than objects" % per_object,
               per_object.listings >= per_object.objects - 5)


def _answered(answer, prefix):
    return answer.ok and any(line.startswith(prefix) for line in answer.lines())


def check_cpu_during_walk(lane, agent, base=BASE):
    """Each listing of a walk of the pid column waits a tenth of a second first, so the walk lasts
    (rows + 1) tenths or more on any machine, and the GET goes out once its first listing began."""
    agent.listing_fault("sleep 0.1")
    before = agent.listings()
    walker = agent.snmp.start_walk(base + ".2.1.1")
    try:
        while agent.listings() == before and walker.poll() is None:
            time.sleep(0.01)
        started = time.monotonic()
        answer = agent.snmp.get(base + ".1.1.0")
        took = time.monotonic() - started
        lane.check("the walk ran on until the CPU gauge answered", walker.poll() is None)
        lane.check("the walk beside the CPU gauge", walker.wait() == 0)
    finally:
        walker.kill()  # only a walk the lane left early still runs
        walker.wait()
    agent.listing_fault(None)
    lane.check("the CPU gauge during a walk", _answered(answer, base + ".1.1.0 = Gauge32: "), answer.text())
    lane.check("the CPU gauge took %d ms during a walk" % (took * 1000), took < 1.0)
    print("   CPU gauge during a walk: %d ms" % (took * 1000), flush=True)


def _count(lines, word):
    return sum(line.startswith(word + " ") for line in lines)


def _threads(lines):
    return next((line.split()[-1] for line in lines if line.startswith("Threads:")), "?")


def check_no_memory_figure(lane, agent, base=BASE):
    """With a /proc/meminfo without a memory-used figure: noSuchInstance for that gauge."""
    answer = agent.snmp.get(base + ".1.2.0")
    served = [line for line in answer.text().splitlines() if line.startswith(base + ".1.2.0 = No Such Instance")]
    lane.check("GET of the memory-used gauge without figure: noSuchInstance", served, answer.text())


def check_without_ps(lane, agent, base=BASE, entity=WANT_ENTITY):
    """With no ps to run: genError for the %MEM gauge, a row and the table; the rest answers."""
    for oid in (base + ".1.3.0", base + ".2.1.2.1"):
        answer = agent.snmp.get(oid)
        lane.check("GET %s without ps: genError" % oid, "genError" in answer.text(), answer.text())
    table = agent.snmp.walk(base + ".2")
    lane.check("walk of the table without ps: genError", "genError" in table.text(), table.text())
    rest = agent.snmp.get(base + ".1.1.0", base + ".1.2.0", base + ".3.1.2.1")
    lane.check("the other objects without ps", rest.ok, rest.text())
    lane.check("the CPU-total row without ps", "%s.3.1.2.1 = Gauge32: %d" % (base, entity) in rest.lines(), rest.text())


# ---- The host's snmpd. ----


class Listings:
    """snmpd's ps: the one stand-in ps (tests/support/stand-in-ps) alone in a directory first on
    snmpd's PATH, running the real ps named in its exec file and counting its runs, one line each,
    in its arguments file. A fault (a slow or failing listing) is its body file in place of exec
    for a while: a shell line, then the real ps; the stand-in counts on."""

    def __init__(self, work, source_dir):
        self.dir = os.path.join(work, "counting")
        os.mkdir(self.dir)
        os.symlink(os.path.join(source_dir, "tests", "support", "stand-in-ps"), os.path.join(self.dir, "ps"))
        self.real_ps = shutil.which("ps")
        self._write("exec", self.real_ps + "\n")

    def _write(self, name, text):
        """The file replaced whole, so that a listing reads the old one or the new."""
        draft = self.dir + "-" + name
        with open(draft, "w") as out:
            out.write(text)
        os.replace(draft, os.path.join(self.dir, name))

    def runs(self):
        """Every run so far, the %MEM listings too (what $runs counts in a fault)."""
        return _read(os.path.join(self.dir, "arguments"), "rb").count(b"\n")

    def count(self):
        """The listings of the table so far."""
        return self.counts()[0]

    def counts(self):
        """(the listings of the table, every run) from one reading."""
        lines = _read(os.path.join(self.dir, "arguments"), "rb").splitlines()
        return sum(b"%mem" not in line for line in lines), len(lines)

    def fault(self, shell_line):
        """exec wins over body: the new one is written before the old one goes."""
        if shell_line is None:
            self._write("exec", self.real_ps + "\n")
            os.remove(os.path.join(self.dir, "body"))
            return
        arguments = os.path.join(self.dir, "arguments")
        self._write("body", 'runs=$(wc -l <"%s")\n%s\nexec "%s" "$@"\n' % (arguments, shell_line, self.real_ps))
        os.remove(os.path.join(self.dir, "exec"))


def namespaces():
    """((isolate, enter), None): the commands that start a program as the first process of new pid and
    mount namespaces (as root, else inside a user namespace) and that enter an agent's; or (None, why
    not), each try's command and what it said. The new mount namespace keeps the propagation it
    copied (making / private fails where / is no mount point, as in a plain chroot); the lane makes
    /proc private in it before it mounts the namespace's own /proc there (namespace_init). nsenter
    takes the agent's root and working directory too: entering a mount namespace resets them, and a
    ps in a chroot would read the host's /proc."""
    tried = []
    for user in ([], ["--user", "--map-root-user"]):
        isolate = ["unshare"] + user + ["--pid", "--fork", "--mount", "--propagation", "unchanged", "--kill-child"]
        probe = isolate + [sys.executable, os.path.abspath(__file__), "--namespace-probe"]
        done = subprocess.run(probe, stdin=subprocess.DEVNULL, capture_output=True, check=False)
        if done.returncode == 0:
            enter = ["nsenter"] + (["--user", "--preserve-credentials"] if user else [])
            return (isolate, enter + ["--pid", "--mount", "--root", "--wd"]), None
        said = (done.stdout + done.stderr).decode(errors="replace").strip().splitlines()
        tried.append("%s: exit status %d%s" % (" ".join(isolate), done.returncode, (": " + said[-1]) if said else ""))
    return None, "; ".join(tried)


def own_proc():
    """In the new namespaces: /proc made private (so nothing mounted on it reaches the namespace this
    one copied), then this pid namespace's own /proc mounted there."""
    for argv in (["mount", "--make-rprivate", "/proc"], ["mount", "-t", "proc", "proc", "/proc"]):
        done = subprocess.run(argv, capture_output=True, check=False)
        if done.returncode != 0:
            sys.exit("%s: exit status %d: %s" % (" ".join(argv), done.returncode, done.stderr.decode().strip()))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _read(path, mode="r"):
    try:
        with open(path, mode) as source:
            return source.read()
    except OSError:
        return "" if mode == "r" else b""


def _signal(pid, number):
    try:
        os.kill(pid, number)
    except ProcessLookupError:
        pass


def _exists(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class HostAgent:
    """An snmpd on this host: each start the first process of pid and mount namespaces of its own,
    beside the named processes (NAMES), its listings through the stand-in ps (Listings) unless
    started with another PATH; stopped by its pid however the lane ends."""

    SNMPD = "/usr/sbin/snmpd"

    def __init__(self, lane, work, namespace, listings, mib_path):
        self.lane, self.work, self._listings, self.mib_path = lane, work, listings, mib_path
        self.isolate, self.enter = namespace
        self.page_size = os.sysconf("SC_PAGE_SIZE")
        self.real_ps = listings.real_ps
        self.runner = self.pid = self.port = self.snmp = self.name = None
        self.clock_offset, self.offset_file = 0, self.path("clock-offset")
        self.named = {}
        lane.on_exit(self.stop)

    def path(self, name):
        return os.path.join(self.work, name)

    def listings(self):
        return self._listings.count()

    def listing_runs(self):
        return self._listings.runs()

    def listing_counts(self):
        return self._listings.counts()

    def listing_fault(self, shell_line):
        self._listings.fault(shell_line)

    def signal(self, name):
        _signal(self.pid, getattr(signal, "SIG" + name))

    def log(self):
        return _read(self.path(self.name + ".log"), "rb")

    def step_clock(self, seconds):
        """Steps the wall clock snmpd sees through the clock shim (start(..., shim=...))."""
        self.clock_offset += seconds
        with open(self.offset_file, "w") as out:
            out.write("%d\n" % self.clock_offset)

    def start(self, name, config, path=None, meminfo="", launcher=(), shim=None):
        """snmpd NAME with CONFIG.conf on a free port, logging to NAME.log, its standard output (the
        library's diagnostics) in NAME.out; MEMINFO is mounted over its /proc/meminfo; launcher runs
        it (memcheck). Another program can take the free port before snmpd binds it: only that
        failure starts snmpd again, on another port."""
        self.name = name
        env = dict(os.environ)
        if shim:
            self.clock_offset = 0
            self.step_clock(0)
            env.update(LD_PRELOAD=shim, KV_CLOCK_OFFSET_FILE=self.offset_file)
        for attempt in (1, 2, 3):
            started = time.monotonic()
            self._launch(name, config, path or self._listings.dir + ":" + os.environ["PATH"], meminfo, launcher, env)
            why = self._started(name, started, limit=600 if launcher else 60)
            if why is None:
                self._check_namespace(name, launched=bool(launcher))
                return
            if attempt < 3 and b"Error opening specified endpoint" in _read(self.path(name + ".log"), "rb"):
                self.stop()
                continue
            self.lane.die("snmpd (%s, attempt %d, port %d) %s" % (name, attempt, self.port, why),
                          "its log:\n%s\nits output:\n%s" % (_read(self.path(name + ".log")),
                                                              _read(self.path(name + ".out"))))

    def _launch(self, name, config, path, meminfo, launcher, env):
        self.port = free_port()
        self.snmp = Snmp("127.0.0.1:%d" % self.port, self.mib_path)
        init = [sys.executable, os.path.abspath(__file__), "--namespace-init", meminfo, self.path(name + ".named"),
                path]
        snmpd = [self.SNMPD, "-f", "-C", "-c", self.path(config + ".conf"), "-I", "-smux",
                 "-Lf", self.path(name + ".log"), "udp:127.0.0.1:%d" % self.port]
        with open(self.path(name + ".out"), "wb") as out:
            self.runner = subprocess.Popen(self.isolate + init + list(launcher) + snmpd, env=env,
                                           stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)

    def _started(self, name, started, limit):
        """None once snmpd serves the module, else why not. snmpd logs its version line once it has
        read its configuration (the module loaded) and opened its port, right before it answers
        requests: the wait is for that line, then a GET of the CPU-total row with the tools' usual
        timeout. limit is a sanity bound for a start that hangs, never what a start is measured by."""
        if not (self._find_pid(limit) and self._listening(self.path(name + ".log"), limit)):
            return "did not start listening within %d s" % limit
        ready = self.snmp.get(BASE + ".3.1.2.1")
        if "%s.3.1.2.1 = Gauge32: %d" % (BASE, WANT_ENTITY) not in ready.lines():
            return "listens, but the module answered: " + ready.text()
        print("== snmpd %d (%s) answers on 127.0.0.1:%d, %.3f s after its launch"
              % (self.pid, name, self.port, time.monotonic() - started), flush=True)
        return None

    def _check_namespace(self, name, launched):
        """snmpd is the first process of its namespace, beside the named processes and nothing else
        (but the ps that lists them); under a launcher, pid 1 carries the launcher's name."""
        self.named = {}
        for line in _read(self.path(name + ".named")).splitlines():
            pid, _, process = line.partition("\t")
            self.named[process] = int(pid)
        listed = {pid: row[0] for pid, row in ps_rows(self.ps()).items() if row[0] not in TRANSIENT or pid == 1}
        want = {pid: process.encode() for process, pid in self.named.items()}
        want[1] = listed.get(1, b"(none)") if launched else b"snmpd"
        table = lambda rows: ["%d %r" % row for row in sorted(rows.items())]
        self.lane.expect("snmpd (%s) first in its pid namespace, beside the named processes" % name,
                         table(want), table(listed))

    def _find_pid(self, limit):
        """The runner's one child, the namespace's first process, which becomes snmpd (the same pid)."""
        children = "/proc/%d/task/%d/children" % (self.runner.pid, self.runner.pid)
        deadline = time.monotonic() + limit
        while self.runner.poll() is None and time.monotonic() < deadline:
            found = _read(children).split()
            if found:
                self.pid = int(found[0])
                return True
            time.sleep(0.05)
        return False

    def _listening(self, log, limit):
        deadline = time.monotonic() + limit
        while self.alive() and time.monotonic() < deadline:
            if re.search(rb"^NET-SNMP version ", _read(log, "rb"), re.M):
                return True
            time.sleep(0.1)
        return False

    def alive(self):
        return self.runner is not None and self.runner.poll() is None and _exists(self.pid)

    def stop(self):
        """snmpd is its namespace's first process: when it ends, the kernel ends the rest of the
        namespace, and unshare (the runner) exits with it."""
        if self.runner is None:
            return None
        target = self.pid or self.runner.pid
        _signal(target, signal.SIGTERM)
        try:
            self.runner.wait(timeout=30)
        except subprocess.TimeoutExpired:
            _signal(target, signal.SIGKILL)
            self.runner.kill()
            self.runner.wait()
        status, self.runner, self.pid = self.runner.returncode, None, None
        return status

    def inside(self, *argv):
        """What argv prints run in the agent's pid and mount namespaces."""
        done = subprocess.run(self.enter + ["--target", str(self.pid)] + list(argv), capture_output=True, check=False)
        if done.returncode != 0:
            self.lane.die("%s in snmpd's namespaces (exit status %d)" % (" ".join(argv), done.returncode),
                          done.stderr.decode(errors="replace"))
        return done.stdout

    def ps(self):
        return self.inside(*PS_LISTING)

    def meminfo(self):
        return self.inside("cat", "/proc/meminfo")

    def resources(self):
        """Its descriptors (what each one is), its thread count and its children with their states."""
        proc = "/proc/%d" % self.pid
        lines = []
        for fd in sorted(os.listdir(proc + "/fd"), key=int):
            try:
                lines.append("fd %s %s" % (fd, os.readlink("%s/fd/%s" % (proc, fd))))
            except OSError:
                lines.append("fd %s gone" % fd)
        lines += [line for line in _read(proc + "/status").splitlines() if line.startswith("Threads:")]
        for task in sorted(os.listdir(proc + "/task")):
            for child in _read("%s/task/%s/children" % (proc, task)).split():
                stat = _read("/proc/%s/stat" % child)
                if stat:  # pid (comm) state ...: the state is the first field after the last ')'
                    lines.append("child %s state %s" % (child, stat.rpartition(") ")[2].split()[0]))
        return lines


# ---- The first process of each snmpd's namespace. ----


def _named_child(name, ready):
    ctypes.CDLL(None).prctl(15, name, 0, 0, 0)  # PR_SET_NAME
    null = os.open(os.devnull, os.O_RDWR)
    for fd in range(3):
        os.dup2(null, fd)
    os.write(ready, b".")
    os.close(ready)
    while True:
        signal.pause()


def start_named(list_path):
    """One process per name in NAMES, each waiting until its pid namespace ends; list_path gets a
    "pid<TAB>name" line for each once all of them carry their names."""
    lines = []
    for name in NAMES:
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(read_end)
                _named_child(name, write_end)
            finally:
                os._exit(1)  # never back into the parent's loop
        os.close(write_end)
        if os.read(read_end, 1) != b".":
            sys.exit("process %r did not start" % name)
        os.close(read_end)
        lines.append("%d\t%s\n" % (pid, name.decode()))
    with open(list_path, "w") as out:
        out.writelines(lines)


def namespace_init(meminfo, list_path, path, command):
    """Mounts meminfo (a file, or empty) over this namespace's /proc/meminfo, starts the named
    processes and becomes command (an absolute path first) with PATH set to path; the named
    processes stay its children."""
    own_proc()
    if meminfo:
        subprocess.run(["mount", "--bind", meminfo, "/proc/meminfo"], check=True)
    start_named(list_path)
    # Python ignores SIGPIPE; the agent gets the disposition a shell would hand it.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    os.execve(command[0], command, dict(os.environ, PATH=path))


# ---- The lane. ----

TOOLS = ["snmpwalk", "snmpget", "snmptable", "net-snmp-config", "smilint", "valgrind", "ps", "pgrep",
         "make", "cc", "unshare", "nsenter", "mount"]


def check_tools(lane):
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    missing += [] if os.access(HostAgent.SNMPD, os.X_OK) else [HostAgent.SNMPD]
    if missing:
        lane.die("%s not found (scripts/setup test installs snmpd, snmp, libsnmp-dev, smitools, valgrind; procps,"
                 " util-linux and mount bring ps, pgrep, unshare, nsenter and mount)" % ", ".join(missing))


def check_mib(lane, mib_path):
    """The agent serves each table's index as a readable column, which SMIv2 advises against: that one
    warning is expected, and nothing else."""
    print("== the example's MIB under smilint (level 6)", flush=True)
    argv = ["smilint", "-l", "6", "-s", "-i", "index-element-accessible", "VANTEL-SNMP-MIB"]
    done = subprocess.run(argv, env=dict(os.environ, SMIPATH=mib_path), capture_output=True, check=False)
    said = (done.stdout + done.stderr).decode(errors="replace")
    if lane.check("smilint -l 6 finds nothing", not said, said):
        print("   smilint -l 6: clean (index-element-accessible left out)", flush=True)


# The configurations: the module's defaults; snapshots kept far longer than the lane runs (a walk
# lists nothing); one lookup per object; a snapshot every second.
CONFIGS = {"default": "", "held": "vantelCacheTimeout 3600\nvantelCacheRefresh 600\n", "per-object": "vantelCacheTimeout 0\n",
           "reloads": "vantelCacheRefresh 1\n"}
# The stand-in listing of the large table: rows that no process in /proc contradicts (ids above any
# the lane's pid namespace hands out), printed by cat after a pause that makes a listing cost about
# what ps costs over a few hundred processes.
LARGE_ROWS, LARGE_FIRST_PID = 2000, 400001


def configure(work):
    for name, lines in CONFIGS.items():
        with open(os.path.join(work, name + ".conf"), "w") as out:
            out.write("rocommunity %s 127.0.0.1\ndontLogTCPWrappersConnects yes\n"
                      "dlmod vantel_snmp %s/vantel_snmp.so\n%s" % (COMMUNITY, work, lines))


def case_snapshot(lane, agent):
    before = agent.listings()
    agent.start("snapshot", "held")
    first_snapshot(lane, agent, len(NAMES) + 1)
    ran = agent.listings() - before
    walk, cost = measured_walk(lane, agent, "snapshot")
    cost.listings += ran
    check_empty_name(lane, walk, agent.named[""])
    check_walk_check_fails(lane, agent, walk)
    print("   walk from the thread's snapshot (its listings counted): %s" % cost, flush=True)
    check_snapshot_kept(lane, agent)
    rows = check_table_by_name(lane, agent)
    objects = check_walk_by_name(lane, agent)
    print("   snmptable and snmpwalk by name: %d rows, %d objects" % (rows, objects), flush=True)
    agent.stop()
    return cost


def case_default(lane, agent):
    """The module's defaults at the namespace's 15 rows: managers at once, SIGHUP and SIGTERM during a
    snapshot."""
    agent.start("default", "default")
    seconds, ran, listing = first_snapshot(lane, agent, len(NAMES) + 1)
    print("   the first snapshot: %d listings in %.3f s" % (ran, seconds), flush=True)
    check_managers(lane, agent, "%d rows" % (len(NAMES) + 1), listing)
    check_reload_and_stop(lane, agent, listing, "%d rows" % (len(NAMES) + 1))


def case_per_object(lane, agent, snapshot):
    agent.start("per-object", "per-object")
    _, cost = measured_walk(lane, agent, "per-object")
    print("   walk with one lookup per object: %s" % cost, flush=True)
    check_listing_costs(lane, snapshot, cost)
    check_cpu_during_walk(lane, agent)
    agent.stop()


def case_reloads(lane, agent, snapshots=5, **start):
    """A snapshot every second: resources steady around snapshots, the wall clock stepped (on the host through
    the clock shim, start's shim=), snapshots that fail."""
    agent.start("reloads", "reloads", **start)
    rows = len(NAMES) + 1
    seconds, _, _ = first_snapshot(lane, agent, rows)
    check_steady_resources(lane, agent, snapshots, rows)
    check_clock_steps(lane, agent, 1)
    check_failing_snapshots(lane, agent, 60 + 10 * seconds)
    agent.stop()


def large_listing(dir_path):
    """The large table's stand-in listing in the counting directory; returns the listing_fault line."""
    rows = "".join("%7d kv-row-%d 00:00:00 10:00\n" % (LARGE_FIRST_PID + n, n) for n in range(LARGE_ROWS))
    with open(os.path.join(dir_path, "table"), "w") as out:
        out.write("    PID COMMAND             TIME START\n" + rows)
    with open(os.path.join(dir_path, "mem"), "w") as out:
        out.write("%MEM\n" + " 0.1\n" * LARGE_ROWS)
    return 'sleep 0.01; case "$*" in *%%mem*) exec cat "%s/mem" ;; esac; exec cat "%s/table"' % (dir_path, dir_path)


def large_rows_check(lane, base=BASE):
    want = [(LARGE_FIRST_PID + n, b"kv-row-%d" % n) for n in range(LARGE_ROWS)]

    def check(walk, what):
        try:
            columns, scalars, last = parse_walk(walk, base)
        except (ValueError, IndexError, KeyError) as error:
            lane.fail("%s: a line it cannot read (%r)" % (what, error))
            return
        pids = [(pid, pid) for pid, _ in want]
        lane.check("%s: the pid column is the listing's" % what, columns[1] == pids)
        lane.check("%s: the name column is the listing's" % what, columns[2] == want)
        lane.check("%s: ends at the CPU-total row" % what, last == base + ".3.1.2.1" and
                   scalars.get("3.1.2.1") == WANT_ENTITY, str(last))

    return check


def case_large_table(lane, agent):
    """2,000 rows from a stand-in listing, the module's defaults: the first requests during the first
    snapshot, one and four managers, SIGHUP and SIGTERM during a snapshot."""
    agent.listing_fault(large_listing(agent._listings.dir))
    before = agent.listings()
    agent.start("large", "default")
    first = check_first_requests(lane, agent, request_bound(0.1))
    seconds, _, listing = first_snapshot(lane, agent, LARGE_ROWS)
    ran = agent.listings() - before
    lane.check("the first snapshot of %d rows walked them all: %d listings" % (LARGE_ROWS, ran), ran > LARGE_ROWS)
    print("   %d rows: the first requests answered within %.3f s; the first snapshot %d listings in %.1f s"
          " (%.4f s a listing)" % (LARGE_ROWS, first, ran, seconds, listing), flush=True)
    bound = request_bound(listing)
    check = large_rows_check(lane)
    for count in (1, 4):
        walk_with_managers(lane, agent, count, "%d rows" % LARGE_ROWS, check, bound)
    check_reload_and_stop(lane, agent, listing, "%d rows" % LARGE_ROWS)
    agent.listing_fault(None)


def loss_records(report):
    """memcheck's records of definitely or indirectly lost blocks, each with its stack."""
    records, record = [], None
    for line in report.splitlines():
        if re.search(r"are (definitely|indirectly) lost", line):
            record = [line]
        elif record is not None and re.match(r"==\d+== *$", line):
            records.append("\n".join(record))
            record = None
        elif record is not None:
            record.append(line)
    return records


def case_memcheck(lane, agent):
    """snmpd unloads the module before it exits, so memcheck keeps its debug information to name the
    module's frames in a loss record. snmpd's own modules lose a few blocks at start; only records
    that pass through the module or the library count."""
    log = agent.path("valgrind.txt")
    memcheck = [shutil.which("valgrind"), "--leak-check=full", "--show-leak-kinds=definite,indirect",
                "--keep-debuginfo=yes", "--log-file=" + log]
    agent.start("memcheck", "reloads", launcher=memcheck)
    rows = len(NAMES) + 1
    first_snapshot(lane, agent, rows * 10)  # memcheck runs the module some ten times slower
    start = agent.listings()
    wait_until(lane, "three snapshots under memcheck", lambda: agent.listings() - start >= 3 * (rows + 2), 600)
    walks = [agent.snmp.walk(BASE + ".2.1.1") for _ in range(3)]
    for n, walk in enumerate(walks, 1):
        lane.check("walk %d of the pid column under memcheck" % n, walk.ok, walk.text())
    agent.stop()
    report = _read(log)
    lane.check("memcheck finished", "ERROR SUMMARY" in report, "\n".join(report.splitlines()[-5:]))
    lost = [record for record in loss_records(report) if re.search(r"vantel_snmp\.c|get_vok|libkestro_vantel", record)]
    lane.check("no memory lost through the module or the library", not lost, "\n\n".join(lost))
    by_snmpd = ", ".join(re.findall(r"definitely lost: (.*)", report))
    print("   three snapshots under memcheck (%d rows): nothing of the module's or the library's lost (%s lost by"
          " snmpd itself)" % (len(walks[-1].lines()), by_snmpd), flush=True)


def meminfo_without_figure():
    """The machine's own /proc/meminfo with its eighth line (free pages) set to as many pages as the
    total has KiB: free memory above the total for any page size above 1 KiB, so
    mm_get_mem_used_percent answers -1.0."""
    lines = _read("/proc/meminfo", "rb").split(b"\n")
    fields = lines[7].split()
    fields[1] = lines[0].split()[1]
    lines[7] = b" ".join(fields)
    return b"\n".join(lines)


def case_no_memory_figure(lane, agent):
    fixture = agent.path("meminfo-no-figure")
    with open(fixture, "wb") as out:
        out.write(meminfo_without_figure())
    agent.start("no-figure", "default", meminfo=fixture)
    lane.check("snmpd's /proc/meminfo is the fixture", agent.meminfo() == _read(fixture, "rb"))
    check_no_memory_figure(lane, agent)
    first_snapshot(lane, agent, len(NAMES) + 1)
    _, cost = measured_walk(lane, agent, "no-figure")
    objects = check_walk_by_name(lane, agent, figure=False)
    print("   /proc/meminfo without figure: noSuchInstance for the memory-used gauge; walks by number and by name"
          " go on past it to the CPU-total row (%d and %d objects)" % (cost.objects, objects), flush=True)
    agent.stop()


def case_no_ps(lane, agent):
    empty = agent.path("no-ps")
    os.mkdir(empty)
    agent.start("no-ps", "default", path=empty)
    check_without_ps(lane, agent)
    lane.check("snmpd survived the failed listings", agent.alive())
    said = _read(agent.path("no-ps.out"), "rb")
    lane.check("the library's diagnostics are on snmpd's output", re.search(rb"^Empty file$", said, re.M),
               said.decode(errors="replace"))
    print("   without ps: genError for %%MEM and the table, the rest answers, snmpd %d still running" % agent.pid,
          flush=True)
    agent.stop()


def snmp_state():
    listing = ["ls", "-la", "--time-style=full-iso", "/var/lib/snmp"]
    return subprocess.run(listing, capture_output=True, check=False).stdout


def check_nothing_left(lane, work, port, state_before):
    left = subprocess.run(["pgrep", "-f", "--", work], capture_output=True, text=True, check=False).stdout.split()
    lane.check("no process still runs from the scratch directory", not left, " ".join(left))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.bind(("127.0.0.1", port))
        except OSError as error:
            lane.fail("port %d is still bound: %s" % (port, error))
    lane.check("/var/lib/snmp unchanged", snmp_state() == state_before)


def show_logs(lane, work):
    if lane.failures:
        for log in sorted(name for name in os.listdir(work) if name.endswith(".log")):
            print("-- %s\n%s" % (log, _read(os.path.join(work, log))), file=sys.stderr, flush=True)


def main(build):
    source_dir = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    example = os.path.join(source_dir, "examples", "snmp-agent")
    # The MIB and the SMI names it imports, and nothing else.
    mib_path = example + ":" + os.path.join(example, "smi-base")
    with Lane("agent") as lane:
        check_tools(lane)
        work, state_before = lane.scratch, snmp_state()
        # The tools read no configuration but ours and write their state into the scratch directory;
        # MIBS= loads no MIB file.
        os.environ.update(MIBS="", SNMPCONFPATH=work, SNMP_PERSISTENT_DIR=os.path.join(work, "persist"))
        lane.on_exit(lambda: show_logs(lane, work))
        check_mib(lane, mib_path)
        lane.step("module", "the module built against " + build,
                  ["make", "-s", "-C", example, "KV_BUILD=" + build, "OUT=" + work, "CFLAGS=-O2 -g -Werror"])
        shim = os.path.join(work, "clock_shim.so")
        lane.step("shim", "the clock shim", ["cc", "-std=c99", "-O2", "-Wall", "-Wextra", "-Werror", "-shared", "-fPIC",
                                             "-o", shim, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                      "clock_shim.c"), "-ldl"])
        configure(work)
        namespace, why = namespaces()
        if namespace is None:
            lane.skip("every snmpd case (the module built and its MIB checked): no pid and mount namespace here"
                      " (%s), and without one snmpd's table is the whole machine's" % why)
        agent = HostAgent(lane, work, namespace, Listings(work, source_dir), mib_path)
        case_per_object(lane, agent, case_snapshot(lane, agent))
        case_default(lane, agent)
        case_large_table(lane, agent)
        case_reloads(lane, agent, shim=shim)
        case_memcheck(lane, agent)
        case_no_memory_figure(lane, agent)
        case_no_ps(lane, agent)
        check_nothing_left(lane, work, agent.port, state_before)


if __name__ == "__main__":
    if sys.argv[1:] == ["--namespace-probe"]:
        own_proc()
    elif sys.argv[1:2] == ["--namespace-init"] and len(sys.argv) > 5:
        namespace_init(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    elif len(sys.argv) == 2 and os.path.isdir(sys.argv[1]):
        main(os.path.abspath(sys.argv[1]))
    else:
        sys.exit("usage: tests/agent/agent.py BUILD_DIR")
