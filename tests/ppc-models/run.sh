#!/bin/sh
# The PowerPC build on the cores of the cards it is for, as qemu-ppc's CPU
# models: the whole suite under e300c3 (MPC83xx) and 7400 (the default
# model's run is test-ppc), a C host of the five calls under 440epx, e500mc,
# 460exb, 603e, g2 and 750, and the control that shows the models are real:
# on cores without a classic FPU (e500v2, 405) the hard-float build dies of
# SIGILL.
#   tests/ppc-models/run.sh PPC_BUILD_DIR   (JOBS in the environment: ctest -j)
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/lane.sh
. "$here/../lib/lane.sh"
lane_begin ppc-models
jobs=${JOBS:-2}
scratch=$LANE_SCRATCH
# A trapped program must leave no core file behind.
# shellcheck disable=SC3045
ulimit -c 0 2>/dev/null || true

# qemu-ppc takes the model from QEMU_CPU, and ctest hands its environment to
# every test it starts through the emulator.
for model in e300c3 7400; do
    lane_step "ctest-$model" "the PowerPC suite under QEMU_CPU=$model" \
        env QEMU_CPU=$model ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
    echo "QEMU_CPU=$model: $(grep -E '^[0-9]+% tests passed' "$scratch/ctest-$model.log" || echo "no summary")"
done

host=$build/tests/kv_c_host
libc_root=$(sed -n 's/^KV_TARGET_SYSROOT:PATH=//p' "$build/CMakeCache.txt")
lane_check "the C host under the CPU models" \
    "$here/calls_under_cpu.sh" "$host" "$libc_root" "$build" 440epx e500mc 460exb 603e g2 750

# The controls: the C host started by hand and the C test started by ctest
# must both trap on a core without a classic FPU.
for model in e500v2 405; do
    # In the scratch directory, with the shell's own word on the signal
    # kept out of the lane's output.
    rc=$(
        set +e
        cd "$scratch" && { qemu-ppc -cpu "$model" -L "$libc_root" "$host" cpu >out 2>&1; echo $?; } 2>/dev/null
    )
    if [ "$rc" -eq 0 ] || ! grep -q 'uncaught target signal 4 ' "$scratch/out"; then
        cat "$scratch/out" >&2
        lane_fail "-cpu $model did not trap (exit status $rc): the hard-float build ran on a core" \
            "without a classic FPU, so the model is not in effect (above)"
        continue
    fi
    rc=0
    QEMU_CPU=$model ctest --test-dir "$build" -R '^c_abi$' >"$scratch/ctest.log" 2>&1 || rc=$?
    if [ "$rc" -eq 0 ] || ! grep -q '(ILLEGAL)' "$scratch/ctest.log"; then
        cat "$scratch/ctest.log" >&2
        lane_fail "the C test under QEMU_CPU=$model did not trap: ctest's runs do not get the model (above)"
        continue
    fi
    echo "$model (no classic FPU): the hard-float build traps, SIGILL (by hand and under ctest)"
done
lane_end
