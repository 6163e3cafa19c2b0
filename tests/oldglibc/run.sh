#!/bin/sh
# The PowerPC library on Debian 11's glibc 2.31 under qemu-ppc: a C host
# built against that glibc (its headers, start files and libc; the kernel
# headers of the system's cross root behind them) links the library and runs
# the five calls over their main and failure paths, with real /proc, the
# system's ps, and stand-in ps programs first on PATH. Each case compares
# every line the host and the library print. vantel-probe is built against
# the same glibc, as a card's own toolchain builds it, and run there too.
#   run.sh PPC_BUILD_DIR OLD_ROOT
# OLD_ROOT is what `scripts/setup oldglibc` unpacked; without it the lane
# says so and why in one line, and passes.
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
    why="not fetched yet: scripts/setup oldglibc fetches it"
    [ -f "$log" ] && why="it could not be fetched ($log: $(tail -n 1 "$log"))"
    echo "glibc 2.31 lane skipped: Debian 11's PowerPC glibc is not in $root; $why"
    exit 0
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
old_cc "$here/old_glibc_host.c" "$library" -Wl,-rpath,"$build" -o "$scratch/host" ||
    { fail "the host does not link the library against glibc 2.31"; host_built=no; }
old_cc "$source_dir/tools/vantel_probe.c" -o "$scratch/vantel-probe" -ldl
glibc_versions() {
    cmake -DFILE="$1" -DNM=powerpc-linux-gnu-nm ${2:+-DFLOOR=$2} -P "$source_dir/tests/scripts/glibc_versions.cmake"
}
glibc_versions "$library" 2.17 >/dev/null || fail "the library imports GLIBC_ versions newer than 2.17"
[ "$host_built" = no ] || glibc_versions "$scratch/host" 2.31 >/dev/null ||
    fail "the host built against 2.31 imports newer versions"
echo "probe built against 2.31: $(glibc_versions "$scratch/vantel-probe" | sed 's/^-- //;s/^.*needs //')"

# The stand-in ps programs, each alone in its directory.
table='    PID COMMAND         TIME START
      1 init        00:00:03 09:15
      2 kthreadd    00:00:00 09:15
      7 worker    1-02:03:04 12:00
      9 last        00:10:00 10:30'
mem=' %MEM
 0.5
 1.0
 2.5'
stand_in() { # name, what it prints for the table and for %mem, exit status
    mkdir "$scratch/$1"
    printf '%s\n' "$2" >"$scratch/$1/table"
    printf '%s\n' "$3" >"$scratch/$1/mem"
    cat >"$scratch/$1/ps" <<EOF
#!/bin/sh
case "\$*" in
'-eo %mem') /bin/cat '$scratch/$1/mem' ;;
*) /bin/cat '$scratch/$1/table' ;;
esac
exit $4
EOF
    chmod +x "$scratch/$1/ps"
}
stand_in listing "$table" "$mem" 0
stand_in header "    PID COMMAND         TIME START" " %MEM" 0
stand_in exit3 "$table" "$mem" 3
mkdir "$scratch/missing"

# The cases' PATH names the stand-in alone: the tools by their full names.
timeout=$(command -v timeout)
qemu=$(command -v qemu-ppc)

# One case: the host runs the calls with PATH set, under qemu-ppc over the
# old root; what it prints (standard output, then standard error when it
# closed its standard output) must be the text on standard input.
case_count=0
check() { # name, PATH, calls...; expected lines on standard input
    name=$1
    path=$2
    shift 2
    cat >"$scratch/expected"
    [ "$host_built" = yes ] || return 0
    case_count=$((case_count + 1))
    rc=0
    PATH="$path" "$timeout" 120 "$qemu" -L "$libc_root" "$scratch/host" "$@" >"$scratch/out" 2>"$scratch/err" || rc=$?
    [ "$rc" -eq 0 ] || fail "$name: exit status $rc: $(cat "$scratch/err")"
    case " $* " in
    *" close-stdout "*) cat "$scratch/err" >>"$scratch/out" ;;
    esac
    if ! cmp -s "$scratch/expected" "$scratch/out"; then
        fail "$name: printed lines differ (-wanted +got):
$(diff "$scratch/expected" "$scratch/out" || true)"
    fi
}

started=$(date +%s)
system_path=/usr/bin:/bin
check "real /proc and ps" "$system_path" glibc self mem-gauge used cpu <<'EOF'
glibc 2.31
self: STATUS_OK, pid matches
get_sysMemoryUtilization a sum of %MEM
mm_get_mem_used_percent a percentage or -1
get_sysCPUUtilization a percentage
EOF
check "the CPU-total row and the requests that name no row" "$scratch/missing" \
    total-exact total-first total-next two-indexes <<'EOF'
total-exact: STATUS_OK, index 1 physical_index 102
total-first: STATUS_OK, index 1 physical_index 102
total-next: ERR_NO_INSTANCE, index 0 physical_index 0
two-indexes: ERR_NO_INSTANCE, record not written
EOF
check "a stand-in listing" "$scratch/listing:$system_path" \
    exact:7 exact:5 next:2 next:9 first exact:9 bad-mode mem <<'EOF'
exact:7: STATUS_OK, pid 7 comm 'worker' time 1 start 12
exact:5: ERR_NO_DATA, empty record
next:2: STATUS_OK, pid 7 comm 'worker' time 1 start 12
next:9: ERR_NO_DATA, empty record
first: STATUS_OK, pid 1 comm 'init' time 0 start 9
exact:9: STATUS_OK, pid 9 comm 'last' time 0 start 10
bad-mode: ERR_BAD_MODE, empty record
get_sysMemoryUtilization 4.00
EOF
check "a ps that prints only its header" "$scratch/header:$system_path" exact:1 first mem <<'EOF'
exact:1: ERR_NO_DATA, empty record
first: ERR_NO_DATA, empty record
get_sysMemoryUtilization 0.00
EOF
check "no ps on PATH" "$scratch/missing" exact:1 mem <<'EOF'
Process information could not be retrieved
Empty file
exact:1: ERR_NO_DATA, record not written
Process information could not be retrieved
Empty file
get_sysMemoryUtilization 1079443456.00
EOF
check "a ps that exits with status 3" "$scratch/exit3:$system_path" exact:7 exact:5 mem <<'EOF'
exact:7: STATUS_OK, pid 7 comm 'worker' time 1 start 12
Process information could not be retrieved
exact:5: ERR_NO_DATA, empty record
Process information could not be retrieved
get_sysMemoryUtilization 1079443456.00
EOF
# With descriptors 0 and 1 closed a new pipe's write end is descriptor 1.
# Before glibc 2.29 a spawn's dup of a descriptor onto itself left it
# close-on-exec, and ps would start without its standard output; 2.31
# already clears the flag, so here these cases show the lookups working, not
# that older fault.
check "a host with its standard output closed" "$scratch/listing:$system_path" \
    close-stdout exact:7 mem <<'EOF'
exact:7: STATUS_OK, pid 7 comm 'worker' time 1 start 12
get_sysMemoryUtilization 4.00
EOF
check "a host with its standard input and output closed" "$scratch/listing:$system_path" \
    close-stdin close-stdout exact:7 mem <<'EOF'
exact:7: STATUS_OK, pid 7 comm 'worker' time 1 start 12
get_sysMemoryUtilization 4.00
EOF

# The probe built for the card, with the stand-in listing.
rc=0
PATH="$scratch/listing:$system_path" "$timeout" 120 "$qemu" -L "$libc_root" "$scratch/vantel-probe" \
    --library "$library" --pid 7 >"$scratch/out" 2>&1 || rc=$?
if [ "$rc" -ne 0 ] || ! grep -q "^      7  worker  " "$scratch/out"; then
    fail "vantel-probe built against 2.31, --pid 7: exit status $rc: $(cat "$scratch/out")"
fi

if [ "$failures" -ne 0 ]; then
    echo "glibc 2.31 lane: $failures failures" >&2
    exit 1
fi
echo "glibc 2.31 lane: $case_count cases and the probe passed under qemu-ppc in $(($(date +%s) - started)) s"
