#!/bin/sh
# Installs the library as "make install" does, from a build tree of this
# check's own (its install manifests and directory record are no other
# test's), then builds and runs a host against it twice: through the CMake
# package and through pkg-config; then uninstalls it, and installs and
# uninstalls it in a target root under two prefixes the loader there
# caches.
#   check_install.sh CONSUMER_SOURCE_DIR
set -eu
consumer=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
log="$scratch/make.log"

fail() {
    echo "$*" >&2
    exit 1
}

# A make target of the source tree on this check's own install tree; what
# the make that runs the suite passed on stays out. Its output is in $log.
kv_make() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$source_dir" INSTALL_BUILD="$scratch/tree" JOBS=2 "$@" \
        >"$log" 2>&1
}

installs() {
    kv_make install "$@" || fail "make install $*: $(cat "$log")"
}

uninstalls() {
    kv_make uninstall "$@" || fail "make uninstall $*: $(cat "$log")"
}

# Directories that are there before the install: bin empty, include holding
# another package's header.
prefix="$scratch/prefix"
mkdir -p "$prefix/bin" "$prefix/include"
: >"$prefix/include/other.h"
installs PREFIX="$prefix"
libdir="$prefix/lib"
test -L "$libdir/libkestro_vantel.so"
test -e "$libdir/libkestro_vantel.so.1"

cmake -S "$consumer" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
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
uninstalls PREFIX="$prefix"
if grep -q ldconfig "$log"; then fail "ldconfig hint for a prefix the loader does not cache: $(cat "$log")"; fi
[ -z "$(find "$prefix" -name '*kestro_vantel*' -o -name vantel-probe)" ] || fail "uninstall left files"
[ ! -e "$libdir" ] || fail "uninstall left $libdir, which the install made"
if [ ! -d "$prefix/bin" ] || [ ! -f "$prefix/include/other.h" ]; then
    fail "uninstall removed what was there before"
fi

# A target root whose loader caches /usr/lib and its multiarch directories
# (trusted) and /opt/kv/lib (its ld.so.conf, through an include): the hint
# names the root.
root="$scratch/root"
mkdir -p "$root/etc/ld.so.conf.d"
echo 'include /etc/ld.so.conf.d/*.conf' >"$root/etc/ld.so.conf"
printf '# a package of the card\n/opt/kv/lib\n' >"$root/etc/ld.so.conf.d/kv.conf"
for target_prefix in /usr /opt/kv; do
    installs PREFIX="$target_prefix" DESTDIR="$root"
    uninstalls PREFIX="$target_prefix" DESTDIR="$root"
    grep -qF "run ldconfig -r $root" "$log" || fail "no ldconfig hint after uninstalling from $target_prefix: $(cat "$log")"
    [ ! -e "$root$target_prefix" ] || fail "uninstall left $root$target_prefix, which the install made"
done
