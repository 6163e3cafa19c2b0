/*
 * Checks the share of busy processor time between two readings of the "cpu" line. A line is parsed
 * into a sample of seven counters, and cpu_busy_percent works on the differences between two
 * samples, with idle and iowait as the idle part and the other five as busy. Missing text parses
 * to zeros, so a failed reading needs no case of its own further on. The results are compared
 * exactly, because the arithmetic is meant to be done in single precision.
 */
#include "gauges/proc_stat.h"

#include <gtest/gtest.h>

#include <string>

#include "stream_fixture.h"

namespace {

using kv::CpuSample;

// Compares the seven counters one by one; a counter added to the sample would have to be added
// here, or the tests would not notice it.
bool same(const CpuSample& a, const CpuSample& b) {
    return a.user == b.user && a.nice == b.nice && a.system == b.system && a.idle == b.idle && a.iowait == b.iowait &&
           a.irq == b.irq && a.softirq == b.softirq;
}

struct LineCase {
    const char* name;
    const char* line;
    CpuSample want;
};

class ParseCpuLine : public testing::TestWithParam<LineCase> {};

TEST_P(ParseCpuLine, ReadsSevenCounters) {
    const LineCase& c = GetParam();
    const CpuSample got = kv::parse_cpu_line(c.line);
    EXPECT_TRUE(same(got, c.want)) << got.user << ' ' << got.nice << ' ' << got.system << ' ' << got.idle << ' '
                                   << got.iowait << ' ' << got.irq << ' ' << got.softirq;
}

// Counters that are absent, or that come after something that is no number, stay 0: "cpu 5 6 x 8"
// gives 5 and 6 and never reaches the 8. A counter too large for 64 bits becomes UINT64_MAX, and
// reading goes on with the next one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCpuLine,
    testing::Values(
        LineCase{"kernel_layout", "cpu  1728 0 930 721517 199 0 143 1 0 0\n", {1728, 0, 930, 721517, 199, 0, 143}},
        LineCase{"exactly_seven", "cpu 1 2 3 4 5 6 7", {1, 2, 3, 4, 5, 6, 7}},
        LineCase{"columns_after_seventh_ignored", "cpu 1 2 3 4 5 6 7 8 9 10", {1, 2, 3, 4, 5, 6, 7}},
        LineCase{"fewer_than_seven", "cpu 10 20\n", {10, 20, 0, 0, 0, 0, 0}}, LineCase{"empty_line", "", {}},
        LineCase{"label_only", "cpu\n", {}}, LineCase{"stops_at_non_number", "cpu 5 6 x 8", {5, 6, 0, 0, 0, 0, 0}},
        LineCase{"tabs_between_counters", "cpu  1\t2\t3\t4\t5\t6\t7", {1, 2, 3, 4, 5, 6, 7}},
        // Only a space ends the label: "cpu\t9" is the label.
        LineCase{"tab_after_label", "cpu\t9 1 2 3 4 5 6 7", {1, 2, 3, 4, 5, 6, 7}},
        LineCase{"twenty_digit_counters_past_63_chars",
                 "cpu  18446744073709551000 18446744073709551001 18446744073709551002 "
                 "18446744073709551003 18446744073709551004 18446744073709551005 "
                 "18446744073709551006",
                 {18446744073709551000ULL, 18446744073709551001ULL, 18446744073709551002ULL, 18446744073709551003ULL,
                  18446744073709551004ULL, 18446744073709551005ULL, 18446744073709551006ULL}},
        LineCase{"overflow_saturates", "cpu 99999999999999999999999 1", {UINT64_MAX, 1, 0, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The readings are kept as text and parsed in the test, so an empty string plays the part of a
// reading that failed.
struct WindowCase {
    const char* name;
    const char* first;
    const char* second;
    float want;  // compared bit for bit
};

class CpuBusyPercent : public testing::TestWithParam<WindowCase> {};

TEST_P(CpuBusyPercent, FromTwoReadings) {
    const WindowCase& c = GetParam();
    const float got = kv::cpu_busy_percent(kv::parse_cpu_line(c.first), kv::parse_cpu_line(c.second));
    EXPECT_EQ(got, c.want) << std::hexfloat << got;
}

// In all_busy_columns_count five columns gain 1 tick each and idle gains 5, so 5 of 10 ticks give
// 50.0. In float_division the wanted value is one float above the nearest to 100/3, because the
// divisor has been rounded first. With the first reading missing, the counters themselves are the
// window: 40 busy ticks of 100 give 40.0. With the second missing every counter falls or stays,
// nothing is added, and the empty window gives 0.0 instead of a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpuBusyPercent,
    testing::Values(
        WindowCase{"identical_readings", "cpu 10 20 30 40 50 60 70", "cpu 10 20 30 40 50 60 70", 0.0F},
        WindowCase{"busy_only_window", "cpu 100 0 0 500 7 0 0", "cpu 103 0 0 500 7 0 0", 100.0F},
        // 53 busy ticks: the scale rounds down to 0.52999997F and the
        // quotient to 100.000008; it is held at 100.
        WindowCase{"busy_window_held_at_100", "cpu 1000 0 0 5000 0 0 0", "cpu 1053 0 0 5000 0 0 0", 100.0F},
        WindowCase{"idle_only_window", "cpu 100 0 0 500 7 0 0", "cpu 100 0 0 900 9 0 0", 0.0F},
        WindowCase{"all_busy_columns_count", "cpu 0 0 0 0 0 0 0", "cpu 1 1 1 5 0 1 1", 50.0F},
        // In double the result would be 0x1.9p+5 (50.0); busy rounds to
        // float on its own and the scale is rounded once to float.
        WindowCase{"single_precision_steps", "cpu 0 0 0 0 0 0 0", "cpu 16777217 0 0 16777217 0 0 0", 0x1.8ffffep+5F},
        WindowCase{"float_division", "cpu 0 0 0 0 0 0 0", "cpu 1 0 0 2 0 0 0", 0x1.0aaaacp+5F},
        // iowait falls by 10: it adds nothing instead of wrapping.
        WindowCase{"decreasing_counter_adds_nothing", "cpu 0 0 0 1000 50 0 0", "cpu 100 0 0 1100 40 0 0", 50.0F},
        WindowCase{"more_than_seven_columns_same_result", "cpu 0 0 0 0 0 0 0 99 99", "cpu 1 0 0 3 0 0 0 1000 1000",
                   25.0F},
        WindowCase{"long_line_twenty_digit_counters",
                   "cpu  18446744073709551000 18446744073709551000 18446744073709551000 "
                   "18446744073709551000 18446744073709551000 18446744073709551000 18446744073709551000",
                   "cpu  18446744073709551010 18446744073709551000 18446744073709551000 "
                   "18446744073709551030 18446744073709551000 18446744073709551000 18446744073709551000",
                   25.0F},
        // A counter that gains a digit between the readings is read whole.
        WindowCase{"counter_gains_a_digit",
                   "cpu  99999999999 99999999999 99999999999 99999999999 99999999999 9999999999 99999999990",
                   "cpu  99999999999 99999999999 99999999999 99999999999 99999999999 10000000000 99999999990", 100.0F},
        WindowCase{"first_reading_failed_gives_share_since_boot", "", "cpu 30 0 10 60 0 0 0", 40.0F},
        WindowCase{"second_reading_failed_gives_zero", "cpu 30 0 10 60 0 0 0", "", 0.0F},
        WindowCase{"both_readings_failed", "", "", 0.0F}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// Every window of busy ticks alone, up to 100000 ticks: the rounding of
// single precision never takes the share past 100, nor far below it.
TEST(CpuBusyPercentBound, WhollyBusyWindowsNeverExceed100) {
    // The loop uses ASSERT so that it stops at the first bad window instead of reporting up to
    // 100000 of them.
    for (std::uint64_t ticks = 1; ticks <= 100000; ++ticks) {
        // Only user time differs from the zero sample, so the exact share is 100 for every tick
        // count and what is left is rounding error.
        const float got = kv::cpu_busy_percent(CpuSample{}, CpuSample{ticks, 0, 0, 0, 0, 0, 0});
        ASSERT_LE(got, 100.0F) << ticks << " ticks: " << std::hexfloat << got;
        // The lower bound keeps the upper one honest: a result cut down too far would pass the
        // first check alone.
        ASSERT_GE(got, 99.999F) << ticks << " ticks: " << std::hexfloat << got;
    }
}

// The cpu0 line holds other numbers, so reading on past the first newline would change the sample.
TEST(ReadCpuSample, TakesOnlyTheFirstLine) {
    const kvtest::StreamFixture stat("cpu  4 3 2 1 0 0 0 0 0 0\ncpu0 9 9 9 9 9 9 9\nintr 1\n");
    EXPECT_TRUE(same(kv::read_cpu_sample(stat.get()), CpuSample{4, 3, 2, 1, 0, 0, 0}));
}

// With no line to read the sample is all zeros, the same as for an empty line, and
// cpu_busy_percent can take it as it is.
TEST(ReadCpuSample, EmptyFileGivesZeroSample) {
    const kvtest::StreamFixture stat("");
    EXPECT_TRUE(same(kv::read_cpu_sample(stat.get()), CpuSample{}));
}

}  // namespace
