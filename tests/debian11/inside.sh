#!/bin/sh
# Run by run.sh inside the Debian 11 root, the source tree at /src
# (read-only), the builds under /work: the library configured as a
# distribution's recipe does (plain, tests off by default on this CMake),
# built, installed and consumed through the CMake package and pkg-config,
# for the host and for the card; the consumers that build it inside their
# own build; and a request for the tests stopped in one line.
set -eu
src=/src
work=/work
jobs=${JOBS:-6}
cross_toolchain=$src/cmake/powerpc-linux-gnu.cmake
# shellcheck source=tests/lib/lane.sh
. "$src/tests/lib/lane.sh"
lane_begin debian11-inside

# build NAME CMAKE_ARGUMENTS...: /work/NAME configured and built; the
# configure's words about tests are shown. A build that fails ends the
# lane: what follows uses it.
build() {
    name=$1
    shift
    log=$work/$name.log
    cmake -S "$src" -B "$work/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$log" 2>&1 ||
        { cat "$log"; lane_die "Debian 11: $name: configure"; }
    grep "tests off" "$log" | sed "s/^/$name: /"
    grep -q -x 'KV_BUILD_TESTS:BOOL=OFF' "$work/$name/CMakeCache.txt" || lane_fail "Debian 11: $name: tests not off by default"
    cmake --build "$work/$name" -j "$jobs" >>"$log" 2>&1 || { tail -n 40 "$log"; lane_die "Debian 11: $name: build"; }
}

# passed WHAT LINE COMMAND...: LINE printed when COMMAND succeeds, a failed
# check WHAT otherwise.
passed() {
    what=$1 line=$2
    shift 2
    if "$@"; then echo "$line"; else lane_fail "Debian 11: $what"; fi
}

echo "Debian 11: $(cmake --version | head -n 1), gcc $(gcc -dumpfullversion)," \
    "$(powerpc-linux-gnu-gcc --version | head -n 1)"

build host
passed "host: make install and consume" "host: built, installed, consumed through the CMake package and pkg-config" \
    "$src/tests/install/check_install.sh" "$src/tests/install"

build ppc -DCMAKE_TOOLCHAIN_FILE="$cross_toolchain"
# This pkg-config (0.29) drops -I/usr/include and -L/usr/lib as the
# system's own before it puts the card root in front of them; the card's
# are not the system's.
export PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1
passed "ppc: install into a card root and consume" \
    "ppc: built, installed into a card root, consumed through pkg-config and the CMake package under qemu-ppc" \
    "$src/tests/install/check_target_root_install.sh" ppc "$src/tests/install" "$cross_toolchain" \
    powerpc-linux-gnu-gcc "qemu-ppc -L /usr/powerpc-linux-gnu"

for consumer in subdirectory fetchcontent; do
    if "$src/tests/consumers/check.sh" "$src" "$src/tests/consumers/$consumer" >"$work/$consumer.log" 2>&1; then
        echo "consumer $consumer: configured, built and run"
    else
        cat "$work/$consumer.log"
        lane_fail "Debian 11: consumer $consumer"
    fi
done

if cmake -S "$src" -B "$work/asked" -DKV_BUILD_TESTS=ON >"$work/asked.log" 2>&1; then
    lane_fail "Debian 11: asking for the tests on this CMake did not stop the configure"
elif ! grep -x "  Tests need CMake .* or newer (this is .*)" "$work/asked.log"; then
    cat "$work/asked.log"
    lane_fail "Debian 11: asked: no stop line"
fi
lane_end
