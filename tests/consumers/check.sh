#!/bin/sh
# Configures, builds and runs a consumer that builds the library inside its
# own build, on a machine view without GoogleTest: the build must hold the
# library, its target and the consumer alone (no test, probe, fuzzer or
# benchmark target, no test registered), and say nothing about tests.
#   check.sh SOURCE_DIR CONSUMER_DIR
set -eu
source_dir=$1
consumer=$2
# shellcheck source=tests/lib/lane.sh
. "$source_dir/tests/lib/lane.sh"
lane_begin "consumer-$(basename "$consumer")"
scratch=$LANE_SCRATCH
build=$scratch/build

lane_step configure "configure of $consumer" cmake -S "$consumer" -B "$build" -DKV_SOURCE_DIR="$source_dir" \
    -DKV_GTEST_SOURCE_DIR=/nonexistent -DCMAKE_BUILD_TYPE=RelWithDebInfo
if grep -i -e 'tests' -e 'googletest' "$scratch/configure.log"; then
    lane_fail "a consumer's configure speaks of tests (above)"
fi
lane_step build "build of $consumer" cmake --build "$build"
lane_check "the consumer ran" "$build/consumer"

# Every target the build made, from the build system's own list.
targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | sort)
unexpected=$(printf '%s\n' "$targets" | grep -v -x -e all -e clean -e depend -e edit_cache -e rebuild_cache \
    -e install -e install/local -e install/strip -e list_install_components \
    -e consumer -e kestro_vantel -e kv_objects -e '.*\.[iso]' || true)
[ -z "$unexpected" ] || lane_fail "the consumer's build holds targets it did not ask for:" "$unexpected"
if [ -e "$build/CTestTestfile.cmake" ] || [ -e "$build/kestro_vantel/CTestTestfile.cmake" ]; then
    lane_fail "the consumer's build registers tests"
fi
lane_end
