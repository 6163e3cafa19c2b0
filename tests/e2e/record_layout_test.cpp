// The records as the library fills them, read back as bytes at the offsets
// an agent compiled on its own relies on (their layout is asserted at compile
// time in record_layout.h, here for C++).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kestro_vantel.h"
#include "record_layout.h"
#include "stand_in_ps.h"
#include "test_host.h"

namespace {

std::int32_t int_at(const void* record, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

TEST(RecordLayout, ProcessRowFieldsAtTheirOffsets) {
    const kvtest::StandInPs ps(
        kvtest::StandInPs::listing("    PID COMMAND TIME START\n"
                                   "  70000 agent   3-01:02:03 17:30\n"));
    vokProcessEntry* out = nullptr;
    ASSERT_EQ(get_vokProcessEntry(1, 70000, MODE_EXACT, &out), STATUS_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(int_at(out, 0), 70000);
    const char* comm = reinterpret_cast<const char*>(out) + 4;
    EXPECT_EQ(std::string(comm, 6), std::string("agent\0", 6));
    EXPECT_EQ(int_at(out, 32), 3);
    EXPECT_EQ(int_at(out, 36), 17);
    std::free(out);
}

TEST(RecordLayout, CpuTotalRowFieldsAtTheirOffsets) {
    kvtest::host_configure(4, true, 0x01020304U);
    vokCPUTotalEntry* out = nullptr;
    ASSERT_EQ(get_vokCPUTotalEntry(1, MODE_EXACT, &out, 0), STATUS_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(int_at(out, 0), 1);
    EXPECT_EQ(int_at(out, 4), 0x01020304);
    std::free(out);
}

}  // namespace
