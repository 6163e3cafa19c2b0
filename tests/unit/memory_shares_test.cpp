/*
 * Checks the adding up of a column of memory percentages read from a stream whose header is
 * already gone. Each case feeds text to sum_memory_shares and compares the float exactly, so a
 * change in precision or order of addition shows. A last test repeats the sum under a locale with
 * a decimal comma.
 */
#include "gauges/memory_shares.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "host_environment.h"
#include "memory_listings.h"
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

// Text that is no number drops the rest of its line only: " 1.0 x 5.0" adds 1.0, the 5.0 is lost,
// and the 2.0 on the next line makes 3.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SumMemoryShares,
    testing::Values(SumCase{"three_values", " 0.5\n 1.0\n 2.5\n", 4.0F}, SumCase{"empty", "", 0.0F},
                    SumCase{"single_precision_sum", kvtest::thousand_tenths(), kvtest::kThousandTenthsInFloat},
                    SumCase{"junk_lines_skipped", " 0.5\nabc\n\n %MEM\n 1.5\n", 2.0F},
                    SumCase{"rest_of_line_after_junk_skipped", " 1.0 x 5.0\n 2.0\n", 3.0F},
                    SumCase{"no_final_newline", " 1.0\n 2.0", 3.0F},
                    SumCase{"tabs_and_several_per_line", "\t1.0\t2.0\n", 3.0F}),
    [](const testing::TestParamInfo<SumCase>& info) { return std::string(info.param.name); });

// A host that sets a locale with a decimal comma must not change how the
// listing's "0.5" reads. The locale is generated for the test, in the byte
// order of the target.
TEST(SumMemoryShares, DecimalPointWhateverTheHostLocale) {
    const kvtest::GeneratedLocale de("de_DE", true);
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string saved_locale = std::setlocale(LC_NUMERIC, nullptr);
    const bool switched = de.ok() && std::setlocale(LC_NUMERIC, de.name().c_str()) != nullptr;
    // Shows that the locale is in force: strtof gives 0.5 only if the comma is the decimal sign,
    // and otherwise stops after the 0.
    const float comma = std::strtof("0,5", nullptr);

    const kvtest::StreamFixture stream(" 0.5\n 1.0\n 2.5\n");
    const float sum = kv::sum_memory_shares(stream.get());

    // Restored before the ASSERT lines, which leave the test on failure and would pass the comma
    // on to later tests.
    std::setlocale(LC_NUMERIC, saved_locale.c_str());
    ASSERT_TRUE(switched) << "could not make a de_DE locale (Debian package locales)";
    ASSERT_EQ(comma, 0.5F) << "the test locale does not use a decimal comma";
    EXPECT_EQ(sum, 4.0F);
}

}  // namespace
