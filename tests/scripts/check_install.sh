#!/bin/sh
# Installs the built library into a scratch prefix, then builds and runs a
# host against it twice: through the CMake package and through pkg-config;
# then uninstalls it, and installs and uninstalls it in a target root under
# two prefixes the loader there caches.
#   check_install.sh BUILD_DIR CONSUMER_SOURCE_DIR
set -eu
build=$1
consumer=$2
uninstall="$(cd "$(dirname "$0")/../.." && pwd)/scripts/uninstall"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "$*" >&2
    exit 1
}

# Directories that are there before the install: bin empty, include holding
# another package's header.
mkdir -p "$scratch/prefix/bin" "$scratch/prefix/include"
: >"$scratch/prefix/include/other.h"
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

# The files go, and the directories the install made once they are empty;
# those that were there stay. The scratch prefix is not in the loader's
# cache, so there is no ldconfig hint.
out=$("$uninstall" "" "$scratch/prefix" "$build/install_manifest.txt")
case "$out" in *ldconfig*) fail "ldconfig hint for a prefix the loader does not cache: $out" ;; esac
[ -z "$(find "$scratch/prefix" -name '*kestro_vantel*' -o -name vantel-probe)" ] || fail "uninstall left files"
[ ! -e "$libdir" ] || fail "uninstall left $libdir, which the install made"
if [ ! -d "$scratch/prefix/bin" ] || [ ! -f "$scratch/prefix/include/other.h" ]; then
    fail "uninstall removed what was there before"
fi

# A target root whose loader caches /usr/lib (a trusted directory) and
# /opt/kv/lib (its ld.so.conf, through an include): the hint names the root.
root="$scratch/root"
mkdir -p "$root/etc/ld.so.conf.d"
echo 'include /etc/ld.so.conf.d/*.conf' >"$root/etc/ld.so.conf"
printf '# a package of the card\n/opt/kv/lib\n' >"$root/etc/ld.so.conf.d/kv.conf"
for target_prefix in /usr /opt/kv; do
    DESTDIR="$root" cmake --install "$build" --prefix "$target_prefix" >/dev/null
    out=$("$uninstall" "$root" "$target_prefix" "$build/install_manifest.txt")
    case "$out" in *"run ldconfig -r $root"*) ;; *) fail "no ldconfig hint after uninstalling from $target_prefix: $out" ;; esac
    [ ! -e "$root$target_prefix" ] || fail "uninstall left $root$target_prefix, which the install made"
done
