/*
 * Checks what two row accessors do when the allocator they are handed returns null: they print a
 * message, return ERR_NO_MEMORY and store null for the caller. The last test covers the slot
 * arithmetic alone, at the ends of the int32_t range.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "kestro_vantel.h"
#include "stand_in_ps.h"
#include "tables/cpu_total_entry.h"
#include "tables/process_entry.h"
#include "test_host.h"

namespace {

void* failing_alloc(std::size_t /*size*/) {
    return nullptr;
}

TEST(AllocFailure, ProcessEntryStoresNullAndReports) {
    const kvtest::StandInPs ps(kvtest::StandInPs::listing("  PID COMMAND TIME START\n    1 init 00:00:01 10:00\n"));
    for (const std::int32_t mode : {MODE_EXACT, MODE_NEXT, 3}) {
        // Starts as a non-null marker, so a null afterwards proves that the call stored it. The
        // test never reads through it.
        auto* entry = reinterpret_cast<vokProcessEntry*>(0x1);
        testing::internal::CaptureStdout();
        const std::uint32_t status = kv::process_entry(1, 1, mode, &entry, failing_alloc);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "malloc failed \n");
        EXPECT_EQ(status, ERR_NO_MEMORY);
        EXPECT_EQ(entry, nullptr);
        // A child left behind, running or ended, fails the pass that left it.
        EXPECT_FALSE(kvtest::has_children());
    }
}

TEST(AllocFailure, CpuTotalEntryStoresNullAndCallsNoService) {
    kvtest::host_configure(5, true, 77);
    for (const std::uint32_t index_len : {0U, 1U, 2U}) {
        auto* entry = reinterpret_cast<vokCPUTotalEntry*>(0x1);
        testing::internal::CaptureStdout();
        const std::uint32_t status = kv::cpu_total_entry(index_len, MODE_EXACT, &entry, 9, failing_alloc);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "malloc failed \n");
        EXPECT_EQ(status, ERR_NO_MEMORY);
        EXPECT_EQ(entry, nullptr);
    }
    // host_configure cleared the counts before the loop, so 0 here covers all three index lengths.
    EXPECT_EQ(kvtest::host_calls().slot_calls, 0);
    EXPECT_EQ(kvtest::host_calls().mapping_calls, 0);
}

TEST(MappingSlot, IsSlotLessOneWithoutOverflow) {
    EXPECT_EQ(kv::mapping_slot(5), 4);
    EXPECT_EQ(kv::mapping_slot(0), -1);
    EXPECT_EQ(kv::mapping_slot(INT32_MAX), INT32_MAX - 1);
    // One less than INT32_MIN does not fit in int32_t; the result is expected to wrap round to
    // INT32_MAX.
    EXPECT_EQ(kv::mapping_slot(INT32_MIN), INT32_MAX);
}

}  // namespace
