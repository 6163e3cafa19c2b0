#!/bin/sh
# The library built, installed and consumed with Debian 11's cmake 3.18 and
# gcc 10, the oldest toolchain this machine can run, for the host and, with
# Debian 11's PowerPC cross compiler, for the card (inside.sh does that
# inside the root, tests/roots/debian11/build makes the root). The source
# tree is seen read-only at /src in the root, the builds go to the root's
# /work, made afresh each run. Needs root (debootstrap, mount, chroot):
# without it the lane is skipped, with chroot's error.
#   tests/debian11/run.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
root=$source_dir/build/roots/debian11
# shellcheck source=tests/lib/lane.sh
. "$source_dir/tests/lib/lane.sh"
lane_begin debian11

if [ "$(id -u)" -ne 0 ]; then
    why=$(chroot / /bin/true 2>&1) && why="chroot / gave no error"
    lane_skip "making and entering the Debian 11 root (debootstrap, mount, chroot) needs root: as uid $(id -u), $why"
fi
lane_step root "the Debian 11 root (tests/roots/debian11/build)" "$source_dir/tests/roots/debian11/build"

# The mounts live in a namespace of their own and go with it, however the
# run ends. The mount that holds the root is made private there first, so
# that they never show outside it: the root's own, or the nearest one above.
# A plain chroot's "/" is no mount point, and what holds it cannot be named
# from inside; there the root is bound onto itself, which shows outside only
# where that holder is shared, and is then undone at once. The inner shell
# takes its values as arguments.
rm -rf "$root/work"
mkdir -p "$root/src" "$root/work"
# shellcheck disable=SC2016
lane_check "the builds inside the Debian 11 root" unshare --mount --propagation unchanged sh -eu -c '
    at=$2
    until why=$(mount --make-rprivate "$at" 2>&1); do
        if [ "$at" = / ]; then
            mount --bind "$2" "$2"
            if [ "$(findmnt -no PROPAGATION --mountpoint "$2")" != private ]; then
                umount "$2"
                why=$(printf "%s\n" "$why" | head -n 1)
                echo "no private mount holds $2 ($why; bound onto itself, it is shared outside this root)" >&2
                exit 1
            fi
            break
        fi
        at=$(dirname "$at")
    done
    mount --bind "$1" "$2/src"
    mount -o remount,bind,ro "$2/src"
    mount -t proc proc "$2/proc"
    exec chroot "$2" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
        JOBS="$3" /bin/sh /src/tests/debian11/inside.sh' sh "$source_dir" "$root" "${JOBS:-6}"
lane_end
