#!/bin/sh
# Configures the project in a scratch directory with flags that give the
# compiler the other float ABI than the target's C library, and expects the
# configure to stop with the message that names both.
#   check_float_abi_mismatch.sh SOURCE_DIR TOOLCHAIN_FILE C_COMPILER CXX_COMPILER FLAGS LIBC_ABI
# LIBC_ABI is hard or soft: the C library's float ABI (the build's own).
set -eu
source_dir=$1
toolchain=$2
flags=$5
# shellcheck source=tests/lib/lane.sh
. "$source_dir/tests/lib/lane.sh"
lane_begin float-abi-mismatch
case "$6" in
hard) compiler_abi="soft float" libc_abi="hard float" ;;
soft) compiler_abi="hard float" libc_abi="soft float" ;;
*) lane_die "LIBC_ABI is hard or soft, not '$6'" ;;
esac
scratch=$LANE_SCRATCH

if cmake -S "$source_dir" -B "$scratch/build" ${toolchain:+--toolchain "$toolchain"} -DCMAKE_C_COMPILER="$3" \
    -DCMAKE_CXX_COMPILER="$4" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DKV_BUILD_TESTS=OFF \
    >"$scratch/out" 2>&1; then
    lane_die "configure with '$flags' succeeded; a float-ABI mismatch must stop it"
fi
# CMake wraps the message; one line of it, with single spaces, is read.
message=$(tr -s ' \n' '  ' <"$scratch/out")
for words in "Float ABI mismatch: the C compiler" "$flags) generates $compiler_abi code" \
    "C library" "is $libc_abi"; do
    case "$message" in
    *"$words"*) ;;
    *)
        cat "$scratch/out" >&2
        lane_fail "configure with '$flags' failed without saying '$words' (above)"
        ;;
    esac
done
echo "configure with '$flags' stopped: $(printf '%s\n' "$message" | sed 's/.*\(Float ABI mismatch[^)]*)[^)]*)\).*/\1/')"
lane_end
