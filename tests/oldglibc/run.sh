#!/bin/sh
# The PowerPC library on Debian 11's glibc 2.31 under qemu-ppc: a C host
# built against that glibc (its headers, start files and libc; the kernel
# headers of the system's cross root behind them) links the library and runs
# the five calls over their main and failure paths: the C host's cases
# (tests/c_host), which every build runs, and this lane's own. Each case
# compares every line the host and the library print. vantel-probe is built
# against the same glibc, as a card's own toolchain builds it, and run there
# too.
#   run.sh PPC_BUILD_DIR OLD_ROOT
# OLD_ROOT is what tests/oldglibc/fetch unpacked; without it the lane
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
if [ ! -f "$root/.unpacked" ]; then
    log=$(dirname "$root")/fetch.log
    why="not fetched yet: tests/oldglibc/fetch fetches it"
    [ -f "$log" ] && why="it could not be fetched ($log: $(tail -n 1 "$log"))"
    echo "glibc 2.31 lane failed: Debian 11's PowerPC glibc is not in $root; $why" >&2
    exit 1
fi
root=$(cd "$root" && pwd)
libc_root=$root/usr/powerpc-linux-gnu
library=$build/libkestro_vantel.so.1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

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
old_cc "$source_dir/tests/c_host/c_host.c" "$library" -Wl,-rpath,"$build" -pthread -o "$scratch/host" ||
    { fail "the host does not link the library against glibc 2.31"; host_built=no; }
old_cc "$source_dir"/tools/probe/*.c -o "$scratch/vantel-probe" -ldl
glibc_versions() {
    cmake -DFILE="$1" -DNM=powerpc-linux-gnu-nm ${2:+-DFLOOR=$2} -P "$source_dir/tests/scripts/glibc_versions.cmake"
}
glibc_versions "$library" 2.17 >/dev/null || fail "the library imports GLIBC_ versions newer than 2.17"
[ "$host_built" = no ] || glibc_versions "$scratch/host" 2.31 >/dev/null ||
    fail "the host built against 2.31 imports newer versions"
echo "probe built against 2.31: $(glibc_versions "$scratch/vantel-probe" | sed 's/^-- //;s/^.*needs //')"

# The tools by their full names, the probe's PATH the system's.
timeout=$(command -v timeout)
qemu=$(command -v qemu-ppc)
system_path=/usr/bin:/bin

started=$(date +%s)
# The C host's cases with the host built against 2.31, this lane's own
# among them (the glibc it runs on). Left out: the cancelled thread, which
# glibc unwinds with libgcc_s.so.1, a library the old root does not have.
if [ "$host_built" = yes ]; then
    "$source_dir/tests/c_host/replay" -l oldglibc -w libgcc_s "$scratch/host" "$qemu" -L "$libc_root" ||
        fail "the C host's cases over glibc 2.31"
fi

# The probe built for the card, with the system's ps: the row of process 1.
rc=0
PATH="$system_path" "$timeout" 120 "$qemu" -L "$libc_root" "$scratch/vantel-probe" \
    --library "$library" --pid 1 >"$scratch/out" 2>&1 || rc=$?
if [ "$rc" -ne 0 ] || ! grep -q "^      1  " "$scratch/out"; then
    fail "vantel-probe built against 2.31, --pid 1: exit status $rc: $(cat "$scratch/out")"
fi

if [ "$failures" -ne 0 ]; then
    echo "glibc 2.31 lane: $failures failures" >&2
    exit 1
fi
echo "glibc 2.31 lane: the C host's cases and the probe passed under qemu-ppc in $(($(date +%s) - started)) s"
