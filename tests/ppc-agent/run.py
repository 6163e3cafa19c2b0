#!/usr/bin/env python3
"""The real agent on the real card: the card's snmpd (tests/roots/snmpd/build)
loads the example module (examples/snmp-agent) built against the PowerPC
build's library, inside a booted e500mc (qemu-system-ppc64) with a virtio
network card, and this host's snmpwalk, snmpget and snmptable walk it over
qemu's user network, forwarded from a free UDP port of 127.0.0.1. The checks
are the host's agent lane's (tests/agent/agent.py), run against the card,
with the module's default configuration unless a case names another:
  - walks from the thread's snapshot and with one lookup per object against
    ps in snmpd's pid namespace on the card, what each cost in listings;
  - the table and the subtree by name; the CPU gauge during a walk;
  - the first requests while the first snapshot is taken, one and four
    managers at once with every request timed, a manager with the default
    timeout (1 s, 5 tries) over a whole cycle of the thread, SIGHUP and
    SIGTERM during a snapshot;
  - with a snapshot each second: resources around snapshots, the card's
    clock stepped back and forward with date -s, snapshots that fail or
    whose listings are killed part-way;
and of the card alone:
  - SIGHUP: snmpd reads its configuration again (one lookup per object,
    turned on by it, makes the next walk cost one listing per object), same
    pid, still serving; SIGTERM: status 0, and its log says so;
  - descriptors, threads and VmRSS over PPC_AGENT_WALKS walks (default 10;
    the longer soak: PPC_AGENT_WALKS=1000).

    tests/ppc-agent/run.py PPC_BUILD_DIR

The card is driven over its console (a qemu chardev socket this program
reads and writes; the card's /init runs one shell line at a time); the
console is kept in build/ppc-agent/console.log. qemu is ended by its own pid
however the lane ends. PPC_AGENT_CPUS sets the card's CPUs (default: the
CPUs the lane may run on, at most 4).
"""

import base64
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # the imported lane modules leave no cache in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "lib"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "agent"))
from lane import Lane  # noqa: E402
import agent as checks  # noqa: E402  (the host's agent lane: its walk checks)

CROSS = "powerpc-linux-gnu"
CROSS_ROOT = "/usr/" + CROSS
CORE = "e500mc"
SNMPD_ROOT = os.path.join(SOURCE, "build", "roots", "snmpd")
OUT = os.path.join(SOURCE, "build", "ppc-agent")
STAND_IN_PS = os.path.join(SOURCE, "tests", "support", "stand-in-ps")
EXAMPLE = os.path.join(SOURCE, "examples", "snmp-agent")
MIB_PATH = EXAMPLE + ":" + os.path.join(EXAMPLE, "smi-base")
# qemu's user network: the card's address, and the host's as the card sees it.
CARD_ADDRESS, HOST_SEEN_AS = "10.0.2.15", "10.0.2.2"
TOOLS = ["qemu-system-ppc64", CROSS + "-gcc", CROSS + "-strip", "cpio", "make", "snmpwalk", "snmpget",
         "snmptable", "snmpgetnext"]


def booted_system(lane):
    """(kernel, userland directory): the booted system's parts, made first when they are not fresh;
    the one place this lane names where they come from."""
    lane.step("ppc-system-root", "the e500mc kernel and the userland (tests/roots/ppc-system/build)",
              [os.path.join(SOURCE, "tests", "roots", "ppc-system", "build"), CORE])
    parts = os.path.join(SOURCE, "build", "roots", "ppc-system")
    return os.path.join(parts, "kernel-" + CORE, "vmlinux"), os.path.join(parts, "userland")


def _read(path):
    with open(path, "rb") as source:
        return source.read()


def _write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())
    os.chmod(path, mode)


def check_inputs(lane, build):
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        lane.die("%s not found (scripts/setup test installs qemu-system-ppc, g++-%s, cpio, snmp)"
                 % (", ".join(missing), CROSS))
    if not os.path.isfile(STAND_IN_PS):
        lane.die("the stand-in ps %s is missing" % STAND_IN_PS)
    if not os.path.isfile(os.path.join(build, "libkestro_vantel.so.1")):
        lane.die("%s has no libkestro_vantel.so.1 (cmake --build --preset ppc)" % build)


# ---- The card's root file system. ----


def strip_into(lane, source, target, *options):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    lane.step("strip", "strip " + source, [CROSS + "-strip"] + list(options) + ["-o", target, source])


def copy_libraries(directory, names, target):
    """The shared objects (and their links) of directory matching names, into target."""
    os.makedirs(target, exist_ok=True)
    for name in sorted(os.listdir(directory)):
        if re.fullmatch(names, name):
            subprocess.run(["cp", "-P", os.path.join(directory, name), target], check=True)


def userland(lane, root, bin_dir):
    """BusyBox with its links, dash as /bin/sh, procps ps from bin_dir, the cross root's glibc."""
    for directory in ("bin", "sbin", "usr/bin", "usr/sbin", "lib", "usr/lib", "proc", "sys", "dev", "tmp", "etc",
                      "var", "lane"):
        os.makedirs(os.path.join(root, directory), exist_ok=True)
    os.chmod(os.path.join(root, "tmp"), 0o1777)
    shutil.copy(os.path.join(bin_dir, "busybox"), os.path.join(root, "bin", "busybox"))
    for link in _read(os.path.join(bin_dir, "busybox.links")).decode().split():
        if link != "/bin/busybox" and not os.path.lexists(root + link):
            os.symlink("/bin/busybox", root + link)
    # BusyBox's links give way to dash as /bin/sh and to procps ps.
    for program, link in (("dash", "sh"), ("ps", None)):
        for name in (program, link or program):
            if os.path.lexists(os.path.join(root, "bin", name)):
                os.remove(os.path.join(root, "bin", name))
        strip_into(lane, os.path.join(bin_dir, program), os.path.join(root, "bin", program))
    os.symlink("dash", os.path.join(root, "bin", "sh"))
    copy_libraries(os.path.join(CROSS_ROOT, "lib"), r"(ld\.so\.1|lib(?!.*san\.so).*\.so\.[0-9].*)", root + "/lib")
    _write(os.path.join(root, "etc", "passwd"), "root:x:0:0:root:/tmp:/bin/sh\n")
    _write(os.path.join(root, "etc", "group"), "root:x:0:\n")


def agent_files(lane, root, build, module):
    """snmpd and its libraries, the library at the build's path (the module's run path), the module,
    the named-process starter, the counting ps and the configurations."""
    strip_into(lane, os.path.join(SNMPD_ROOT, "usr", "sbin", "snmpd"), root + "/usr/sbin/snmpd")
    copy_libraries(os.path.join(SNMPD_ROOT, "usr", "lib"), r"libnetsnmp.*\.so\.[0-9].*", root + "/usr/lib")
    for name in os.listdir(build):
        if re.fullmatch(r"libkestro_vantel\.so.*", name):
            path = os.path.join(build, name)
            if os.path.islink(path):
                copy_libraries(build, re.escape(name), root + build)
            else:
                strip_into(lane, path, root + path, "--strip-debug")
    shutil.copy(module, root + "/lane/vantel_snmp.so")
    lane.step("named", "the named-process starter",
              [CROSS + "-gcc", "-std=c99", "-O2", "-Wall", "-Wextra", "-Werror", "-o", root + "/lane/named",
               os.path.join(HERE, "named.c")])
    _write(root + "/lane/counting/ps", _read(STAND_IN_PS), 0o755)
    _write(root + "/lane/counting/exec", "/bin/ps\n")
    _write(root + "/lane/counting/arguments", "")
    for name, lines in checks.CONFIGS.items():
        _write(root + "/lane/%s.conf" % name, config_text(lines))
    shutil.copy(os.path.join(HERE, "init"), root + "/init")


def config_text(lines):
    return ("rocommunity %s %s\ndontLogTCPWrappersConnects yes\ndlmod vantel_snmp /lane/vantel_snmp.so\n%s"
            % (checks.COMMUNITY, HOST_SEEN_AS, lines))


def initramfs(root, target):
    names = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
    with open(target, "wb") as out:
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=names, stdout=out, check=True)


# ---- The card: qemu and its console. ----


class Card:
    """A booted e500mc, its console a unix socket: run() sends one shell line and returns what it
    printed and its exit status. qemu is ended by its own pid however the lane ends."""

    def __init__(self, lane, kernel, initrd, port, log):
        self.lane, self.port = lane, port
        self.socket_path = os.path.join(lane.scratch, "console")
        cpus = int(os.environ.get("PPC_AGENT_CPUS", min(len(os.sched_getaffinity(0)), 4)))
        argv = ["qemu-system-ppc64", "-M", "ppce500", "-cpu", CORE, "-m", "1G", "-smp", str(cpus),
                "-accel", "tcg,thread=multi", "-display", "none", "-monitor", "none", "-no-reboot",
                "-kernel", kernel, "-initrd", initrd, "-append", "console=ttyS0 rdinit=/init panic=-1 quiet",
                "-chardev", "socket,id=console,path=%s,server=on,wait=on" % self.socket_path,
                "-serial", "chardev:console",
                "-netdev", "user,id=n0,hostfwd=udp:127.0.0.1:%d-:161" % port,
                "-device", "virtio-net-pci,netdev=n0,romfile="]
        # qemu's own messages apart from the console's, each file with one writer.
        self.qemu_log = os.path.join(os.path.dirname(log), "qemu.log")
        with open(self.qemu_log, "wb") as said:
            self.qemu = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=said, stderr=subprocess.STDOUT)
        self.log, self.reader = open(log, "wb"), None
        lane.on_exit(self.end)
        self.buffer, self.more, self.serial = b"", threading.Condition(), 0
        self.console = self._connect()
        self.reader = threading.Thread(target=self._reader, daemon=True)
        self.reader.start()

    def _connect(self, limit=60):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and self.qemu.poll() is None:
            try:
                console = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                console.connect(self.socket_path)
                return console
            except OSError:
                console.close()
                time.sleep(0.05)
        self.lane.die("qemu did not open its console within %d s (exit status %s)" % (limit, self.qemu.poll()),
                      _read(self.qemu_log).decode(errors="replace"))

    def _reader(self):
        while True:
            try:
                data = self.console.recv(65536)
            except OSError:
                data = b""
            with self.more:
                self.log.write(data)
                self.log.flush()
                self.buffer += data
                self.more.notify_all()
            if not data:
                return

    def expect(self, pattern, limit):
        """The console's output up to and including pattern's first match (re, bytes) and the
        match; the lane ends when qemu ends first or limit seconds pass."""
        deadline = time.monotonic() + limit
        with self.more:
            while True:
                found = re.search(pattern, self.buffer)
                if found:
                    taken, self.buffer = self.buffer[: found.end()], self.buffer[found.end():]
                    return taken, found
                left = deadline - time.monotonic()
                if left <= 0 or self.qemu.poll() is not None:
                    self.lane.die("the card did not answer %r within %d s (qemu %s)" % (
                        pattern, limit, "running" if self.qemu.poll() is None else "ended"), self.buffer[-2000:]
                        .decode(errors="replace"))
                self.more.wait(min(left, 1))

    def run(self, line, limit=120):
        """(what line printed, standard error with it, and its exit status)."""
        self.serial += 1
        end = "kv-end-%d" % self.serial
        self.console.sendall(("{ %s; } </dev/null 2>&1; echo \"%s $?\"\n" % (line, end)).encode())
        taken, found = self.expect(rb"%s (\d+)\n" % end.encode(), limit)
        return taken[: found.start()], int(found.group(1))

    def must(self, line, limit=120):
        out, status = self.run(line, limit)
        if status != 0:
            self.lane.die("on the card: %s (exit status %d)" % (line, status), out.decode(errors="replace"))
        return out

    def put(self, path, data, mode="644"):
        encoded = base64.b64encode(data if isinstance(data, bytes) else data.encode()).decode()
        self.must("echo %s | base64 -d >%s.new && chmod %s %s.new && mv %s.new %s"
                  % (encoded, path, mode, path, path, path))

    def end(self):
        if self.qemu.poll() is None:
            self.qemu.kill()
        self.qemu.wait()
        if self.reader is not None:
            self.reader.join(10)  # qemu's end closes the console
        self.log.close()


class CardAgent:
    """snmpd on the card as tests/agent/agent.py's checks take an agent: each start the first
    process of a pid and mount namespace of its own beside the named processes (agent.NAMES), its
    listings through the stand-in ps first on its PATH, running the real ps and counting its runs."""

    def __init__(self, lane, card):
        self.lane, self.card = lane, card
        self.snmp = checks.Snmp("127.0.0.1:%d" % card.port, MIB_PATH)
        self.page_size = int(card.must("sed -n 's/^KernelPageSize: *\\([0-9]*\\) kB$/\\1/p' /proc/self/smaps"
                                       " | head -n 1")) * 1024
        self.runner = self.pid = self.name = None
        self.named = {}
        self.real_ps = "/bin/ps"

    def start(self, name, config):
        self.name = name
        names = " ".join(shlex.quote(n.decode()) for n in checks.NAMES)
        started = time.monotonic()
        self.runner = int(self.card.must(
            "PATH=/lane/counting:$PATH unshare -p -f -m --mount-proc /lane/named /tmp/%s.named %s -- "
            "/usr/sbin/snmpd -f -C -c /lane/%s.conf -I -smux -Lf /tmp/%s.log udp:161 </dev/null >/tmp/%s.out 2>&1 &"
            " echo $!" % (name, names, config, name, name)))
        self.pid = int(self.card.must(
            "for i in $(seq 600); do pid=$(children %d | cut -d' ' -f1) && [ -n \"$pid\" ] &&"
            " grep -q '^NET-SNMP version ' /tmp/%s.log 2>/dev/null && break; sleep 0.1; done; echo $pid"
            % (self.runner, name), limit=90).split()[0])
        ready = self.snmp.get(checks.BASE + ".3.1.2.1")
        if "%s.3.1.2.1 = Gauge32: %d" % (checks.BASE, checks.WANT_ENTITY) not in ready.lines():
            self.lane.die("snmpd (%s) on the card does not serve the module: %s" % (name, ready.text()),
                          self.card.run("cat /tmp/%s.log /tmp/%s.out" % (name, name))[0].decode(errors="replace"))
        self._check_namespace(name)
        print("== snmpd %d (%s) on the card answers on 127.0.0.1:%d, %.3f s after its launch"
              % (self.pid, name, self.card.port, time.monotonic() - started), flush=True)

    def _check_namespace(self, name):
        """snmpd is the first process of its namespace, beside the named processes and nothing else
        (but the listings in flight, its own and the one that lists them)."""
        self.named = {}
        for line in self.card.must("cat /tmp/%s.named" % name).decode().splitlines():
            pid, _, process = line.partition("\t")
            self.named[process] = int(pid)
        listed = {pid: row[0] for pid, row in checks.ps_rows(self.ps()).items()
                  if row[0] not in checks.TRANSIENT or pid == 1}
        want = {pid: process.encode() for process, pid in self.named.items()}
        want[1] = b"snmpd"
        table = lambda rows: ["%d %r" % row for row in sorted(rows.items())]
        self.lane.expect("snmpd (%s) first in its pid namespace on the card, beside the named processes" % name,
                         table(want), table(listed))

    def stop(self):
        """snmpd is its namespace's first process: when it ends, the kernel ends the named ones, and
        unshare (the runner) exits with its status, printed here."""
        if self.runner is None:
            return None
        out = self.card.must("kill -TERM %d; wait %d; echo $?" % (self.pid, self.runner), limit=60)
        self.runner = self.pid = None
        return int(out.split()[-1])

    def inside(self, line):
        return self.card.must("nsenter -t %d -p -m %s" % (self.pid, line))

    def ps(self):
        return self.inside(" ".join(checks.PS_LISTING))

    def meminfo(self):
        return self.inside("cat /proc/meminfo")

    def listings(self):
        """The listings of the table so far (the %MEM ones left out)."""
        return int(self.card.run("grep -vc %mem /lane/counting/arguments")[0])

    def listing_runs(self):
        return int(self.card.must("wc -l </lane/counting/arguments"))

    def listing_counts(self):
        """(the listings of the table, every run) from one reading."""
        out = self.card.must("awk '!/%mem/ {t++} END {print t + 0, NR}' /lane/counting/arguments")
        table, runs = out.split()
        return int(table), int(runs)

    def signal(self, name):
        self.card.must("kill -%s %d" % (name, self.pid))

    def log(self):
        return self.card.must("cat /tmp/%s.log" % self.name)

    def alive(self):
        return self.pid is not None and self.card.run("kill -0 %d" % self.pid)[1] == 0

    def step_clock(self, seconds):
        """The card's wall clock stepped by seconds (date -s)."""
        self.card.must("date -s @$(( $(date +%%s) + %d )) >/dev/null" % seconds)

    def listing_fault(self, shell_line):
        if shell_line is None:
            return self.card.put("/lane/counting/exec", "/bin/ps\n")
        self.card.put("/lane/fault", '#!/bin/sh\nruns=$(wc -l </lane/counting/arguments)\n%s\nexec /bin/ps "$@"\n'
                      % shell_line, "755")
        return self.card.put("/lane/counting/exec", "/lane/fault\n")

    def resources(self):
        return self.card.must("resources %d" % self.pid).decode().splitlines()

    def status(self, field):
        """A field of snmpd's /proc/PID/status, as a number (VmRSS in kB, Threads)."""
        return int(self.card.must("sed -n 's/^%s:[[:space:]]*\\([0-9]*\\).*/\\1/p' /proc/%d/status"
                                  % (field, self.pid)))


# ---- The card's own cases. ----


def case_default(lane, agent):
    """The module's defaults on the card: the first requests while the first snapshot is taken, one and four
    managers at once with every request timed, a manager with the default timeout over a whole cycle of
    the thread, the wall clock stepped back and forward with date -s, SIGHUP and SIGTERM during a
    snapshot. Returns the figures."""
    agent.start("default", "default")
    first = checks.check_first_requests(lane, agent, checks.request_bound(0.5), table_error=False)
    seconds, ran, listing = checks.first_snapshot(lane, agent, len(checks.NAMES) + 1)
    print("   the first requests answered within %.3f s; the first snapshot %d listings in %.1f s (%.3f s a listing)"
          % (first, ran, seconds, listing), flush=True)
    checks.check_managers(lane, agent, "the card's %d rows" % (len(checks.NAMES) + 1), listing)
    # The thread's cycle: a snapshot (rows + 2 listings), then its 5 s pause.
    checks.check_default_manager(lane, agent, 5 + (len(checks.NAMES) + 3) * listing)
    checks.check_reload_and_stop(lane, agent, listing, "the card")


def case_sighup(lane, agent):
    """SIGHUP reads the configuration again: the snapshot it turns off makes the next walk cost one
    listing per object (a snapshot costs a few more than the rows), from the same snmpd."""
    agent.start("sighup", "held")
    pid = agent.pid
    agent.card.put("/lane/held.conf", config_text(checks.CONFIGS["per-object"]))
    agent.card.must("kill -HUP %d" % pid)
    answer, ran, _ = checks.timed(agent, lambda: agent.snmp.walk(checks.BASE))
    objects = len(answer.lines())
    lane.check("the walk after SIGHUP", answer.ok and objects > 0, answer.text())
    lane.check("after SIGHUP turned the snapshot off, a walk of %d objects ran %d listings" % (objects, ran),
               ran >= objects - 5)
    lane.check("the same snmpd after SIGHUP", agent.card.run("kill -0 %d" % pid)[1] == 0)
    agent.card.put("/lane/held.conf", config_text(checks.CONFIGS["held"]))
    print("   SIGHUP: snmpd %d read its configuration again: %d objects, %d listings" % (pid, objects, ran),
          flush=True)
    case_sigterm(lane, agent, "sighup")


def case_sigterm(lane, agent, name):
    status = agent.stop()
    lane.check("snmpd ended by SIGTERM with status 0 (was %s)" % status, status == 0)
    log = agent.card.must("cat /tmp/%s.log" % name).decode(errors="replace")
    lane.check("snmpd's log says it shut down on SIGTERM", "Received TERM or STOP signal" in log, log)


def walks_apart(agent, oid, count):
    """count walks of oid a second apart, beside the module's thread taking a snapshot each second (the
    reloads configuration)."""
    answers = []
    for _ in range(count):
        answers.append(agent.snmp.walk(oid))
        time.sleep(1.1)
    return answers


def case_steady(lane, agent, walks):
    """Descriptors and threads unchanged and VmRSS grown by two pages at most over walks walks and the
    snapshots the thread takes beside them, after three that let the allocator settle; the resources
    that stay through a few readings (a listing in flight drops out)."""
    agent.start("steady", "reloads")
    column = checks.BASE + ".2.1.1"
    walks_apart(agent, column, 3)
    before, rss_before = checks.stable_resources(agent), agent.status("VmRSS")
    answers, ran, seconds = checks.timed(agent, lambda: walks_apart(agent, column, walks))
    failed = [n for n, answer in enumerate(answers, 1) if not answer.ok]
    lane.check("every walk of the pid column", not failed, "walks that failed: %s" % failed)
    after, rss_after = checks.stable_resources(agent), agent.status("VmRSS")
    lane.expect("descriptors, threads and children over %d walks" % walks, before, after)
    lane.check("VmRSS over %d walks: %d -> %d kB" % (walks, rss_before, rss_after),
               rss_after <= rss_before + 2 * agent.page_size // 1024)
    print("   %d walks of the pid column: %d listings in %.1f s; VmRSS %d -> %d kB, %d descriptors, threads %s"
          % (walks, ran, seconds, rss_before, rss_after, sum(line.startswith("fd ") for line in after),
             agent.status("Threads")), flush=True)
    case_sigterm(lane, agent, "steady")


def boot(lane, build):
    kernel, bin_dir = booted_system(lane)
    os.makedirs(OUT, exist_ok=True)
    root = os.path.join(lane.scratch, "root")
    module_dir = os.path.join(lane.scratch, "module")
    lane.step("module", "the module built against the card's snmpd and " + build,
              ["make", "-s", "-C", EXAMPLE, "KV_BUILD=" + build, "OUT=" + module_dir, "CC=%s-gcc" % CROSS,
               "NET_SNMP_CONFIG=" + os.path.join(SNMPD_ROOT, "usr", "bin", "net-snmp-config"),
               "CFLAGS=-O2 -g -Werror"])
    userland(lane, root, bin_dir)
    agent_files(lane, root, build, os.path.join(module_dir, "vantel_snmp.so"))
    initrd = os.path.join(lane.scratch, "initramfs.cpio")
    initramfs(root, initrd)
    started = time.monotonic()
    card = Card(lane, kernel, initrd, checks.free_port(), os.path.join(OUT, "console.log"))
    card.expect(rb"kv-card-ready\r?\n", 600)
    print("== the card booted in %.1f s (console in %s)" % (time.monotonic() - started, card.log.name), flush=True)
    return card


def main(build):
    with Lane("ppc-agent") as lane:
        check_inputs(lane, build)
        # The tools read no configuration but ours; MIBS= loads no MIB file.
        os.environ.update(MIBS="", SNMPCONFPATH=lane.scratch, SNMP_PERSISTENT_DIR=lane.scratch + "/persist")
        lane.step("snmpd-root", "the card's snmpd (tests/roots/snmpd/build)", [os.path.join(SOURCE, "tests", "roots",
                                                                                         "snmpd", "build")])
        card = boot(lane, build)
        agent = CardAgent(lane, card)
        checks.case_per_object(lane, agent, checks.case_snapshot(lane, agent))
        case_default(lane, agent)
        checks.case_reloads(lane, agent, snapshots=3)
        case_sighup(lane, agent)
        case_steady(lane, agent, int(os.environ.get("PPC_AGENT_WALKS", "10")))
        card.console.sendall(b"sync; reboot -f\n")
        lane.check("the card restarted and qemu ended", _ended(card.qemu, 60))


def _ended(process, limit):
    try:
        process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        return False
    return True


if __name__ == "__main__":
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: tests/ppc-agent/run.py PPC_BUILD_DIR")
    main(os.path.abspath(sys.argv[1]))
