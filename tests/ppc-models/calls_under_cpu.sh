#!/bin/sh
# The C host's cases (tests/c_host) replayed under qemu-ppc's CPU models:
# under each model the host must print every case's lines, over real /proc
# and ps and over the stand-in ps.
#   tests/ppc-models/calls_under_cpu.sh HOST LIBC_ROOT LIBRARY_DIR MODEL...
# HOST is a C host built for the target, LIBC_ROOT the emulator's -L root,
# LIBRARY_DIR where the library is loaded from; each MODEL a qemu-ppc -cpu
# name.
set -eu
host=$1
libc_root=$2
library_dir=$3
shift 3
# shellcheck source=tests/lib/lane.sh
. "$(dirname "$0")/../lib/lane.sh"
lane_begin calls-under-cpu
replay=$(cd "$(dirname "$0")/../c_host" && pwd)/replay
qemu=$(command -v qemu-ppc)
for model; do
    if said=$("$replay" "$host" "$qemu" -cpu "$model" -L "$libc_root" -E LD_LIBRARY_PATH="$library_dir"); then
        echo "-cpu $model: $said"
    else
        lane_fail "the C host's cases under -cpu $model"
    fi
done
lane_end
