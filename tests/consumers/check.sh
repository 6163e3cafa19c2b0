#!/bin/sh
# Configures, builds and runs a consumer that builds the library inside its
# own build, on a machine view without GoogleTest: the build must hold the
# library, its target and the consumer alone (no test, probe, fuzzer or
# benchmark target, no test registered), and say nothing about tests.
#   check.sh SOURCE_DIR CONSUMER_DIR
set -eu
source_dir=$1
consumer=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build=$scratch/build

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake -S "$consumer" -B "$build" -DKV_SOURCE_DIR="$source_dir" -DKV_GTEST_SOURCE_DIR=/nonexistent \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log"; fail "configure of $consumer"; }
if grep -i -e 'tests' -e 'googletest' "$scratch/configure.log"; then
    fail "a consumer's configure speaks of tests (above)"
fi
cmake --build "$build" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; fail "build of $consumer"; }
"$build/consumer"

# Every target the build made, from the build system's own list.
targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | sort)
unexpected=$(printf '%s\n' "$targets" | grep -v -x -e all -e clean -e depend -e edit_cache -e rebuild_cache \
    -e install -e install/local -e install/strip -e list_install_components \
    -e consumer -e kestro_vantel -e kv_objects -e '.*\.[iso]' || true)
[ -z "$unexpected" ] || fail "the consumer's build holds targets it did not ask for:" "$unexpected"
if [ -e "$build/CTestTestfile.cmake" ] || [ -e "$build/kestro_vantel/CTestTestfile.cmake" ]; then
    fail "the consumer's build registers tests"
fi
