#!/bin/sh
# Installs the library as "make install" does, from a build tree of this
# check's own (its install manifests and directory record are no other
# test's), then builds and runs a host against it twice: through the CMake
# package and through pkg-config; then uninstalls it, and installs and
# uninstalls it in a target root under two prefixes the loader there
# caches, beside directories a user made, in a staging tree made again by
# someone else, and under a DESTDIR or PREFIX with blanks or doubled slashes.
#   check_install.sh CONSUMER_SOURCE_DIR
set -eu
consumer=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/lib/lane.sh
. "$source_dir/tests/lib/lane.sh"
lane_begin install
scratch=$LANE_SCRATCH
# shellcheck source=tests/install/make.sh
. "$source_dir/tests/install/make.sh"

# Directories that are there before the install: bin empty, include holding
# another package's header. The prefix has a blank, which the CMake package
# and the pkg-config file (its paths quoted) keep.
prefix="$scratch/pre fix"
mkdir -p "$prefix/bin" "$prefix/include"
: >"$prefix/include/other.h"
made install PREFIX="$prefix"
libdir="$prefix/lib"
test -L "$libdir/libkestro_vantel.so" || lane_fail "no link $libdir/libkestro_vantel.so"
test -e "$libdir/libkestro_vantel.so.1" || lane_die "no $libdir/libkestro_vantel.so.1"

lane_step consumer-configure "configure the consumer against $prefix" \
    cmake -S "$consumer" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix"
lane_step consumer-build "build the consumer" cmake --build "$scratch/cmake-build"
lane_check "the consumer through the CMake package" env LD_LIBRARY_PATH="$libdir" "$scratch/cmake-build/consumer"

if command -v pkg-config >/dev/null 2>&1; then
    export PKG_CONFIG_PATH="$libdir/pkgconfig"
    number=$(pkg-config --modversion kestro_vantel | awk -F. '{ print $1 * 10000 + $2 * 100 + $3 }')
    # pkg-config writes its flags as shell words, the blank escaped.
    eval "set -- $(pkg-config --cflags --libs kestro_vantel)"
    [ "$1" = "-I$prefix/include" ] || lane_fail "pkg-config printed: $(pkg-config --cflags --libs kestro_vantel)"
    lane_step pc-consumer "build the consumer through pkg-config" \
        cc -std=c99 -rdynamic -DKV_PACKAGE_VERSION_NUMBER="$number" -o "$scratch/pc-consumer" "$consumer/consumer.c" "$@"
    lane_check "the consumer through pkg-config" env LD_LIBRARY_PATH="$libdir" "$scratch/pc-consumer"
else
    lane_skip_case "pkg-config not installed: the consumer through pkg-config"
fi

# The files go, and the directories the install made once they are empty;
# those that were there stay. The scratch prefix is not in the loader's
# cache, so there is no ldconfig hint.
made uninstall PREFIX="$prefix"
if grep -q ldconfig "$install_log"; then lane_fail "ldconfig hint for a prefix the loader does not cache: $(cat "$install_log")"; fi
[ -z "$(find "$prefix" -name '*kestro_vantel*' -o -name vantel-probe)" ] || lane_fail "uninstall left files"
[ ! -e "$libdir" ] || lane_fail "uninstall left $libdir, which the install made"
if [ ! -d "$prefix/bin" ] || [ ! -f "$prefix/include/other.h" ]; then
    lane_fail "uninstall removed what was there before"
fi

# A target root whose loader caches /usr/lib and its multiarch directories
# (trusted) and /opt/kv/lib (its ld.so.conf, through an include): the hint
# names the root.
root="$scratch/root"
mkdir -p "$root/etc/ld.so.conf.d"
echo 'include /etc/ld.so.conf.d/*.conf' >"$root/etc/ld.so.conf"
printf '# a package of the card\n/opt/kv/lib\n' >"$root/etc/ld.so.conf.d/kv.conf"
for target_prefix in /usr /opt/kv; do
    made install PREFIX="$target_prefix" DESTDIR="$root"
    made uninstall PREFIX="$target_prefix" DESTDIR="$root"
    grep -qF "run ldconfig -r $root" "$install_log" || lane_fail "no ldconfig hint after uninstalling from $target_prefix: $(cat "$install_log")"
    [ ! -e "$root$target_prefix" ] || lane_fail "uninstall left $root$target_prefix, which the install made"
done

# Empty directories a user made, whatever their names, stay: a staging root
# and a prefix both called kestro_vantel.
user="$scratch/kestro_vantel"
mkdir -p "$user/opt/kestro_vantel"
made install PREFIX=/opt/kestro_vantel DESTDIR="$user"
made uninstall PREFIX=/opt/kestro_vantel DESTDIR="$user"
[ -d "$user/opt/kestro_vantel" ] || lane_fail "uninstall removed $user/opt/kestro_vantel, which a user made"
[ -z "$(ls -A "$user/opt/kestro_vantel")" ] || lane_fail "uninstall left $(ls -A "$user/opt/kestro_vantel")"

# A staging tree deleted after an install and made again by someone else,
# with directories of its own where the install had made its own: neither
# an uninstall then (nothing of the install is left) nor one after a second
# install removes them.
stage="$scratch/stage"
made install PREFIX=/usr DESTDIR="$stage"
rm -rf "$stage"
mkdir -p "$stage/usr/bin" "$stage/usr/include" "$stage/usr/lib"
if install_make uninstall PREFIX=/usr DESTDIR="$stage"; then lane_fail "uninstall of a tree without the files succeeded"; fi
made install PREFIX=/usr DESTDIR="$stage"
made uninstall PREFIX=/usr DESTDIR="$stage"
for dir in usr/bin usr/include usr/lib; do
    [ -d "$stage/$dir" ] || lane_fail "uninstall removed $dir of a staging tree made again by someone else"
done

# A DESTDIR and a PREFIX with blanks or doubled slashes install there and
# uninstall all the install made, DESTDIR included.
while IFS='|' read -r destdir target_prefix; do
    made install PREFIX="$target_prefix" DESTDIR="$destdir"
    [ -e "$destdir$target_prefix/lib/libkestro_vantel.so.1" ] || lane_fail "no library in $destdir$target_prefix/lib"
    made uninstall PREFIX="$target_prefix" DESTDIR="$destdir"
    [ ! -e "$destdir" ] || lane_fail "uninstall from '$destdir' '$target_prefix' left $(find "$destdir")"
done <<EOF
$scratch/card root|/opt/kv
$scratch/root2|/opt/kestro vantel
$scratch/root3|/opt//kv
$scratch//root4/|/opt/kv/
EOF

# A prefix that is not absolute stops the install, saying so.
if install_make install PREFIX=opt/kv DESTDIR="$scratch/relative"; then lane_fail "make install took PREFIX=opt/kv"; fi
grep -qF "PREFIX must be an absolute path" "$install_log" || lane_fail "PREFIX=opt/kv: $(cat "$install_log")"
[ ! -e "$scratch/relative" ] || lane_fail "make install PREFIX=opt/kv installed"
lane_end
