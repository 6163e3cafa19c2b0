"""The lane library for the lanes written in Python: the same contract as
tests/lib/lane.sh (exit status 0 passed, 77 skipped, any other failed;
"FAIL: " and "SKIPPED: " lines on standard error; one closing line).

    lane = Lane("snmpd")
    with lane:
        lane.check("rows match", rows == expected, detail)
        ...
    # leaving the block prints the closing line and exits

Leaving the block by lane.skip() or lane.die(), by an exception or by
SIGINT/SIGTERM runs the cleanups registered with lane.on_exit() (last
first) and removes the scratch directory.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


class _End(Exception):
    def __init__(self, status):
        super().__init__(status)
        self.status = status


class Lane:
    def __init__(self, name):
        self.name = name
        self.failures = 0
        self.started = time.monotonic()
        self.scratch = None
        self._cleanups = []

    def __enter__(self):
        self.scratch = tempfile.mkdtemp(prefix=f"lane-{self.name}.")
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, self._signalled)
        return self

    def _signalled(self, number, _frame):
        raise _End(128 + number)

    def on_exit(self, cleanup):
        """Runs cleanup() when the lane ends, however it ends."""
        self._cleanups.append(cleanup)

    def seconds(self):
        return int(time.monotonic() - self.started)

    def fail(self, what, detail=""):
        """One failed check; the lane goes on."""
        print(f"FAIL: {what}" + (f"\n{detail.rstrip()}" if detail else ""), file=sys.stderr, flush=True)
        self.failures += 1

    def check(self, what, ok, detail=""):
        if not ok:
            self.fail(what, detail)
        return bool(ok)

    def expect(self, what, expected, actual):
        """Two texts (or lists of lines) that must be equal."""
        if expected == actual:
            return True
        import difflib

        lines = lambda text: text if isinstance(text, list) else text.splitlines()
        diff = "\n".join(difflib.unified_diff(lines(expected), lines(actual), "expected", "actual", lineterm=""))
        self.fail(what, diff)
        return False

    def die(self, what, detail=""):
        """A failure after which the lane cannot go on."""
        self.fail(what, detail)
        raise _End(1)

    def skip_case(self, why):
        print(f"SKIPPED: {why}", file=sys.stderr, flush=True)

    def skip(self, why):
        """The whole lane cannot run here."""
        self.skip_case(why)
        print(f"{self.name}: skipped: {why}", flush=True)
        raise _End(SKIP)

    def step(self, log, what, argv, **options):
        """Runs argv with its output in scratch/LOG.log, shown only when it
        fails; a failed step ends the lane. Returns the output."""
        path = os.path.join(os.environ.get("LANE_LOGS", self.scratch), f"{log}.log")
        with open(path, "w+b") as out:
            status = subprocess.run(argv, stdout=out, stderr=subprocess.STDOUT, check=False, **options).returncode
            out.seek(0)
            text = out.read().decode(errors="replace")
        if status != 0:
            self.die(f"{what} (exit status {status})", text)
        return text

    def __exit__(self, kind, value, _traceback):
        status = None
        if isinstance(value, _End):
            status = value.status
        elif value is not None and not isinstance(value, SystemExit):
            import traceback

            traceback.print_exception(kind, value, value.__traceback__)
            self.fail(f"the lane stopped: {kind.__name__}: {value}")
        while self._cleanups:
            try:
                self._cleanups.pop()()
            except Exception as error:  # a cleanup that fails is a failure, and the others still run
                self.fail(f"cleanup: {error}")
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)
        if status == SKIP:
            sys.exit(SKIP)
        if status is None and isinstance(value, SystemExit):
            status = value.code
        if self.failures == 0 and status in (None, 0):
            print(f"{self.name}: passed in {self.seconds()} s", flush=True)
            sys.exit(0)
        print(f"{self.name}: {max(self.failures, 1)} failed in {self.seconds()} s", flush=True)
        sys.exit(status if status not in (None, 0) else 1)
