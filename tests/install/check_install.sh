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

# Uninstall removes a file only while it is still the one this build's
# install wrote at its path, and names each file it keeps with the reason;
# every other file goes. Each row: its steps into a root of its own (card's
# root, a blank and a quote in its path): make targets, and what someone
# else does to the files between or after them; other, files another
# package put into a second root, byte for byte the install's own, which
# the uninstall is then run on (the install's own root uninstalled after
# it); kept, each file the uninstall keeps, with its reason. A row's prefix
# is /opt/kv unless it says. Only the inode tells a copy with the same bytes
# from the file the install wrote, and only the content tells a file
# written over in place.
#   replace:FILE  replaced by a copy of itself (the same bytes, another inode)
#   rewrite:FILE  written over in place (the same inode, other bytes)
#   relink:FILE   the link made anew, to the same target
nl='
'
kept_reason() {
    case $1 in
    unwritten) echo "this build's installs wrote no file there" ;;
    replaced) echo "replaced since this build's install wrote it" ;;
    changed) echo "changed since this build's install wrote it" ;;
    *) lane_die "uninstall row: no reason '$1'" ;;
    esac
}
rows=0
uninstall_row() {
    name="" steps="" row_prefix=/opt/kv other="" kept=""
    for field in "$@"; do
        case $field in
        case=*) name=${field#case=} ;;
        steps=*) steps=${field#steps=} ;;
        prefix=*) row_prefix=${field#prefix=} ;;
        other=*) other=${field#other=} ;;
        kept=*) kept=${field#kept=} ;;
        *) lane_die "uninstall row: no field '$field'" ;;
        esac
    done
    rows=$((rows + 1))
    root="$scratch/uninstall $rows/card's root"
    for step in $steps; do
        file="$root/${step#*:}"
        case $step in
        replace:*) cp "$file" "$file.new" && mv -f "$file.new" "$file" ;;
        rewrite:*) echo "another package's" >"$file" ;;
        relink:*) target=$(readlink "$file") && rm -f "$file" && ln -s "$target" "$file" ;;
        *) made "$step" PREFIX="$row_prefix" DESTDIR="$root" ;;
        esac
    done
    from=$root
    if [ -n "$other" ]; then
        from="$scratch/uninstall $rows/another root"
        for file in $other; do
            mkdir -p "$(dirname "$from/$file")"
            cp "$root/$file" "$from/$file"
        done
    fi
    if install_make uninstall PREFIX="$row_prefix" DESTDIR="$from"; then
        [ -z "$other" ] || lane_fail "$name: the uninstall removed none of its files, yet succeeded"
    elif [ -z "$other" ]; then
        lane_fail "$name: make uninstall: $(cat "$install_log")"
    elif ! grep -qxF "nothing to uninstall: none of the files make install puts in place is under $from$row_prefix (check DESTDIR and PREFIX)" "$install_log"; then
        lane_fail "$name: the uninstall said: $(cat "$install_log")"
    fi
    want_lines="" want_left=""
    for entry in $kept; do
        want_lines="$want_lines-- Kept: $from/${entry%:*}: $(kept_reason "${entry##*:}")$nl"
        want_left="$want_left./${entry%:*}$nl"
    done
    lines=$(grep '^-- Kept: ' "$install_log" | sort)
    [ "$lines" = "$(printf '%s' "$want_lines" | sort)" ] || lane_fail "$name: the uninstall said: $(cat "$install_log")"
    left=""
    [ ! -d "$from" ] || left=$(cd "$from" && find . ! -type d | sort)
    [ "$left" = "$(printf '%s' "$want_left" | sort)" ] || lane_fail "$name: the uninstall left $left"
    if [ -n "$other" ]; then
        made uninstall PREFIX="$row_prefix" DESTDIR="$root"
        [ ! -e "$root" ] || lane_fail "$name: the uninstall of the install's own root left $(find "$root")"
    fi
}
uninstall_row case="another package's copies of the header and the probe in a root the install never wrote" \
    prefix=/usr steps=install other="usr/include/kestro_vantel.h usr/bin/vantel-probe" \
    kept="usr/include/kestro_vantel.h:unwritten usr/bin/vantel-probe:unwritten"
uninstall_row case="the header replaced by a copy after the install" \
    steps="install replace:opt/kv/include/kestro_vantel.h" kept="opt/kv/include/kestro_vantel.h:replaced"
uninstall_row case="the probe written over in place after the install" \
    steps="install rewrite:opt/kv/bin/vantel-probe" kept="opt/kv/bin/vantel-probe:changed"
uninstall_row case="the development link made anew after the install" \
    steps="install relink:opt/kv/lib/libkestro_vantel.so" kept="opt/kv/lib/libkestro_vantel.so:replaced"
uninstall_row case="a re-install over a replaced header (which it writes again), then the probe written over" \
    steps="install replace:opt/kv/include/kestro_vantel.h install rewrite:opt/kv/bin/vantel-probe" \
    kept="opt/kv/bin/vantel-probe:changed"
uninstall_row case="install-strip over an install (the library stripped in place), then the header written over" \
    steps="install install-strip rewrite:opt/kv/include/kestro_vantel.h" kept="opt/kv/include/kestro_vantel.h:changed"
uninstall_row case="install-runtime, then its SONAME link made anew" \
    steps="install-runtime relink:opt/kv/lib/libkestro_vantel.so.1" kept="opt/kv/lib/libkestro_vantel.so.1:replaced"

# An install by a tree that kept no file record: each of its files stays,
# named, and the uninstall fails saying what to do; the same install again
# records them, and the uninstall after it removes them all.
root="$scratch/older tree's root"
made install PREFIX=/opt/kv DESTDIR="$root"
rm "$LANE_SCRATCH/tree/install_files.txt"
if install_make uninstall PREFIX=/opt/kv DESTDIR="$root"; then lane_fail "uninstall without a file record succeeded"; fi
want=$(while IFS= read -r file || [ -n "$file" ]; do
    echo "-- Kept: $root$file: this build's install kept no record of the files it wrote"
done <"$LANE_SCRATCH/tree/install_manifest.txt" | sort)
[ "$(grep '^-- Kept: ' "$install_log" | sort)" = "$want" ] || lane_fail "uninstall without a file record said: $(cat "$install_log")"
grep -qxF "nothing uninstalled: the install in $LANE_SCRATCH/tree kept no record of the files it wrote (an older tree's install); run the same make install again, then make uninstall" "$install_log" ||
    lane_fail "uninstall without a file record said: $(cat "$install_log")"
made install PREFIX=/opt/kv DESTDIR="$root"
made uninstall PREFIX=/opt/kv DESTDIR="$root"
[ ! -e "$root" ] || lane_fail "uninstall after a re-install that recorded the files left $(find "$root")"

# A prefix that is not absolute stops the install, saying so.
if install_make install PREFIX=opt/kv DESTDIR="$scratch/relative"; then lane_fail "make install took PREFIX=opt/kv"; fi
grep -qF "PREFIX must be an absolute path" "$install_log" || lane_fail "PREFIX=opt/kv: $(cat "$install_log")"
[ ! -e "$scratch/relative" ] || lane_fail "make install PREFIX=opt/kv installed"
lane_end
