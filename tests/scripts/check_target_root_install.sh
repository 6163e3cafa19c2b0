#!/bin/sh
# Installs the cross build into a scratch target root, as
# "make install PRESET=ppc PREFIX=/usr DESTDIR=<root>" does, then builds a
# host for the target from that root alone, once through pkg-config and once
# through the CMake package, and runs both under the emulator.
#   check_target_root_install.sh BUILD_DIR CONSUMER_SOURCE_DIR TOOLCHAIN_FILE CC_COMMAND EMULATOR_COMMAND
# CC_COMMAND is the compiler with the build's flags (words split by spaces).
set -eu
build=$1
consumer=$2
toolchain=$3
cc=$4
emulator=$5
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
for file in lib/libkestro_vantel.so.1 lib/libkestro_vantel.so include/kestro_vantel.h \
    lib/pkgconfig/kestro_vantel.pc lib/cmake/kestro_vantel/kestro_vantelConfig.cmake; do
    test -e "$root/usr/$file" || { echo "not installed: /usr/$file" >&2; exit 1; }
done

# On the card the loader finds the library in /usr/lib; here the emulator's
# loader is pointed at the root's copy.
run() {
    # shellcheck disable=SC2086
    $emulator -E LD_LIBRARY_PATH="$root/usr/lib" "$@"
}

# pkg-config puts the root in front of the paths the .pc file names, once.
export PKG_CONFIG_SYSROOT_DIR="$root"
export PKG_CONFIG_LIBDIR="$root/usr/lib/pkgconfig"
flags=$(pkg-config --cflags --libs kestro_vantel | sed 's/^ *//; s/ *$//')
if [ "$flags" != "-I$root/usr/include -L$root/usr/lib -lkestro_vantel" ]; then
    echo "pkg-config under the root printed: $flags" >&2
    exit 1
fi
version=$(pkg-config --modversion kestro_vantel)
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR
number=$(echo "$version" | awk -F. '{ print $1 * 10000 + $2 * 100 + $3 }')
# shellcheck disable=SC2086
$cc -std=c99 -rdynamic -DKV_PACKAGE_VERSION_NUMBER="$number" -o "$scratch/pc-consumer" \
    "$consumer/consumer.c" $flags
run "$scratch/pc-consumer"

cmake -S "$consumer" -B "$scratch/cmake-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKV_TARGET_ROOT="$root" >/dev/null
found=$(sed -n 's/^kestro_vantel_DIR:PATH=//p' "$scratch/cmake-build/CMakeCache.txt")
if [ "$found" != "$root/usr/lib/cmake/kestro_vantel" ]; then
    echo "find_package found the package in '$found', not in the root" >&2
    exit 1
fi
cmake --build "$scratch/cmake-build" >/dev/null
run "$scratch/cmake-build/consumer"
