"""A walk of the example agent's subtree against what its host showed before and after it.

  check_walk.py WALK PS_BEFORE PS_AFTER MEMINFO_BEFORE MEMINFO_AFTER PAGE_SIZE BASE ENTITY

WALK is snmpwalk -On -Ox output of BASE; the listings are ps in the agent's own
pid namespace, whose processes all keep their names: every column must hold
exactly the processes in both listings, once each, in ascending order, with
the row rules' comm, time and start. The gauges must be in range, the
memory-used gauge left out of the walk when the agent's /proc/meminfo had no
figure for it both times and present when it had one both times; the
CPU-total row must carry ENTITY, and come last."""
import re, sys
(walk_path, before_path, after_path, meminfo_before, meminfo_after, page_size, base,
 want_entity) = sys.argv[1:]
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
    if value == '""':
        number = b""  # net-snmp prints an empty string so, without a type
    elif kind == "Hex-STRING":
        number = bytes.fromhex(text.replace(" ", ""))
    else:
        number = text if kind == "STRING" else int(text)
    if arcs[0] == "2":
        columns[int(arcs[2])].append((int(arcs[3]), number))
    else:
        scalars[".".join(arcs)] = number
    last = name

def has_figure(path):
    """Whether mm_get_mem_used_percent has a figure for this /proc/meminfo."""
    lines = open(path).read().splitlines()
    if len(lines) < 8:
        return False
    total, free_pages = (int(lines[n].split()[1]) for n in (0, 7))
    return 0 < total < 2**63 - 1 and 0 <= free_pages * int(page_size) // 1024 <= total

before, after = rows(before_path), rows(after_path)
both = sorted(set(before) & set(after))
for column, entries in columns.items():
    pids = [pid for pid, _ in entries]
    if pids != sorted(set(pids)):
        sys.exit("column %d is not in ascending order, or repeats a pid" % column)
    got = dict(entries)
    if set(got) != set(both):
        sys.exit("column %d: rows %s, ps listed %s both times" % (column, sorted(got), both))
    for pid in both:
        want = {(before[pid][column - 2],), (after[pid][column - 2],)} if column > 1 else {(pid,)}
        value = got[pid]
        if column == 2 and isinstance(value, str):
            value = value.encode()
        if (value,) not in want:
            sys.exit("process %d column %d: %r, ps read %r" % (pid, column, value, want))
figures = {has_figure(meminfo_before), has_figure(meminfo_after)}
if figures == {False} and "1.2.0" in scalars:
    sys.exit("memory-used gauge %r for a /proc/meminfo without figure" % scalars["1.2.0"])
for oid, low, high in (("1.1.0", 0, 10000), ("1.2.0", 1, 10000), ("1.3.0", 0, 1000000)):
    if oid == "1.2.0" and figures != {True} and oid not in scalars:
        continue
    if not low <= scalars.get(oid, -1) <= high:
        sys.exit("gauge %s: %r is not within %d..%d hundredths" % (oid, scalars.get(oid), low, high))
if scalars.get("3.1.1.1") != 1 or scalars.get("3.1.2.1") != int(want_entity):
    sys.exit("CPU-total row: %r" % {k: v for k, v in scalars.items() if k.startswith("3.")})
if last != base + ".3.1.2.1":
    sys.exit("the walk ended at %s, not at the CPU-total row's last column" % last)
print("walked %d rows per column (%d processes in both ps listings), %d objects in all%s"
      % (len(columns[1]), len(both), sum(map(len, columns.values())) + len(scalars),
         "" if "1.2.0" in scalars else ", the memory-used gauge left out (no figure)"))
