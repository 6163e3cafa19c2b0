#include "tables/process_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_fixture.h"

namespace {

struct LineCase {
    const char* name;
    const char* line;
    bool is_row;
    std::int32_t pid;
    std::string comm;
    std::int32_t time;
    std::int32_t start_time;
};

class ParseProcessLine : public testing::TestWithParam<LineCase> {};

TEST_P(ParseProcessLine, SplitsFields) {
    const LineCase& c = GetParam();
    kv::ProcessRow row;
    row.pid = -5;  // untouched when the line is not a row
    ASSERT_EQ(kv::parse_process_line(c.line, row), c.is_row);
    if (!c.is_row) {
        EXPECT_EQ(row.pid, -5);
        return;
    }
    EXPECT_EQ(row.pid, c.pid);
    EXPECT_EQ(std::string(row.comm), c.comm);
    EXPECT_EQ(row.time, c.time);
    EXPECT_EQ(row.start_time, c.start_time);
    // Never overrun, always terminated, zero after the name.
    EXPECT_EQ(row.comm[24], '\0');
    for (std::size_t i = c.comm.size(); i < sizeof(row.comm); ++i) {
        EXPECT_EQ(row.comm[i], '\0') << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseProcessLine,
    testing::Values(
        LineCase{"listing_line", "      1 systemd         00:00:05 Dec21\n", true, 1, "systemd", 0, 0},
        LineCase{"days_in_time", "  123 kworker/0:1-ev 1-02:03:04 13:51\n", true, 123, "kworker/0:1-ev", 1, 13},
        LineCase{"year_start", "42 old 00:00:00 2025", true, 42, "old", 0, 2025},
        LineCase{"name_with_spaces", "  7   my prog  name   00:00:00 2025\n", true, 7, "my prog  name", 0, 2025},
        LineCase{"name_cut_to_24", "8 abcdefghijklmnopqrstuvwxyz0123 00:00:00 10:00\n", true, 8,
                 "abcdefghijklmnopqrstuvwx", 0, 10},
        LineCase{"name_of_24_kept", "8 abcdefghijklmnopqrstuvwx 00:00:00 10:00\n", true, 8, "abcdefghijklmnopqrstuvwx",
                 0, 10},
        LineCase{"tabs_separate", "9\tsh\t00:00:01\t09:30", true, 9, "sh", 0, 9},
        LineCase{"carriage_return", "10 sh 12 13\r\n", true, 10, "sh", 12, 13},
        LineCase{"pid_with_trailing_text", "11x sh 1 2", true, 11, "sh", 1, 2},
        LineCase{"pid_saturates", "99999999999 sh 1 2", true, INT32_MAX, "sh", 1, 2},
        LineCase{"time_saturates", "5 sh 99999999999 2", true, 5, "sh", INT32_MAX, 2},
        LineCase{"three_fields", "5 sh 00:00:00\n", false, 0, "", 0, 0},
        LineCase{"empty_name_started_today", "7301                 00:00:00 23:47\n", true, 7301, "", 0, 23},
        LineCase{"empty_name_started_this_year", "7302 1-02:03:04 Dec23\n", true, 7302, "", 1, 0},
        LineCase{"empty_name_started_years_ago", "7303 00:01:00 2024\n", true, 7303, "", 0, 2024},
        LineCase{"three_fields_time_not_a_time", "5 sh 2024\n", false, 0, "", 0, 0},
        LineCase{"three_fields_start_not_a_start", "5 00:00:00 Decem\n", false, 0, "", 0, 0},
        LineCase{"two_fields", "5 00:00:00\n", false, 0, "", 0, 0},
        LineCase{"pid_without_digit", "PID COMMAND TIME START\n", false, 0, "", 0, 0},
        LineCase{"negative_pid", "-5 sh 1 2\n", false, 0, "", 0, 0}, LineCase{"blank", "   \n", false, 0, "", 0, 0},
        LineCase{"empty", "", false, 0, "", 0, 0}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

std::vector<std::int32_t> all_pids(const std::string& listing, pid_t listing_pid) {
    const kvtest::StreamFixture stream(listing);
    kv::ProcessRows rows(stream.get(), listing_pid);
    std::vector<std::int32_t> pids;
    kv::ProcessRow row;
    while (rows.next(row)) {
        pids.push_back(row.pid);
    }
    return pids;
}

TEST(ProcessRows, SkipsNonRowsAndTheListingProcess) {
    const std::string listing =
        "1 init 0 0\n"
        "garbage\n"
        "\n"
        "2 a b\n"
        "3 kthreadd 00:00:00 10:00\n"
        "4000 ps 00:00:00 10:00\n"
        "x 1 2 3\n"
        "5 last 0 0";
    EXPECT_EQ(all_pids(listing, 4000), (std::vector<std::int32_t>{1, 3, 5}));
    EXPECT_EQ(all_pids(listing, 9999), (std::vector<std::int32_t>{1, 3, 4000, 5}));
}

TEST(ProcessRows, LongLineIsOneLine) {
    const std::string name(5000, 'n');
    const std::string listing = "1 " + name + " 0 0\n2 next 0 0\n";
    EXPECT_EQ(all_pids(listing, 0), (std::vector<std::int32_t>{1, 2}));
}

}  // namespace
