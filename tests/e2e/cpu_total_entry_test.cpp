// get_vokCPUTotalEntry through the shared object; this executable is the
// host and exports the two services (see test_host.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kestro_vantel.h"
#include "test_host.h"

namespace {

struct Outcome {
    std::uint32_t status;
    vokCPUTotalEntry entry;
    std::string printed;
};

// Makes one request with standard output captured and returns the row by value, so tests never
// handle the allocated entry. A null out pointer is recorded as a failure here, and the run
// continues.
Outcome call(std::uint32_t index_len, std::int32_t mode, std::uint32_t context) {
    vokCPUTotalEntry* out = nullptr;
    testing::internal::CaptureStdout();
    const std::uint32_t status = get_vokCPUTotalEntry(index_len, mode, &out, context);
    // The 0xAAAAAAAA filler survives only when no entry came back; it matches neither the expected
    // row nor the expected zeros, so such a call cannot pass by accident.
    Outcome o{status, {0xAAAAAAAAU, 0xAAAAAAAAU}, testing::internal::GetCapturedStdout()};
    EXPECT_NE(out, nullptr);
    if (out != nullptr) {
        o.entry = *out;
        // The entry is released with free by the caller, on the no-instance path too, since that
        // path also returns an entry.
        std::free(out);
    }
    return o;
}

struct RequestCase {
    std::uint32_t index_len;
    std::int32_t mode;
    // True only for length 0 with MODE_NEXT and length 1 with MODE_EXACT; any other pair must be
    // refused.
    bool names_row;
};

class CpuTotalRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(CpuTotalRequest, RowOnlyForTheTwoCombinations) {
    const RequestCase& c = GetParam();
    // Slot 3 with a set mapping of 1234: a named row must ask the mapping service for 2, one less
    // than the slot, and report 1234.
    kvtest::host_configure(3, true, 1234);
    const Outcome o = call(c.index_len, c.mode, 42);
    const kvtest::HostCalls calls = kvtest::host_calls();
    EXPECT_EQ(o.printed, "");
    if (c.names_row) {
        EXPECT_EQ(o.status, STATUS_OK);
        EXPECT_EQ(o.entry.index, 1U);
        EXPECT_EQ(o.entry.physical_index, 1234U);
        EXPECT_EQ(calls.slot_calls, 1);
        EXPECT_EQ(calls.mapping_calls, 1);
        EXPECT_EQ(calls.slot_argument, 2);
        EXPECT_EQ(calls.context, 42U);
        // The value handed to the mapping service must already be zero, so a service that leaves
        // it untouched yields index 0 and not garbage.
        EXPECT_TRUE(calls.value_was_preset_to_zero);
    } else {
        // A refused request still yields a zeroed entry, and neither host service may be
        // consulted.
        EXPECT_EQ(o.status, ERR_NO_INSTANCE);
        EXPECT_EQ(o.entry.index, 0U);
        EXPECT_EQ(o.entry.physical_index, 0U);
        EXPECT_EQ(calls.slot_calls, 0);
        EXPECT_EQ(calls.mapping_calls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CpuTotalRequest,
                         testing::Values(RequestCase{0, MODE_NEXT, true}, RequestCase{1, MODE_EXACT, true},
                                         RequestCase{0, MODE_EXACT, false}, RequestCase{1, MODE_NEXT, false},
                                         RequestCase{2, MODE_EXACT, false}, RequestCase{2, MODE_NEXT, false},
                                         RequestCase{0xFFFFFFFFU, MODE_NEXT, false}, RequestCase{0, 3, false},
                                         RequestCase{1, 3, false}, RequestCase{0, 0, false}, RequestCase{1, 0, false},
                                         RequestCase{0, -1, false}, RequestCase{1, -1, false},
                                         RequestCase{2, 3, false}),
                         [](const testing::TestParamInfo<RequestCase>& info) {
                             // gtest parameter names allow no minus sign, so length 0 with mode -1
                             // becomes len0_modeminus1.
                             const std::int32_t m = info.param.mode;
                             return "len" + std::to_string(info.param.index_len) + "_mode" + (m < 0 ? "minus" : "") +
                                    std::to_string(m < 0 ? -m : m);
                         });

TEST(CpuTotalEntry, SlotFiveMapsAsFour) {
    kvtest::host_configure(5, true, 7);
    const Outcome o = call(1, MODE_EXACT, 0);
    EXPECT_EQ(kvtest::host_calls().slot_argument, 4);
    EXPECT_EQ(o.entry.physical_index, 7U);
}

TEST(CpuTotalEntry, UnsetMappingGivesZeroIndex) {
    // 999 is configured but not set, so it must not show up in the row; the status stays
    // STATUS_OK.
    kvtest::host_configure(5, false, 999);
    const Outcome o = call(0, MODE_NEXT, 0);
    EXPECT_EQ(o.status, STATUS_OK);
    EXPECT_EQ(o.entry.index, 1U);
    EXPECT_EQ(o.entry.physical_index, 0U);
    EXPECT_EQ(kvtest::host_calls().mapping_calls, 1);
}

TEST(CpuTotalEntry, ContextPassesThroughUnchanged) {
    // The first two values have the top bit set, which would expose a signed or narrowing
    // conversion on the way.
    for (const std::uint32_t context : {0xFFFFFFFFU, 0x80000001U, 0U}) {
        kvtest::host_configure(1, true, 5);
        (void)call(1, MODE_EXACT, context);
        EXPECT_EQ(kvtest::host_calls().context, context);
    }
}

TEST(CpuTotalEntry, ExtremeSlotsDoNotOverflow) {
    // One less than INT32_MIN has to wrap to INT32_MAX; plain signed subtraction would be
    // undefined behaviour.
    kvtest::host_configure(INT32_MIN, true, 1);
    EXPECT_EQ(call(1, MODE_EXACT, 0).status, STATUS_OK);
    EXPECT_EQ(kvtest::host_calls().slot_argument, INT32_MAX);
    kvtest::host_configure(0, true, 1);
    (void)call(1, MODE_EXACT, 0);
    // Slot 0 is not clamped: the service receives -1.
    EXPECT_EQ(kvtest::host_calls().slot_argument, -1);
}

}  // namespace
