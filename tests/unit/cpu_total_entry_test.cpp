// The CPU-total row accessor's own steps: the allocator failing, and the
// slot argument the entity mapping gets.
#include "tables/cpu_total_entry.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "expected_output.h"
#include "kestro_vantel.h"
#include "test_host.h"

namespace {

void* failing_alloc(std::size_t /*size*/) {
    return nullptr;
}

TEST(CpuTotalEntryAllocFailure, StoresNullAndCallsNoService) {
    // Gives the host a usable slot and index and clears its counts, so a service call made in
    // spite of the failed allocation would show up below.
    kvtest::host_configure(5, true, 77);
    for (const std::uint32_t index_len : {0U, 1U, 2U}) {
        // Set anew for each length, so a null left by one pass cannot satisfy the next.
        auto* entry = reinterpret_cast<vokCPUTotalEntry*>(0x1);
        testing::internal::CaptureStdout();
        const std::uint32_t status = kv::cpu_total_entry(index_len, MODE_EXACT, &entry, 9, failing_alloc);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kvtest::kMallocFailed);
        EXPECT_EQ(status, ERR_NO_MEMORY);
        EXPECT_EQ(entry, nullptr);
    }
    // Read once after the loop: a call in any of the three passes makes a count non-zero.
    EXPECT_EQ(kvtest::host_calls().slot_calls, 0);
    EXPECT_EQ(kvtest::host_calls().mapping_calls, 0);
}

TEST(MappingSlot, IsSlotLessOneWithoutOverflow) {
    EXPECT_EQ(kv::mapping_slot(5), 4);
    // Slot 0 is not held at 0: it maps to -1, as plain subtraction gives.
    EXPECT_EQ(kv::mapping_slot(0), -1);
    EXPECT_EQ(kv::mapping_slot(INT32_MAX), INT32_MAX - 1);
    EXPECT_EQ(kv::mapping_slot(INT32_MIN), INT32_MAX);
}

}  // namespace
