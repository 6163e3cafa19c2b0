#include "gauges/meminfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// A meminfo text of eight lines with the given first and eighth lines.
std::string meminfo(const std::string& first, const std::string& eighth) {
    return first + "\nMemFree: 1 kB\nMemAvailable: 2 kB\nBuffers: 3 kB\nCached: 4 kB\n" +
           "SwapCached: 5 kB\nActive: 6 kB\n" + eighth + "\n";
}

struct PercentCase {
    const char* name;
    std::string text;
    long page_size;
    double want;
    std::string beyond = {};  // bytes that follow the text in memory, outside it
};

class MemUsedPercent : public testing::TestWithParam<PercentCase> {};

TEST_P(MemUsedPercent, FromFirstAndEighthLines) {
    const PercentCase& c = GetParam();
    const std::string memory = c.text + c.beyond;
    const std::string_view text(memory.data(), c.text.size());
    EXPECT_DOUBLE_EQ(kv::mem_used_percent(kv::parse_meminfo(text), c.page_size), c.want);
}

// Stands in for the third line. If it were counted as two lines, "Active: 6 kB" would become the
// eighth, and the result would be 97.0 instead of 75.0.
const std::string kLong(130, 'x');

// A first line of exactly width characters, its figure 800 at the end.
std::string first_line_of(std::size_t width) {
    const std::string label = "MemTotal:";
    const std::string figure = "800";
    return label + std::string(width - label.size() - figure.size(), ' ') + figure;
}

// A first line whose figure 800 starts at byte offset.
std::string figure_at(std::size_t offset) {
    return "MemTotal:" + std::string(offset - 9, ' ') + "800";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemUsedPercent,
    testing::Values(
        PercentCase{"page_4096", meminfo("MemTotal: 800 kB", "Inactive: 50 kB"), 4096, 75.0},
        PercentCase{"page_1024", meminfo("MemTotal: 800 kB", "Inactive: 50 kB"), 1024, 93.75},
        // 50 pages of 512 bytes are 25 KiB, not 0.
        PercentCase{"page_512", meminfo("MemTotal: 800 kB", "Inactive: 50 kB"), 512, 96.875},
        PercentCase{"nothing_free", meminfo("MemTotal: 800 kB", "Inactive: 0 kB"), 4096, 100.0},
        PercentCase{"free_equals_total", meminfo("MemTotal: 800 kB", "Inactive: 200 kB"), 4096, 0.0},
        PercentCase{"free_above_total", meminfo("MemTotal: 800 kB", "Inactive: 201 kB"), 4096, -1.0},
        PercentCase{"negative_free", meminfo("MemTotal: 800 kB", "Inactive: -1 kB"), 4096, -1.0},
        PercentCase{"zero_total", meminfo("MemTotal: 0 kB", "Inactive: 0 kB"), 4096, -1.0},
        PercentCase{"negative_total", meminfo("MemTotal: -800 kB", "Inactive: 0 kB"), 4096, -1.0},
        PercentCase{"digitless_total", meminfo("MemTotal: kB", "Inactive: 0 kB"), 4096, -1.0},
        PercentCase{"total_saturates", meminfo("MemTotal: 9223372036854775808 kB", "Inactive: 0 kB"), 4096, -1.0},
        // Above 2^31 KiB: no 32-bit saturation or wrap.
        PercentCase{"total_above_32_bits", meminfo("MemTotal: 3000000000 kB", "Inactive: 250000000 kB"), 4096,
                    2000000000.0 / 3000000000.0 * 100.0},
        PercentCase{"free_bytes_overflow_64_bits", meminfo("MemTotal: 800 kB", "Inactive: 9223372036854775807 kB"),
                    4096, -1.0},
        PercentCase{"long_line_is_one_line",
                    "MemTotal: 800 kB\nMemFree: 1 kB\n" + kLong + "\nBuffers: 3 kB\nCached: 4 kB\n" +
                        "SwapCached: 5 kB\nActive: 6 kB\nInactive: 50 kB\n",
                    4096, 75.0},
        PercentCase{"eighth_line_without_newline", "MemTotal: 800 kB\n2\n3\n4\n5\n6\n7\nInactive: 50 kB", 4096, 75.0},
        PercentCase{"three_lines", "MemTotal: 800 kB\nMemFree: 50 kB\nMemAvailable: 50 kB\n", 4096, -1.0},
        PercentCase{"seven_lines", "MemTotal: 800 kB\n2\n3\n4\n5\n6\nActive: 50 kB\n", 4096, -1.0},
        PercentCase{"empty_file", "", 4096, -1.0}, PercentCase{"newline_alone", "\n", 4096, -1.0},
        // A NUL ends a line for its figure, not for the count of lines.
        PercentCase{"nul_in_first_line",
                    meminfo(std::string("MemTotal: 8\0"
                                        "00 kB",
                                        17),
                            "Inactive: 1 kB"),
                    1024, 87.5},
        PercentCase{"nul_before_eighth_newline", meminfo("MemTotal: 800 kB", std::string("Inactive: 50\0 x", 15)), 4096,
                    75.0},
        // A label without a space runs to the line's end, not into the next line.
        PercentCase{"label_without_space", meminfo("MemTotal:800", "Inactive: 0 kB"), 4096, -1.0},
        PercentCase{"figure_alone_after_label", "MemTotal: \n800\n3\n4\n5\n6\n7\nInactive: 50 kB\n", 4096, -1.0},
        PercentCase{"page_size_unknown", meminfo("MemTotal: 800 kB", "Inactive: 50 kB"), -1, -1.0},
        // The figures are read in place: no digit past a line's end or the
        // text's end counts.
        PercentCase{"eighth_figure_ends_the_text", "MemTotal: 800 kB\n2\n3\n4\n5\n6\n7\nInactive: 50", 4096, 75.0,
                    "99"},
        PercentCase{"first_figure_against_next_line", "MemTotal: 800\n900\n3\n4\n5\n6\n7\nInactive: 50\n", 4096, 75.0},
        PercentCase{"eighth_figure_against_ninth_line", meminfo("MemTotal: 800 kB", "Inactive: 50") + "7 kB\n", 4096,
                    75.0},
        PercentCase{"line_of_127_characters", meminfo(first_line_of(127), "Inactive: 50 kB"), 4096, 75.0},
        PercentCase{"line_of_128_characters", meminfo(first_line_of(128), "Inactive: 50 kB"), 4096, 75.0},
        // A line is read from its first kMeminfoTextBytes bytes (4096).
        PercentCase{"figure_cut_at_text_bytes", meminfo(figure_at(4094), "Inactive: 5 kB"), 1024, 93.75},
        PercentCase{"figure_past_text_bytes", meminfo(figure_at(4096), "Inactive: 5 kB"), 1024, -1.0}),
    [](const testing::TestParamInfo<PercentCase>& info) { return std::string(info.param.name); });

// The first lines of /proc/meminfo on a current kernel; the eighth line is
// "Inactive:", taken as a page count by position.
TEST(MemUsedPercent, CurrentKernelLayout) {
    // 1604776 pages of 4 KiB are the 6419104 KiB subtracted below. The lines after the eighth are
    // there to show that they change nothing, even though two of them also have "Inactive" or
    // "Active" in their labels.
    const kv::MeminfoFigures figures = kv::parse_meminfo(
        "MemTotal:       24625064 kB\n"
        "MemFree:        20191468 kB\n"
        "MemAvailable:   23112200 kB\n"
        "Buffers:          290668 kB\n"
        "Cached:          2720896 kB\n"
        "SwapCached:            0 kB\n"
        "Active:          1839316 kB\n"
        "Inactive:        1604776 kB\n"
        "Active(anon):     552044 kB\n"
        "Inactive(anon):        0 kB\n"
        "HugePages_Total:       0\n"
        "Hugepagesize:       2048 kB\n");
    EXPECT_DOUBLE_EQ(kv::mem_used_percent(figures, 4096), (24625064.0 - 6419104.0) / 24625064.0 * 100.0);
    // 1604776 pages of 16 KiB exceed the total.
    EXPECT_DOUBLE_EQ(kv::mem_used_percent(figures, 16384), -1.0);
}

struct FigureCase {
    const char* line;
    std::int64_t want;
};

class ParseMeminfoFigure : public testing::TestWithParam<FigureCase> {};

// The line is added to the failure message because these cases have no names of their own.
TEST_P(ParseMeminfoFigure, StrtolRules) {
    EXPECT_EQ(kv::parse_meminfo_figure(GetParam().line), GetParam().want) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMeminfoFigure,
    testing::Values(FigureCase{"MemTotal:       16303556 kB", 16303556}, FigureCase{"MemTotal: 512 kB", 512},
                    FigureCase{"X: -12 kB", -12}, FigureCase{"X: +7", 7}, FigureCase{"X: \t 9", 9},
                    FigureCase{"X: kB", 0}, FigureCase{"X:", 0}, FigureCase{"X: 3000000000 kB", 3000000000LL},
                    FigureCase{"X: 99999999999999999999", INT64_MAX}, FigureCase{"X: 9223372036854775807", INT64_MAX},
                    FigureCase{"X: -9223372036854775808", INT64_MIN}, FigureCase{"X: -9223372036854775807", -INT64_MAX},
                    FigureCase{"X: -99999999999999999999", INT64_MIN}, FigureCase{"X: - 5", 0},
                    FigureCase{"X: 12\n", 12}, FigureCase{"X: \n", 0}, FigureCase{"X:\t5 kB", 0},
                    // Either side of each limit, and past the limit's digit count.
                    FigureCase{"X: 9223372036854775806", INT64_MAX - 1},
                    FigureCase{"X: 9223372036854775808", INT64_MAX}, FigureCase{"X: 9223372036854775810", INT64_MAX},
                    FigureCase{"X: 92233720368547758070", INT64_MAX}, FigureCase{"X: -9223372036854775809", INT64_MIN},
                    FigureCase{"X: -92233720368547758080", INT64_MIN}, FigureCase{"X: 0000000000000000000000012", 12},
                    FigureCase{"X: -0", 0}, FigureCase{"X: +-5", 0}, FigureCase{"X: -", 0},
                    FigureCase{"X: \v\f\r 5", 5},
                    // Only the C locale's white space: no locale's no-break space.
                    FigureCase{"X: \xa0"
                               "5",
                               0}));

// Views into a longer buffer: the figure stops at the view's end and at a NUL.
struct ViewCase {
    const char* name;
    std::string memory;
    std::size_t length;  // of the view, from the start of memory
    std::int64_t want;
};

class ParseMeminfoFigureView : public testing::TestWithParam<ViewCase> {};

TEST_P(ParseMeminfoFigureView, StopsAtTheViewsEnd) {
    const ViewCase& c = GetParam();
    EXPECT_EQ(kv::parse_meminfo_figure(std::string_view(c.memory.data(), c.length)), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseMeminfoFigureView,
                         testing::Values(ViewCase{"digits_run_past_the_end", "X: 1234", 5, 12},
                                         ViewCase{"end_inside_the_label", "MemTotal: 800", 6, 0},
                                         ViewCase{"end_inside_the_spaces", "MemTotal:   800", 11, 0},
                                         ViewCase{"end_after_the_sign", "X: -800", 4, 0},
                                         ViewCase{"saturation_needs_a_digit_past_the_end", "X: 92233720368547758089",
                                                  21, 922337203685477580},
                                         ViewCase{"nul_inside_the_view",
                                                  std::string("X: 12\0"
                                                              "34",
                                                              8),
                                                  8, 12},
                                         ViewCase{"nul_inside_the_label", std::string("MemTo\0tal: 800", 15), 15, 0},
                                         ViewCase{"empty_view", "X: 5", 0, 0}),
                         [](const testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

}  // namespace
