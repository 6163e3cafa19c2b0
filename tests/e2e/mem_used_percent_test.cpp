// mm_get_mem_used_percent through the shared object, on the real /proc/meminfo.
#include <gtest/gtest.h>

#include "kestro_vantel.h"
#include "meminfo_reading.h"
#include "process_resources.h"

namespace {

// The call against the test's own readings of the same two lines, taken
// just before and just after it.
TEST(MemUsedPercent, AgreesWithAnIndependentReading) {
    const int before = kvtest::open_descriptor_count();
    const double reading_before = kvtest_meminfo_used_percent();
    const double used = mm_get_mem_used_percent();
    const double reading_after = kvtest_meminfo_used_percent();
    ASSERT_NE(reading_before, 0.0) << "/proc/meminfo does not open here";
    EXPECT_TRUE(kvtest_meminfo_agrees(used, reading_before, reading_after))
        << "call " << used << ", readings " << reading_before << " and " << reading_after;
    EXPECT_EQ(kvtest::open_descriptor_count(), before);
}

}  // namespace
