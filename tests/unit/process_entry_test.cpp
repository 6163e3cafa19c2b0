// The process row accessor's own steps, with the record allocator failing.
#include "tables/process_entry.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "expected_output.h"
#include "kestro_vantel.h"
#include "process_listings.h"
#include "process_resources.h"
#include "stand_in_ps.h"

namespace {

void* failing_alloc(std::size_t /*size*/) {
    return nullptr;
}

TEST(ProcessEntryAllocFailure, StoresNullAndReportsAfterClosingTheListing) {
    // The listing holds the process asked for, so in exact mode only the allocator stands in the
    // way of a row.
    const kvtest::StandInPs ps(kvtest::StandInPs::listing(kvtest::kTableHeader + "    1 init 00:00:01 10:00\n"));
    // Mode 3 is not a valid mode, yet it must give ERR_NO_MEMORY too: the failed allocation
    // decides the status before the mode does.
    for (const std::int32_t mode : {MODE_EXACT, MODE_NEXT, 3}) {
        // A non-null start value shows that the accessor stores the null itself; the pointer is
        // never followed.
        auto* entry = reinterpret_cast<vokProcessEntry*>(0x1);
        testing::internal::CaptureStdout();
        const std::uint32_t status = kv::process_entry(1, 1, mode, &entry, failing_alloc);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kvtest::kMallocFailed);
        EXPECT_EQ(status, ERR_NO_MEMORY);
        EXPECT_EQ(entry, nullptr);
        EXPECT_FALSE(kvtest::has_children());
    }
}

}  // namespace
