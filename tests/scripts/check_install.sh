#!/bin/sh
# Installs the built library into a scratch prefix, then builds and runs a
# host against it twice: through the CMake package and through pkg-config.
#   check_install.sh BUILD_DIR CONSUMER_SOURCE_DIR
set -eu
build=$1
consumer=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
libdir=$(cd "$scratch/prefix" && for dir in lib*/; do echo "$dir"; break; done)
libdir="$scratch/prefix/${libdir%/}"
test -L "$libdir/libkestro_vantel.so"
test -e "$libdir/libkestro_vantel.so.1"

cmake -S "$consumer" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$scratch/cmake-build/consumer"

if command -v pkg-config >/dev/null 2>&1; then
    export PKG_CONFIG_PATH="$libdir/pkgconfig"
    number=$(pkg-config --modversion kestro_vantel | awk -F. '{ print $1 * 10000 + $2 * 100 + $3 }')
    # shellcheck disable=SC2046
    cc -std=c99 -rdynamic -DKV_PACKAGE_VERSION_NUMBER="$number" -o "$scratch/pc-consumer" "$consumer/consumer.c" \
        $(pkg-config --cflags --libs kestro_vantel)
    LD_LIBRARY_PATH="$libdir" "$scratch/pc-consumer"
else
    echo "pkg-config not installed: pkg-config check skipped"
fi
