/*
 * Checks the summing of memory percentages declared in gauges/process_memory.h, reading the text
 * after the header from a stream. The floats are compared exactly, and a separate test makes sure
 * that the long case can tell single from double precision.
 */
#include "gauges/process_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "stand_in_ps.h"
#include "stream_fixture.h"

namespace {

struct SumCase {
    const char* name;
    std::string listing;  // after the header
    float want;           // compared bit for bit
};

class SumMemoryShares : public testing::TestWithParam<SumCase> {};

TEST_P(SumMemoryShares, AddsInListingOrder) {
    const SumCase& c = GetParam();
    const kvtest::StreamFixture stream(c.listing);
    const float got = kv::sum_memory_shares(stream.get());
    EXPECT_EQ(got, c.want) << std::hexfloat << got;
}

// Builds a listing long enough for rounding to add up; with zero times it gives an empty text.
std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += line;
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SumMemoryShares,
    testing::Values(SumCase{"three_values", " 0.5\n 1.0\n 2.5\n", 4.0F}, SumCase{"empty", "", 0.0F},
                    SumCase{"single_precision_sum", repeated(" 0.1\n", 1000), kvtest::float_sum_of_tenths(1000)},
                    SumCase{"junk_lines_skipped", " 0.5\nabc\n\n %MEM\n 1.5\n", 2.0F},
                    SumCase{"rest_of_line_after_junk_skipped", " 1.0 x 5.0\n 2.0\n", 3.0F},
                    SumCase{"no_final_newline", " 1.0\n 2.0", 3.0F},
                    SumCase{"tabs_and_several_per_line", "\t1.0\t2.0\n", 3.0F}),
    [](const testing::TestParamInfo<SumCase>& info) { return std::string(info.param.name); });

// A thousand tenths summed in double and then rounded to float come to 100.0F. If the float sum
// were the same, single_precision_sum would pass with either type.
TEST(SumMemoryShares, SingleSumDiffersFromDouble) {
    // The fixture is only meaningful if float summing shows.
    EXPECT_NE(kvtest::float_sum_of_tenths(1000), 100.0F);
}

}  // namespace
