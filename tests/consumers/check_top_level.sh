#!/bin/sh
# This tree configured at the top level on a machine view without
# GoogleTest: a plain configure says in one line that the tests are off and
# why, and builds the library and the probe; asking for the tests stops the
# configure with that line.
#   check_top_level.sh SOURCE_DIR
set -eu
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
why="Tests need Debian's package googletest (no sources at /nonexistent)"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

build=$scratch/plain
cmake -S "$source_dir" -B "$build" -DKV_GTEST_SOURCE_DIR=/nonexistent >"$scratch/plain.log" 2>&1 ||
    { cat "$scratch/plain.log"; fail "a plain configure without GoogleTest failed"; }
said=$(grep -i -e test -e googletest "$scratch/plain.log" || true)
[ "$said" = "-- $why: tests off (-DKV_BUILD_TESTS=ON asks for them)" ] ||
    fail "a plain configure without GoogleTest said: $said"
grep -q -x 'KV_BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt" || fail "tests are not off in the cache"
cmake --build "$build" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; fail "the library did not build"; }
for built in libkestro_vantel.so.1 vantel-probe; do
    test -e "$build/$built" || fail "a plain configure without GoogleTest did not build $built"
done

if cmake -S "$source_dir" -B "$scratch/asked" -DKV_GTEST_SOURCE_DIR=/nonexistent -DKV_BUILD_TESTS=ON \
    >"$scratch/asked.log" 2>&1; then
    fail "asking for tests without GoogleTest did not stop the configure"
fi
grep -q -x "  $why" "$scratch/asked.log" || { cat "$scratch/asked.log"; fail "the stop does not say: $why"; }
