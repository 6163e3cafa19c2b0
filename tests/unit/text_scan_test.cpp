/*
 * Checks where kv::skip_first_field stops in a line and how much of a stream kv::skip_header_line
 * consumes. Each suite runs one test body over a table of cases. The name field becomes part of
 * the test's name, so within its table it must be unique and hold only letters, digits and
 * underscores.
 */
#include "common/text_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kestro_vantel.h"
#include "stream_fixture.h"

namespace {

struct SkipCase {
    const char* name;
    const char* line;
    std::size_t offset;
};

class SkipFirstField : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipFirstField, ReturnsPositionAfterLabelAndSpaces) {
    const SkipCase& c = GetParam();
    // Both sides are pointers to const char, so EXPECT_EQ compares addresses, not text: the result
    // must point into the line passed in. For "cpu  123 45" the 3 letters and 2 spaces give offset
    // 5.
    EXPECT_EQ(kv::skip_first_field(c.line), c.line + c.offset);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipFirstField,
                         testing::Values(SkipCase{"label_then_two_spaces", "cpu  123 45", 5},
                                         SkipCase{"no_space_gives_end", "nospace", 7},
                                         SkipCase{"leading_spaces_skipped_as_separator", "  42 kB", 2},
                                         SkipCase{"tab_is_part_of_label", "a\tb c", 4}, SkipCase{"empty_line", "", 0},
                                         SkipCase{"trailing_spaces_reach_end", "MemTotal:   ", 12}),
                         [](const testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

struct HeaderCase {
    const char* name;
    std::string input;
    std::uint32_t status;
    int next_char;  // what the stream yields afterwards
};

class SkipHeaderLine : public testing::TestWithParam<HeaderCase> {};

TEST_P(SkipHeaderLine, ConsumesFirstLineSilently) {
    const HeaderCase& c = GetParam();
    const kvtest::StreamFixture stream(c.input);
    testing::internal::CaptureStdout();
    const std::uint32_t status = kv::skip_header_line(stream.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the listing's owner reports
    EXPECT_EQ(status, c.status);
    // Reading one more character shows that the call stopped right after the newline and took
    // nothing from the next line.
    EXPECT_EQ(std::getc(stream.get()), c.next_char);
}

// Only a newline completes a header: "PID" without one is read to the end and still gives
// ERR_NO_DATA.
INSTANTIATE_TEST_SUITE_P(Cases, SkipHeaderLine,
                         testing::Values(HeaderCase{"empty_stream", "", ERR_NO_DATA, EOF},
                                         HeaderCase{"header_only", "PID\n", STATUS_OK, EOF},
                                         HeaderCase{"header_without_newline", "PID", ERR_NO_DATA, EOF},
                                         HeaderCase{"stops_at_second_line", "PID CMD\n1 init\n", STATUS_OK, '1'},
                                         HeaderCase{"carriage_return_is_ordinary", "PID\r\rX\n2", STATUS_OK, '2'},
                                         HeaderCase{"blank_first_line", "\nrest", STATUS_OK, 'r'}),
                         [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

}  // namespace
