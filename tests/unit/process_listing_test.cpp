/*
 * Checks how ps output becomes process rows and how a request picks one of them, at three levels.
 * Single lines go straight to parse_process_line. Whole listings go through a StreamFixture into
 * ProcessRows, whose next() hands out the accepted rows in order until it returns false.
 * lookup_process then draws on such a ProcessRows to answer an exact or a next request with a
 * status and an entry. Every listing read gets its own fixture and its own ProcessRows, so no read
 * position carries over from one to another.
 */
#include "tables/process_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_listings.h"
#include "process_record.h"
#include "stream_fixture.h"

namespace {

// One line and the row expected from it. When is_row is false, only the return value and the
// untouched pid are checked, so the fields from pid on are fillers.
struct LineCase {
    // Becomes part of the test's name, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char* name;
    const char* line;
    bool is_row;
    std::int32_t pid;
    // The name after any cut to 24 characters; its length also tells where the zero bytes must
    // begin.
    std::string comm;
    // The leading number of the time field, not a duration in seconds: 1-02:03:04 gives 1,
    // 00:00:05 gives 0 and a plain 12 gives 12.
    std::int32_t time;
    // The leading number of the start field: 13:51 gives 13, 2025 gives 2025, and Dec21, which
    // begins with a letter, gives 0.
    std::int32_t start_time;
};

class ParseProcessLine : public testing::TestWithParam<LineCase> {};

TEST_P(ParseProcessLine, SplitsFields) {
    const LineCase& c = GetParam();
    kv::ProcessRow row;
    row.pid = -5;  // untouched when the line is not a row
    // Fatal on a mismatch, since the checks below mean nothing when the line was judged the wrong
    // way.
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
    // For "sh" this covers every byte from index 2 to the end of the array; for a name cut to 24
    // characters, from index 24.
    for (std::size_t i = c.comm.size(); i < sizeof(row.comm); ++i) {
        EXPECT_EQ(row.comm[i], '\0') << i;
    }
}

// The name is whatever lies between the pid and the last two fields, so its inner spaces survive:
// "my prog  name" keeps both of its spaces. With three fields the name may be empty, but only if
// the second looks like a time and the third like a start: 7303 00:01:00 2024 is a row, while 5 sh
// 2024 and 5 00:00:00 Dec211 are not. With four fields plain numbers will do, as in 5 sh 1 2.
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
        LineCase{"three_fields_start_too_long", "5 00:00:00 Dec211\n", false, 0, "", 0, 0},
        LineCase{"two_fields", "5 00:00:00\n", false, 0, "", 0, 0},
        LineCase{"pid_without_digit", "PID COMMAND TIME START\n", false, 0, "", 0, 0},
        LineCase{"negative_pid", "-5 sh 1 2\n", false, 0, "", 0, 0}, LineCase{"blank", "   \n", false, 0, "", 0, 0},
        LineCase{"empty", "", false, 0, "", 0, 0}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Drains a listing through ProcessRows and returns the pids in the order read; listing_pid names
// the process whose row is to be left out.
std::vector<std::int32_t> all_pids(const std::string& listing, pid_t listing_pid) {
    // Declared before rows, so that the file is closed only after its reader is gone.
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
    // "2 a b" has three fields and a is not a time, so it does not pass as a row with an empty
    // name. The last line has no newline and still counts.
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
    // No row has pid 9999, so 4000 stays: the row is left out by its pid, not because its name is
    // ps.
    EXPECT_EQ(all_pids(listing, 9999), (std::vector<std::int32_t>{1, 3, 4000, 5}));
}

TEST(ProcessRows, LongLineIsOneLine) {
    // Were the line taken in pieces, the first would lack the time and start fields and pid 1
    // would be lost.
    const std::string name(5000, 'n');
    const std::string listing = "1 " + name + " 0 0\n2 next 0 0\n";
    EXPECT_EQ(all_pids(listing, 0), (std::vector<std::int32_t>{1, 2}));
}

// ---- The lookup over the rows after the header ----

struct RuleCase {
    const char* name;
    std::string rows;  // the listing after its header
    // 0 where nothing is to be left out, as no row in these listings has that pid.
    pid_t listing_pid;
    // With pid 0 the request is for the first row. Length 0 with another pid acts as length 1: pid
    // 7 is still found exactly, and pid 2 still leads to its next row.
    std::uint32_t index_len;
    std::uint32_t pid;
    std::int32_t mode;
    std::uint32_t status;
    vokProcessEntry entry;  // all zero unless STATUS_OK
};

class LookupProcess : public testing::TestWithParam<RuleCase> {};

TEST_P(LookupProcess, FindsTheRowTheRequestNames) {
    const RuleCase& c = GetParam();
    const kvtest::StreamFixture stream(c.rows);
    kv::ProcessRows rows(stream.get(), c.listing_pid);
    // Starts at the first data row, as the fixture's text holds no header.
    vokProcessEntry entry{};
    EXPECT_EQ(kv::lookup_process(rows, kv::process_request(c.index_len, c.pid, c.mode), c.pid, entry), c.status);
    EXPECT_EQ(entry, c.entry);
}

using kvtest::kAgent;
using kvtest::kFourRows;
using kvtest::kInit;
using kvtest::kSshd;
using kvtest::row;
const vokProcessEntry kNone{};
// Only 3, 4 and 6 are rows here; "5 short 00:00" has three fields and short is not a time.
const std::string kAwkward =
    "not a row\n"
    "     3 my long prog name     00:00:01 09:00\n"
    "\n"
    "     4 abcdefghijklmnopqrstuvwxyz0123 00:00:00 10:00\n"
    "     5 short 00:00\n"
    "  junk 1 2 3\n"
    "     6\ttabbed\t3-00:00:00\t2024\n";
// With 4000 as the listing process, 9 becomes the last row, and the next request after it finds
// nothing.
const std::string kWithListingRow = kFourRows + "   4000 ps              00:00:00 10:00\n";
// Ids repeated and out of order, as a listing whose ps did not sort (or a
// pid reused while it ran) prints them: the row after a row of the pid
// asked for is the next row, whatever its own id.
const std::string kRepeated =
    "     5 first 0 1\n"
    "     5 second 0 2\n"
    "     6 third 0 3\n";
// Next after 8 is 3, the row that follows it. No row has pid 4, so next after 4 is the first row
// with a greater id, 8. An exact request for 3 must read on past 8 to find it.
const std::string kOutOfOrder =
    "     2 two 0 1\n"
    "     8 eight 0 2\n"
    "     3 three 0 3\n"
    "    12 twelve 0 4\n";

// A bad mode is refused even when length and pid are both 0, so asking for the first row does not
// bypass the mode check.
INSTANTIATE_TEST_SUITE_P(
    Cases, LookupProcess,
    testing::Values(
        RuleCase{"exact_7", kFourRows, 0, 1, 7, MODE_EXACT, STATUS_OK, kSshd},
        RuleCase{"exact_5_missing", kFourRows, 0, 1, 5, MODE_EXACT, ERR_NO_DATA, kNone},
        RuleCase{"exact_9_last", kFourRows, 0, 1, 9, MODE_EXACT, STATUS_OK, kAgent},
        RuleCase{"next_after_2", kFourRows, 0, 1, 2, MODE_NEXT, STATUS_OK, kSshd},
        RuleCase{"next_after_5", kFourRows, 0, 1, 5, MODE_NEXT, STATUS_OK, kSshd},
        RuleCase{"next_after_9", kFourRows, 0, 1, 9, MODE_NEXT, ERR_NO_DATA, kNone},
        RuleCase{"next_after_0_len_1", kFourRows, 0, 1, 0, MODE_NEXT, STATUS_OK, kInit},
        RuleCase{"start_next_len_0", kFourRows, 0, 0, 0, MODE_NEXT, STATUS_OK, kInit},
        RuleCase{"start_exact_len_1", kFourRows, 0, 1, 0, MODE_EXACT, STATUS_OK, kInit},
        RuleCase{"len_0_pid_7_is_len_1_exact", kFourRows, 0, 0, 7, MODE_EXACT, STATUS_OK, kSshd},
        RuleCase{"len_0_pid_2_is_len_1_next", kFourRows, 0, 0, 2, MODE_NEXT, STATUS_OK, kSshd},
        RuleCase{"next_after_all_bits", kFourRows, 0, 1, 0xFFFFFFFFU, MODE_NEXT, ERR_NO_DATA, kNone},
        // Compared as signed, 0x80000000 would precede every row.
        RuleCase{"next_compares_unsigned", kFourRows, 0, 1, 0x80000000U, MODE_NEXT, ERR_NO_DATA, kNone},
        RuleCase{"mode_3", kFourRows, 0, 1, 7, 3, ERR_BAD_MODE, kNone},
        RuleCase{"mode_0", kFourRows, 0, 1, 7, 0, ERR_BAD_MODE, kNone},
        RuleCase{"mode_minus_1_len_0", kFourRows, 0, 0, 0, -1, ERR_BAD_MODE, kNone},
        RuleCase{"header_only_exact", "", 0, 1, 1, MODE_EXACT, ERR_NO_DATA, kNone},
        RuleCase{"header_only_next", "", 0, 1, 1, MODE_NEXT, ERR_NO_DATA, kNone},
        // An empty table has no first row: not a row with process id 0.
        RuleCase{"header_only_start", "", 0, 0, 0, MODE_NEXT, ERR_NO_DATA, kNone},
        RuleCase{"header_only_start_exact", "", 0, 1, 0, MODE_EXACT, ERR_NO_DATA, kNone},
        RuleCase{"name_with_spaces", kAwkward, 0, 1, 3, MODE_EXACT, STATUS_OK, row(3, "my long prog name", 0, 9)},
        RuleCase{"name_cut_to_24", kAwkward, 0, 1, 4, MODE_EXACT, STATUS_OK, row(4, "abcdefghijklmnopqrstuvwx", 0, 10)},
        RuleCase{"three_field_line_is_no_row", kAwkward, 0, 1, 5, MODE_EXACT, ERR_NO_DATA, kNone},
        RuleCase{"next_over_malformed_lines", kAwkward, 0, 1, 4, MODE_NEXT, STATUS_OK, row(6, "tabbed", 3, 2024)},
        RuleCase{"start_skips_leading_junk", kAwkward, 0, 0, 0, MODE_NEXT, STATUS_OK,
                 row(3, "my long prog name", 0, 9)},
        RuleCase{"listing_row_is_no_row", kWithListingRow, 4000, 1, 4000, MODE_EXACT, ERR_NO_DATA, kNone},
        RuleCase{"listing_row_ends_the_table", kWithListingRow, 4000, 1, 9, MODE_NEXT, ERR_NO_DATA, kNone},
        RuleCase{"next_after_repeated_id_is_its_repeat", kRepeated, 0, 1, 5, MODE_NEXT, STATUS_OK,
                 row(5, "second", 0, 2)},
        RuleCase{"next_before_repeated_id_is_its_first", kRepeated, 0, 1, 4, MODE_NEXT, STATUS_OK,
                 row(5, "first", 0, 1)},
        RuleCase{"exact_repeated_id_is_its_first", kRepeated, 0, 1, 5, MODE_EXACT, STATUS_OK, row(5, "first", 0, 1)},
        RuleCase{"next_after_the_first_row_is_a_lower_id", "     8 eight 0 2\n     3 three 0 3\n", 0, 1, 8, MODE_NEXT,
                 STATUS_OK, row(3, "three", 0, 3)},
        RuleCase{"next_after_a_row_is_a_lower_id", kOutOfOrder, 0, 1, 8, MODE_NEXT, STATUS_OK, row(3, "three", 0, 3)},
        RuleCase{"next_stops_at_first_row_past", kOutOfOrder, 0, 1, 4, MODE_NEXT, STATUS_OK, row(8, "eight", 0, 2)},
        RuleCase{"next_after_the_last_row", kOutOfOrder, 0, 1, 12, MODE_NEXT, ERR_NO_DATA, kNone},
        RuleCase{"exact_out_of_order", kOutOfOrder, 0, 1, 3, MODE_EXACT, STATUS_OK, row(3, "three", 0, 3)}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

}  // namespace
