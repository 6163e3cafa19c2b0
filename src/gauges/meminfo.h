// The memory-used percentage from the text of /proc/meminfo.
#ifndef KV_GAUGES_MEMINFO_H
#define KV_GAUGES_MEMINFO_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv {

// How much of /proc/meminfo the gauge reads, in one read. The kernel makes
// the whole text on the first read; its first eight lines, all the gauge
// takes, are a few hundred bytes on any kernel.
inline constexpr std::size_t kMeminfoTextBytes = 4096;

// The figure after the label (what skip_first_field steps over) of the line
// [line, end), read in place up to end or the first NUL: leading white space
// and a sign allowed, stops at the first non-digit, 0 without digits,
// saturating at the 64-bit limits. White space is the C locale's whatever
// locale the host has set.
std::int64_t parse_meminfo_figure(const char* line, const char* end) noexcept;
inline std::int64_t parse_meminfo_figure(std::string_view line) noexcept {
    return parse_meminfo_figure(line.data(), line.data() + line.size());
}

// The two figures the gauge takes, by position.
struct MeminfoFigures {
    bool complete = false;        // the text holds eight lines
    std::int64_t total = 0;       // the first line's, in KiB
    std::int64_t free_pages = 0;  // the eighth line's, a count of pages
};

// Reads the figures from text. A line ends at its newline; a NUL byte ends
// it for its figure; a last line without a newline counts. A line longer
// than kMeminfoTextBytes, which no read of the gauge brings, is read from
// its first kMeminfoTextBytes bytes.
MeminfoFigures parse_meminfo(std::string_view text) noexcept;

// Returns used / total * 100.0, or -1.0 when no figure can be given: fewer
// than eight lines, a total of 0 or below or one that saturated (2^63 - 1
// KiB or more), or free memory (free_pages of page_size bytes) below zero or
// above the total.
double mem_used_percent(const MeminfoFigures& figures, long page_size) noexcept;

}  // namespace kv

#endif
