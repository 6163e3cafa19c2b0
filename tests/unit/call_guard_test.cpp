// The cancellation guard over a pthread_setcancelstate that can be made to
// fail (this program is linked with --wrap=pthread_setcancelstate).
#include "common/call_guard.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

int failures_left = 0;

}  // namespace

extern "C" int __real_pthread_setcancelstate(int state, int* old_state);

extern "C" int __wrap_pthread_setcancelstate(int state, int* old_state) {
    if (failures_left > 0) {
        --failures_left;
        return EINVAL;
    }
    return __real_pthread_setcancelstate(state, old_state);
}

namespace {

int cancel_state() {
    int state = -1;
    __real_pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    __real_pthread_setcancelstate(state, nullptr);
    return state;
}

struct GuardCase {
    const char* name;
    int host_state;
    int failures;  // of the guard's first calls
};

class NoCancelGuard : public testing::TestWithParam<GuardCase> {};

// The caller's state comes back as it was; a guard that could not read it
// restores nothing.
TEST_P(NoCancelGuard, LeavesTheCallersState) {
    const GuardCase& c = GetParam();
    __real_pthread_setcancelstate(c.host_state, nullptr);
    failures_left = c.failures;
    {
        const kv::NoCancel guard;
        if (c.failures == 0) {
            EXPECT_EQ(cancel_state(), PTHREAD_CANCEL_DISABLE);
        }
    }
    failures_left = 0;
    EXPECT_EQ(cancel_state(), c.host_state);
    __real_pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoCancelGuard,
                         testing::Values(GuardCase{"enabled", PTHREAD_CANCEL_ENABLE, 0},
                                         GuardCase{"disabled", PTHREAD_CANCEL_DISABLE, 0},
                                         GuardCase{"enabled_and_disabling_fails", PTHREAD_CANCEL_ENABLE, 1},
                                         GuardCase{"disabled_and_disabling_fails", PTHREAD_CANCEL_DISABLE, 1}),
                         [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

}  // namespace
