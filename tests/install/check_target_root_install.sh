#!/bin/sh
# Installs the cross build's preset into a scratch target root with
# "make install PRESET=<preset> PREFIX=/usr DESTDIR=<root>", from a build
# tree of this check's own (its install manifests and directory record are
# no other test's), then builds a host for the target from that root alone,
# once through pkg-config and once through the CMake package, and runs both
# under the emulator. Then make uninstall, install-strip and install-runtime
# into the same root, each uninstalled again.
#   check_target_root_install.sh PRESET CONSUMER_SOURCE_DIR TOOLCHAIN_FILE CC_COMMAND EMULATOR_COMMAND
# CC_COMMAND is the compiler with the build's flags (words split by spaces).
set -eu
preset=$1
consumer=$2
toolchain=$3
cc=$4
emulator=$5
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/lib/lane.sh
. "$source_dir/tests/lib/lane.sh"
lane_begin "install-$preset"
scratch=$LANE_SCRATCH
# shellcheck source=tests/install/make.sh
. "$source_dir/tests/install/make.sh"
root="$scratch/root"

# A make target of the source tree into the root.
kv_make() {
    made "$1" PRESET="$preset" PREFIX=/usr DESTDIR="$root"
}

# What the root holds but its directories, one line.
installed() {
    (cd "$root" && find . ! -type d | sort | tr '\n' ' ')
}

kv_make install
for file in lib/libkestro_vantel.so.1 lib/libkestro_vantel.so include/kestro_vantel.h \
    lib/pkgconfig/kestro_vantel.pc lib/cmake/kestro_vantel/kestro_vantelConfig.cmake bin/vantel-probe; do
    test -e "$root/usr/$file" || lane_fail "not installed: /usr/$file"
done
readelf -S "$root/usr/lib/libkestro_vantel.so.1" | grep -q '\.debug_info' || lane_fail "make install stripped the library"

# On the card the loader finds the library in /usr/lib; here the emulator's
# loader is pointed at the root's copy.
# shellcheck disable=SC2317 # called through lane_check
run() {
    # shellcheck disable=SC2086
    $emulator -E LD_LIBRARY_PATH="$root/usr/lib" "$@"
}

# pkg-config puts the root in front of the paths the .pc file names, once.
export PKG_CONFIG_SYSROOT_DIR="$root"
export PKG_CONFIG_LIBDIR="$root/usr/lib/pkgconfig"
flags=$(pkg-config --cflags --libs kestro_vantel | sed 's/^ *//; s/ *$//')
[ "$flags" = "-I$root/usr/include -L$root/usr/lib -lkestro_vantel" ] || lane_fail "pkg-config under the root printed: $flags"
version=$(pkg-config --modversion kestro_vantel)
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR
number=$(echo "$version" | awk -F. '{ print $1 * 10000 + $2 * 100 + $3 }')
# shellcheck disable=SC2086
lane_step pc-consumer "build the consumer through pkg-config" \
    $cc -std=c99 -rdynamic -DKV_PACKAGE_VERSION_NUMBER="$number" -o "$scratch/pc-consumer" "$consumer/consumer.c" $flags
lane_check "the consumer through pkg-config, under the emulator" run "$scratch/pc-consumer"

lane_step consumer-configure "configure the consumer for the target root" \
    cmake -S "$consumer" -B "$scratch/cmake-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKV_TARGET_ROOT="$root"
found=$(sed -n 's/^kestro_vantel_DIR:PATH=//p' "$scratch/cmake-build/CMakeCache.txt")
[ "$found" = "$root/usr/lib/cmake/kestro_vantel" ] || lane_fail "find_package found the package in '$found', not in the root"
lane_step consumer-build "build the consumer" cmake --build "$scratch/cmake-build"
lane_check "the consumer through the CMake package, under the emulator" run "$scratch/cmake-build/consumer"

# Each uninstall takes the root away, which the install made, and names
# the loader's cache of the root (/usr/lib is a trusted directory).
uninstalled() {
    kv_make uninstall
    grep -qF "run ldconfig -r $root" "$install_log" || lane_fail "no ldconfig hint after $1: $(cat "$install_log")"
    [ ! -e "$root" ] || lane_fail "uninstall after $1 left $(installed)"
}
uninstalled "make install"

kv_make install-strip
test -e "$root/usr/include/kestro_vantel.h" || lane_fail "make install-strip left out the header"
if readelf -S "$root/usr/lib/libkestro_vantel.so.1" | grep -q '\.debug_info'; then
    lane_fail "make install-strip left the debug information in"
fi
uninstalled "make install-strip"

kv_make install-runtime
[ "$(installed)" = "./usr/lib/libkestro_vantel.so.1 ./usr/lib/libkestro_vantel.so.1.0.0 " ] ||
    lane_fail "make install-runtime installed: $(installed)"
uninstalled "make install-runtime"
lane_end
