/*
 * Checks how LineReader splits a stream into lines, above all lines too long to keep whole, which
 * come back as their first kHead bytes joined to their last kTail. Each case writes its text to a
 * temporary stream, collects lines until next() returns null and compares the whole list.
 */
#include "common/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_fixture.h"

namespace {

constexpr std::size_t kHead = kv::LineReader::kHead;
constexpr std::size_t kTail = kv::LineReader::kTail;

// Every line of text as the reader hands it, each up to its first NUL.
std::vector<std::string> lines_of(const std::string& text) {
    // Declared before the reader, so the stream is still open for as long as the reader exists.
    const kvtest::StreamFixture stream(text);
    kv::LineReader reader(stream.get());
    std::vector<std::string> lines;
    while (const char* line = reader.next()) {
        // Copied as a C string before next() is called again, so the list does not depend on the
        // reader's storage.
        lines.emplace_back(line);
    }
    return lines;
}

std::string of(std::size_t n, char c) {
    return std::string(n, c);
}

struct LineCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

class LineReaderOf : public testing::TestWithParam<LineCase> {};

TEST_P(LineReaderOf, Text) {
    EXPECT_EQ(lines_of(GetParam().text), GetParam().lines);
}

// The newline counts towards kTail: kHead a's, kTail - 1 b's and a newline just fit, and one more
// b costs one b. In the megabyte case the ending from the space before 00:00:05 to the newline is
// 16 bytes, leaving kTail - 16 m's. A line with a NUL is expected as if it ended there: 5000 a's
// before it give kHead + kTail a's. Texts that begin with a literal holding a NUL pass a length, 3
// or 13, since the string would otherwise stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderOf,
    testing::Values(
        LineCase{"short_lines", "a\nbc\n\nd", {"a\n", "bc\n", "\n", "d"}}, LineCase{"empty", "", {}},
        LineCase{"head_exactly_then_newline", of(kHead - 1, 'a') + "\nnext\n", {of(kHead - 1, 'a') + "\n", "next\n"}},
        LineCase{"head_and_newline_past_it", of(kHead, 'a') + "\nnext\n", {of(kHead, 'a') + "\n", "next\n"}},
        LineCase{"longest_read_whole",
                 of(kHead, 'a') + of(kTail - 1, 'b') + "\nnext\n",
                 {of(kHead, 'a') + of(kTail - 1, 'b') + "\n", "next\n"}},
        LineCase{"one_byte_too_long",
                 of(kHead, 'a') + of(kTail, 'b') + "\nnext\n",
                 {of(kHead, 'a') + of(kTail - 1, 'b') + "\n", "next\n"}},
        LineCase{"head_and_tail_of_a_long_line",
                 of(3000, 'a') + of(3000, 'b') + "\nnext\n",
                 {of(kHead, 'a') + of(kTail - 1, 'b') + "\n", "next\n"}},
        LineCase{"megabyte_line_between",
                 "before\n" + of(1 << 20, 'm') + " 00:00:05 13:51\nafter\n",
                 {"before\n", of(kHead, 'm') + of(kTail - 16, 'm') + " 00:00:05 13:51\n", "after\n"}},
        LineCase{
            "long_last_line_without_newline", of(5000, 'a') + "end", {of(kHead, 'a') + of(kTail - 3, 'a') + "end"}},
        LineCase{"long_line_ending_at_head", of(kHead, 'a'), {of(kHead, 'a')}},
        LineCase{"nul_in_the_head", std::string("x\0y", 3) + of(5000, 'b') + "\nnext\n", {"x", "next\n"}},
        LineCase{"nul_in_the_dropped_middle",
                 of(3000, 'a') + std::string(1, '\0') + of(3000, 'b') + "\nnext\n",
                 {of(3000, 'a'), "next\n"}},
        LineCase{"nul_in_the_tail",
                 of(5000, 'a') + std::string(1, '\0') + "b\nnext\n",
                 {of(kHead, 'a') + of(kTail, 'a'), "next\n"}},
        LineCase{"nul_in_a_short_line", std::string("1.5\0 7.0\n2.5\n", 13), {"1.5", "2.5\n"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

}  // namespace
