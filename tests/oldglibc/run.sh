#!/bin/sh
# The PowerPC library on Debian 11's glibc 2.31 under qemu-ppc: a C host
# built against that glibc (its headers, start files and libc; the kernel
# headers of the system's cross root behind them) links the library and runs
# the five calls over their main and failure paths: the cases every build
# runs (its c_host_* tests: real /proc and ps, and the suite's stand-in ps
# listings), and here also with standard input and output closed. Each case
# compares every line the host and the library print. vantel-probe is built
# against the same glibc, as a card's own toolchain builds it, and run there
# too.
#   run.sh PPC_BUILD_DIR OLD_ROOT
# OLD_ROOT is what tests/roots/oldglibc/build made; without it the lane
# fails, saying in one line what is missing and why.
#
# Left out: a host thread that forks. qemu-user can deadlock when a threaded
# program forks over this old glibc, so every case here is single-threaded
# (the library's concurrency is tested over the current glibc).
set -eu
build=$(cd "$1" && pwd)
root=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
# shellcheck source=tests/lib/lane.sh
. "$source_dir/tests/lib/lane.sh"
lane_begin oldglibc
if [ ! -f "$root/.key" ]; then
    log=$root.log
    why="not fetched yet: tests/roots/oldglibc/build fetches it"
    [ -f "$log" ] && why="it could not be fetched ($log: $(tail -n 1 "$log"))"
    lane_die "Debian 11's PowerPC glibc is not in $root; $why"
fi
root=$(cd "$root" && pwd)
libc_root=$root/usr/powerpc-linux-gnu
library=$build/libkestro_vantel.so.1
scratch=$LANE_SCRATCH

# Built for the old root alone: its headers and then the cross root's kernel
# headers, its crt files and libc (the loader and libc the program names are
# 2.31's).
cc=powerpc-linux-gnu-gcc
old_cc() {
    "$cc" -std=c99 -O2 -Wall -Wextra -Werror -nostdinc -isystem "$("$cc" -print-file-name=include)" \
        -isystem "$libc_root/include" -idirafter /usr/powerpc-linux-gnu/include -I "$source_dir/include" \
        -B "$libc_root/lib" -L "$libc_root/lib" -Wl,--sysroot="$root" -rdynamic "$@"
}
# A library that needs a newer glibc does not link here; the probe, which
# opens it as an agent does, then shows the loader's refusal.
host_built=yes
old_cc "$here/old_glibc_host.c" "$library" -Wl,-rpath,"$build" -pthread -o "$scratch/host" ||
    { lane_fail "the host does not link the library against glibc 2.31"; host_built=no; }
old_cc "$source_dir"/tools/probe/*.c -o "$scratch/vantel-probe" -ldl ||
    lane_die "vantel-probe does not build against glibc 2.31"
glibc_versions() {
    cmake -DFILE="$1" -DNM=powerpc-linux-gnu-nm ${2:+-DFLOOR=$2} -P "$source_dir/tests/artifacts/glibc_versions.cmake"
}
glibc_versions "$library" 2.17 >/dev/null || lane_fail "the library imports GLIBC_ versions newer than 2.17"
[ "$host_built" = no ] || glibc_versions "$scratch/host" 2.31 >/dev/null ||
    lane_fail "the host built against 2.31 imports newer versions"
echo "probe built against 2.31: $(glibc_versions "$scratch/vantel-probe" | sed 's/^-- //;s/^.*needs //')"

# The tools by their full names: the cases' PATH is the system's, or a
# stand-in ps alone (the host's ps-* words).
timeout=$(command -v timeout)
qemu=$(command -v qemu-ppc)
system_path=/usr/bin:/bin

# One case: the host runs the calls under qemu-ppc over the old root; what
# it prints (standard output, then standard error when it closed its
# standard output) must be the text on standard input.
case_count=0
check() { # name, calls...; expected lines on standard input
    name=$1
    shift
    cat >"$scratch/expected"
    [ "$host_built" = yes ] || return 0
    case_count=$((case_count + 1))
    rc=0
    PATH="$system_path" "$timeout" 120 "$qemu" -L "$libc_root" "$scratch/host" "$@" >"$scratch/out" 2>"$scratch/err" ||
        rc=$?
    [ "$rc" -eq 0 ] || lane_fail "$name: exit status $rc: $(cat "$scratch/err")"
    case " $* " in
    *" close-stdout "*) cat "$scratch/err" >>"$scratch/out" ;;
    esac
    lane_expect "$name: printed lines (-wanted +got)" "$scratch/expected" "$scratch/out"
}

started=$(date +%s)
# The cases every build runs (the PowerPC build's c_host_* tests: the
# suite's stand-in listings, the real /proc and ps), each with the host
# built against 2.31 in place of the build's; the host checks what it
# printed. Left out: the cancelled thread, which glibc unwinds with
# libgcc_s.so.1, a library the old root does not have.
if [ "$host_built" = yes ]; then
    (cd "$build" && ctest --show-only=json-v1 -R '^c_host_' -E '^c_host_cancelled_thread$') >"$scratch/cases.json" ||
        lane_fail "ctest cannot list the C host's cases of $build"
    shared=$(PATH="$system_path" python3 - "$scratch/cases.json" "$timeout" "$qemu" "$libc_root" "$scratch/host" <<'EOF'
import json, os, subprocess, sys
listing, timeout, qemu, root, host = sys.argv[1:]
tests = json.load(open(listing, encoding="utf-8"))["tests"]
failed = 0
for test in tests:
    command = test["command"]
    words = command[[os.path.basename(word) for word in command].index("kv_c_host") + 1:]
    run = subprocess.run([timeout, "120", qemu, "-L", root, host] + words, capture_output=True, text=True)
    if run.returncode != 0:
        failed += 1
        print("FAIL: %s over glibc 2.31: exit status %d: %s" % (test["name"], run.returncode, run.stderr),
              file=sys.stderr)
print(len(tests) - failed)
sys.exit(1 if failed or not tests else 0)
EOF
    ) || lane_fail "the C host's cases over glibc 2.31 (${shared:-0} passed)"
    case_count=$((case_count + ${shared:-0}))
fi

check "the glibc it runs on" glibc <<'EOF'
glibc 2.31
EOF
# With descriptors 0 and 1 closed a new pipe's write end is descriptor 1.
# Before glibc 2.29 a spawn's dup of a descriptor onto itself left it
# close-on-exec, and ps would start without its standard output; 2.31
# already clears the flag, so here these cases show the lookups working, not
# that older fault.
table='    PID COMMAND         TIME START
      7 worker    1-02:03:04 12:00'
mem=' %MEM
 0.5
 1.0
 2.5'
check "a host with its standard output closed" "ps-table=$table" "ps-mem=$mem" close-stdout exact:7 mem <<'EOF'
exact:7: STATUS_OK, pid 7 comm 'worker' time 1 start 12
get_sysMemoryUtilization 4.00
EOF
check "a host with its standard input and output closed" "ps-table=$table" "ps-mem=$mem" \
    close-stdin close-stdout exact:7 mem <<'EOF'
exact:7: STATUS_OK, pid 7 comm 'worker' time 1 start 12
get_sysMemoryUtilization 4.00
EOF

# The probe built for the card, with the system's ps: the row of process 1.
rc=0
PATH="$system_path" "$timeout" 120 "$qemu" -L "$libc_root" "$scratch/vantel-probe" \
    --library "$library" --pid 1 >"$scratch/out" 2>&1 || rc=$?
if [ "$rc" -ne 0 ] || ! grep -q "^      1  " "$scratch/out"; then
    lane_fail "vantel-probe built against 2.31, --pid 1: exit status $rc: $(cat "$scratch/out")"
fi

echo "glibc 2.31: $case_count cases and the probe run under qemu-ppc in $(($(date +%s) - started)) s"
lane_end
