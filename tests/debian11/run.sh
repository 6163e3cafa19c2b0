#!/bin/sh
# The library built, installed and consumed with Debian 11's cmake 3.18 and
# gcc 10, the oldest toolchain this machine can run, for the host and, with
# Debian 11's PowerPC cross compiler, for the card (inside.sh does that
# inside the root). The root is made once with debootstrap into
# build/debian11-root and kept; it is made again when its package list is
# not the one below (the list is written into it). The source tree is seen
# read-only at /src in the root, the builds go to the root's /work, made
# afresh each run. Needs root (debootstrap, mount, chroot): without it the
# lane exits 77, skipped.
#   tests/debian11/run.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
root=$source_dir/build/debian11-root
packages=cmake,g++,make,pkg-config,g++-powerpc-linux-gnu,qemu-user

if [ "$(id -u)" -ne 0 ]; then
    echo "Debian 11 lane skipped: making and entering its root (debootstrap, mount, chroot) needs root"
    exit 77
fi

# The archive is the one this machine's apt uses; its bullseye suite.
make_root() {
    command -v debootstrap >/dev/null 2>&1 ||
        { echo "Debian 11 root not made: debootstrap is not installed (apt-get install debootstrap)"; return 1; }
    # shellcheck source=scripts/lib/private-apt.sh
    . "$source_dir/scripts/lib/private-apt.sh"
    archive=$(debian_archive)
    [ -n "$archive" ] || { echo "Debian 11 root not made: no Debian archive in this machine's apt sources"; return 1; }
    rm -rf "$root" "$root.log"
    mkdir -p "$(dirname "$root")"
    if ! debootstrap --variant=minbase --include="$packages" bullseye "$root" "$archive" >"$root.log" 2>&1; then
        echo "Debian 11 root not made: debootstrap bullseye from $archive failed ($root.log: $(tail -n 1 "$root.log"))"
        rm -rf "$root"
        return 1
    fi
    echo "$packages" >"$root/.packages"
}

[ "$(cat "$root/.packages" 2>/dev/null)" = "$packages" ] || make_root

# The mounts live in a namespace of their own and go with it, however the
# run ends. The inner shell takes its values as arguments.
rm -rf "$root/work"
mkdir -p "$root/src" "$root/work"
# shellcheck disable=SC2016
exec unshare --mount --propagation private sh -eu -c '
    mount --bind "$1" "$2/src"
    mount -o remount,bind,ro "$2/src"
    mount -t proc proc "$2/proc"
    exec chroot "$2" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
        JOBS="$3" /bin/sh /src/tests/debian11/inside.sh' sh "$source_dir" "$root" "${JOBS:-6}"
