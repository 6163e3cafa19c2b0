#!/bin/sh
# The library built as a card's developer builds it, with the card's SDK: an
# imitation SDK for an e300c3 card is made from Debian's cross compiler (an
# environment-setup script, a target sysroot, a toolchain file that names
# the processor after the tune), sourced and used as
#   cmake --toolchain "$OE_CMAKE_TOOLCHAIN_FILE"
# The Runtime component is installed into a scratch root, the shared object
# there is checked, and a C host built with the SDK's compiler runs the five
# calls under qemu-ppc -cpu e300c3.
#   run.sh WORK_DIR   (emptied first; JOBS in the environment)
set -eu
[ -n "$1" ] || { echo "usage: $0 WORK_DIR" >&2; exit 2; }
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
jobs=${JOBS:-2}
# shellcheck source=tests/lib/lane.sh
. "$source_dir/tests/lib/lane.sh"
lane_begin sdk
# A step's output is kept in WORK_DIR and shown only when it fails.
LANE_LOGS=$work

# The SDK, installed: its target sysroot holds Debian's cross root (which
# the compiler also finds in its own tool directory), its native sysroot the
# toolchain file, and the environment-setup script names both.
sdk=$work/sdk
target_sysroot=$sdk/sysroots/ppce300c3-kv-linux
native_sysroot=$sdk/sysroots/x86_64-kvsdk-linux
cross_lib=$(dirname "$(powerpc-linux-gnu-gcc -print-file-name=libc.so.6)")
cross_root=$(cd "$cross_lib/.." && pwd -P)
mkdir -p "$target_sysroot/usr" "$native_sysroot/usr/share/cmake"
ln -s "$cross_root/include" "$target_sysroot/usr/include"
ln -s "$cross_root/lib" "$target_sysroot/usr/lib"
ln -s usr/lib "$target_sysroot/lib"
cp "$here/toolchain.cmake" "$native_sysroot/usr/share/cmake/OEToolchainConfig.cmake"
setup=$sdk/environment-setup-ppce300c3-kv-linux
sed "s|@SDK@|$sdk|g" "$here/environment-setup.in" >"$setup"

# shellcheck source=/dev/null
. "$setup"
build=$work/build
root=$work/root
lane_step configure "configure with the SDK's toolchain file" \
    cmake -S "$source_dir" -B "$build" --toolchain "$OE_CMAKE_TOOLCHAIN_FILE" -DKV_BUILD_TESTS=OFF
lane_step build "build with the SDK" cmake --build "$build" -j "$jobs"
lane_step install "install --component Runtime" env DESTDIR="$root" \
    cmake --install "$build" --component Runtime --prefix /usr

# What the lane stands on: the processor is named after the tune, and the
# SDK's -mcpu reaches every compile of the library, with -msdata=none.
grep -q 'set(CMAKE_SYSTEM_PROCESSOR "ppce300c3")' "$build"/CMakeFiles/*/CMakeSystem.cmake ||
    lane_fail "the toolchain file did not name the processor ppce300c3"
for flag in -mcpu=e300c3 -msdata=none; do
    grep '"file": ".*/src/' "$build/compile_commands.json" >/dev/null || lane_fail "no compile of src/ in $build"
    if grep '"command": ' "$build/compile_commands.json" | grep 'kv_objects' | grep -qv -- "$flag"; then
        lane_fail "a compile of the library lacks $flag"
    fi
done

# The root holds the shared object and its SONAME link, nothing else.
installed=$(cd "$root" && find . ! -type d | sort | tr '\n' ' ')
[ "$installed" = "./usr/lib/libkestro_vantel.so.1 ./usr/lib/libkestro_vantel.so.1.0.0 " ] ||
    lane_fail "the Runtime component installed: $installed"
if [ ! -f "$root/usr/lib/libkestro_vantel.so.1.0.0" ] ||
    [ "$(readlink "$root/usr/lib/libkestro_vantel.so.1")" != libkestro_vantel.so.1.0.0 ]; then
    lane_fail "libkestro_vantel.so.1 is not a link to the shared object libkestro_vantel.so.1.0.0"
fi
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
objects=$(find "$build/CMakeFiles/kv_objects.dir" -name '*.o' | sort | tr '\n' ';')
lane_step check "the shared-object check of the installed library" \
    cmake -DLIB="$root/usr/lib/libkestro_vantel.so.1.0.0" -DNM="$(cached CMAKE_NM)" -DREADELF="$(cached CMAKE_READELF)" \
    -DSANITIZED=OFF -DOBJECTS="$objects" -DLIBC="$(cached KV_FLOAT_ABI_LIBC)" \
    -P "$source_dir/tests/artifacts/check_shared_object.cmake"
abi=$(sed -n 's/^-- float ABI: \([a-z-]*\) .*/\1/p' "$work/check.log")
own=$(sed -n 's/^-- \([0-9]*\) symbols of the library.s own.*/\1/p' "$work/check.log")
echo "SDK build (processor ppce300c3): $abi float, $own symbols of its own, none writable;" \
    "installed /usr/lib/libkestro_vantel.so.1 -> libkestro_vantel.so.1.0.0"

# shellcheck disable=SC2086
lane_step host "build a C host with the SDK's compiler" \
    $CC $CFLAGS $LDFLAGS -std=c99 -Wall -Wextra -Werror -rdynamic -I "$source_dir/include" \
    "$source_dir/tests/c_host/c_host.c" "$root/usr/lib/libkestro_vantel.so.1" -o "$work/host"
lane_check "the C host under -cpu e300c3" \
    "$source_dir/tests/ppc-models/calls_under_cpu.sh" "$work/host" "$SDKTARGETSYSROOT" "$root/usr/lib" e300c3
lane_end
