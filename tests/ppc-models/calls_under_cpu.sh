#!/bin/sh
# A C host of the five calls (tests/oldglibc/old_glibc_host.c, built by the
# caller for the target) run under qemu-ppc's CPU models: each model must
# print the lines expected, over real /proc and ps, and over a stand-in ps
# whose listing fixes the lookups and the %MEM sum.
#   tests/ppc-models/calls_under_cpu.sh HOST LIBC_ROOT LIBRARY_DIR MODEL...
# LIBC_ROOT is the emulator's -L root, LIBRARY_DIR where the library is
# loaded from; each MODEL a qemu-ppc -cpu name.
set -eu
host=$1
libc_root=$2
library_dir=$3
shift 3
# shellcheck source=tests/lib/lane.sh
. "$(dirname "$0")/../lib/lane.sh"
lane_begin calls-under-cpu
scratch=$LANE_SCRATCH

mkdir "$scratch/listing"
cat >"$scratch/listing/ps" <<'STAND_IN'
#!/bin/sh
case "$*" in
'-eo %mem') printf ' %%MEM\n 12.5\n  0.3\n  0.1\n' ;;
*) printf '    PID COMMAND         TIME START\n      1 init        00:00:03 09:15\n      7 worker    1-02:03:04 12:00\n' ;;
esac
STAND_IN
chmod +x "$scratch/listing/ps"
cat >"$scratch/real.expected" <<'LINES'
self: STATUS_OK, pid matches
total-exact: STATUS_OK, index 1 physical_index 102
get_sysMemoryUtilization a sum of %MEM
mm_get_mem_used_percent a percentage or -1
get_sysCPUUtilization a percentage
LINES
cat >"$scratch/listing.expected" <<'LINES'
exact:7: STATUS_OK, pid 7 comm 'worker' time 1 start 12
next:1: STATUS_OK, pid 7 comm 'worker' time 1 start 12
exact:5: ERR_NO_DATA, empty record
get_sysMemoryUtilization 12.90
LINES

qemu=$(command -v qemu-ppc)
timeout=$(command -v timeout)
run_case() { # model, case name, PATH, calls...
    model=$1
    name=$2
    path=$3
    shift 3
    rc=0
    PATH="$path" "$timeout" 120 "$qemu" -cpu "$model" -L "$libc_root" -E LD_LIBRARY_PATH="$library_dir" \
        "$host" "$@" >"$scratch/out" 2>"$scratch/err" || rc=$?
    if [ "$rc" -ne 0 ]; then
        lane_fail "-cpu $model, $name: exit status $rc: $(cat "$scratch/err")"
    else
        lane_expect "-cpu $model, $name: the printed lines (-wanted +got)" "$scratch/$name.expected" "$scratch/out"
    fi
}
for model in "$@"; do
    run_case "$model" real /usr/bin:/bin self total-exact mem-gauge used cpu
    run_case "$model" listing "$scratch/listing" exact:7 next:1 exact:5 mem
done
[ "$LANE_FAILURES" -ne 0 ] || echo "C host, five calls: as expected under -cpu $*"
lane_end
