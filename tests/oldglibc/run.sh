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
old_cc "$source_dir/tests/c_host/c_host.c" "$library" -Wl,-rpath,"$build" -pthread -o "$scratch/host" ||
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
        lane_fail "the C host's cases over glibc 2.31"
fi

# The probe built for the card, with the system's ps: the row of process 1.
rc=0
PATH="$system_path" "$timeout" 120 "$qemu" -L "$libc_root" "$scratch/vantel-probe" \
    --library "$library" --pid 1 >"$scratch/out" 2>&1 || rc=$?
if [ "$rc" -ne 0 ] || ! grep -q "^      1  " "$scratch/out"; then
    lane_fail "vantel-probe built against 2.31, --pid 1: exit status $rc: $(cat "$scratch/out")"
fi

echo "glibc 2.31: the C host's cases and the probe run under qemu-ppc in $(($(date +%s) - started)) s"
lane_end
