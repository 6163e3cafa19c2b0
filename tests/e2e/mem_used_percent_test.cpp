// mm_get_mem_used_percent through the shared object, on the real /proc/meminfo.
#include <gtest/gtest.h>

#include "kestro_vantel.h"
#include "process_resources.h"

namespace {

TEST(MemUsedPercent, NoFigureOrAPercentage) {
    const int before = kvtest::open_descriptor_count();
    const double used = mm_get_mem_used_percent();
    EXPECT_TRUE(used == -1.0 || (used >= 0.0 && used <= 100.0)) << used;
    EXPECT_EQ(kvtest::open_descriptor_count(), before);
}

}  // namespace
