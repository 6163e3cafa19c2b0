#!/bin/sh
# This tree configured at the top level on a machine view without
# GoogleTest: a plain configure says in one line that the tests are off and
# why, and builds the library and the probe; asking for the tests stops the
# configure with that line.
#   check_top_level.sh SOURCE_DIR
set -eu
source_dir=$1
# shellcheck source=tests/lib/lane.sh
. "$source_dir/tests/lib/lane.sh"
lane_begin top-level
scratch=$LANE_SCRATCH
why="Tests need Debian's package googletest (no sources at /nonexistent)"

build=$scratch/plain
lane_step plain "a plain configure without GoogleTest" \
    cmake -S "$source_dir" -B "$build" -DKV_GTEST_SOURCE_DIR=/nonexistent
# The line that names the build directory names the scratch directory too.
said=$(grep -v '^-- Build files have been written to: ' "$scratch/plain.log" | grep -i -e test -e googletest || true)
[ "$said" = "-- $why: tests off (-DKV_BUILD_TESTS=ON asks for them)" ] ||
    lane_fail "a plain configure without GoogleTest said: $said"
grep -q -x 'KV_BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt" || lane_fail "tests are not off in the cache"
lane_step build "the library did not build" cmake --build "$build"
for built in libkestro_vantel.so.1 vantel-probe; do
    test -e "$build/$built" || lane_fail "a plain configure without GoogleTest did not build $built"
done

if cmake -S "$source_dir" -B "$scratch/asked" -DKV_GTEST_SOURCE_DIR=/nonexistent -DKV_BUILD_TESTS=ON \
    >"$scratch/asked.log" 2>&1; then
    lane_fail "asking for tests without GoogleTest did not stop the configure"
fi
grep -q -x "  $why" "$scratch/asked.log" || { cat "$scratch/asked.log" >&2; lane_fail "the stop does not say: $why"; }
lane_end
