#!/usr/bin/env python3
"""Splits the PowerPC build's ctest list into the tests the booted system runs
and the tests that stay on the host.

A test runs in the guest when ctest starts it through the cross emulator,
that is, when it is a PowerPC program of the build; anything else (cmake -P
scripts, compilers, shell scripts driving the emulator themselves) needs the
host's tools and stays there. For each guest test it writes a script that
starts the program as ctest would (working directory, environment, the
arguments without the emulator) and one line of the table the guest's runner
reads:

    index  serial  timeout  skip-status  will-fail  skip-regex  name

(tab-separated; "-" where a field is empty).

    guest_tests.py CTEST_JSON EMULATOR ROOT [LAST_CONSOLE_LOG]
EMULATOR is the toolchain's CMAKE_CROSSCOMPILING_EMULATOR (a CMake list).
PPC_SYSTEM_TESTS, a regular expression, keeps only the tests whose names
it matches (as ctest -R). The table lists the longest tests of the last run first (new ones before
them), so that the workers finish together.
Writes ROOT/lane/tests and ROOT/lane/t/INDEX, and beside CTEST_JSON the
files "guest-files" (the build's files the guest needs) and "host-tests".
"""
import json
import math
import os
import re
import shlex
import sys

# Properties that change how a test runs or what counts as its result and
# that the guest's runner does not implement: such a test stays on the host.
UNSUPPORTED = {"ENVIRONMENT_MODIFICATION", "FIXTURES_REQUIRED", "FIXTURES_SETUP", "FIXTURES_CLEANUP",
               "PASS_REGULAR_EXPRESSION", "FAIL_REGULAR_EXPRESSION", "REQUIRED_FILES", "DEPENDS"}
DEFAULT_TIMEOUT = 600


def field(text):
    return text if text else "-"


def is_emulated(command, emulator):
    head = command[:len(emulator)]
    return (len(command) > len(emulator) and os.path.basename(head[0]) == os.path.basename(emulator[0])
            and head[1:] == emulator[1:])


def last_durations(path):
    durations = {}
    if path and os.path.isfile(path):
        with open(path, encoding="utf-8", errors="replace") as log:
            for line in log:
                found = re.match(r"^[a-z]+ +(\S+) \((\d+\.\d+) s\)$", line.rstrip())
                if found:
                    durations[found.group(1)] = float(found.group(2))
    return durations


def main():
    listing, emulator, root = sys.argv[1], sys.argv[2].split(";"), sys.argv[3]
    durations = last_durations(sys.argv[4] if len(sys.argv) > 4 else "")
    only = re.compile(os.environ.get("PPC_SYSTEM_TESTS", ""))
    with open(listing, encoding="utf-8") as stream:
        tests = json.load(stream)["tests"]
    os.makedirs(os.path.join(root, "lane", "t"), exist_ok=True)
    rows, host, files = [], [], set()
    for test in tests:
        name = test["name"]
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        command = test.get("command", [])
        blocking = sorted(UNSUPPORTED & props.keys())
        if not only.search(name):
            continue
        if props.get("DISABLED"):
            host.append("%s (disabled)" % name)
            continue
        if not is_emulated(command, emulator) or blocking:
            why = "uses " + ", ".join(blocking) if blocking else "runs " + os.path.basename(command[0] if command else "?")
            host.append("%s (%s)" % (name, why))
            continue
        argv = command[len(emulator):]
        files.update(a for a in argv if os.path.isfile(a))
        index = len(rows)
        script = ["#!/bin/sh", "cd %s || exit 1" % shlex.quote(props.get("WORKING_DIRECTORY", "/"))]
        env = props.get("ENVIRONMENT", [])
        script.append("exec " + " ".join(shlex.quote(w) for w in (["env"] + env if env else []) + argv))
        path = os.path.join(root, "lane", "t", str(index))
        with open(path, "w", encoding="utf-8") as out:
            out.write("\n".join(script) + "\n")
        os.chmod(path, 0o755)
        skip_regex = "|".join(props.get("SKIP_REGULAR_EXPRESSION", []))
        rows.append("\t".join([str(index), "1" if props.get("RUN_SERIAL") else "0",
                               str(int(float(props.get("TIMEOUT", DEFAULT_TIMEOUT)))),
                               field(str(props.get("SKIP_RETURN_CODE", ""))),
                               "1" if props.get("WILL_FAIL") else "0", field(skip_regex),
                               name]))
    rows.sort(key=lambda row: -durations.get(row.rsplit("\t", 1)[1], math.inf))
    with open(os.path.join(root, "lane", "tests"), "w", encoding="utf-8") as out:
        out.write("".join(row + "\n" for row in rows))
    base = os.path.dirname(os.path.abspath(listing))
    with open(os.path.join(base, "guest-files"), "w", encoding="utf-8") as out:
        out.write("".join(f + "\n" for f in sorted(files)))
    with open(os.path.join(base, "host-tests"), "w", encoding="utf-8") as out:
        out.write("".join(h + "\n" for h in host))
    print("%d tests for the booted system, %d stay on the host" % (len(rows), len(host)))


if __name__ == "__main__":
    main()
