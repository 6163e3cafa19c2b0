#include "gauges/meminfo.h"

#include <cstddef>
#include <cstdint>

namespace kv {
namespace {

constexpr int kFreePagesLine = 8;
constexpr double kNoFigure = -1.0;

// The longest line read, as a pointer difference.
constexpr std::ptrdiff_t kLongestLine = kMeminfoTextBytes;

// strtoll's white space in the C locale: the host's locale may class other
// bytes as space, and strtoll would then skip them.
constexpr bool is_c_space(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::int64_t parse_meminfo_figure(const char* line, const char* end) noexcept {
    const char* p = line;
    // The label as skip_first_field steps over it, stopping at the line's end
    // as at a NUL; its run of spaces goes with strtoll's white space.
    while (p != end && *p != '\0' && *p != ' ') {
        ++p;
    }
    while (p != end && is_c_space(*p)) {
        ++p;
    }
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p++ == '-';
    }
    // With its high word at most 0x0CCCCCCC the magnitude takes one digit
    // more without wrapping; above, one digit more passes 2^63: saturated. A
    // 32-bit card compares the high word alone (the library has few bytes of
    // its loaded-size budget to spare).
    std::uint64_t magnitude = 0;
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit > 9U) {
            break;
        }
        if ((magnitude >> 32U) > 0x0CCCCCCCU) {
            magnitude = UINT64_MAX;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // 2^63 itself is INT64_MIN's.
    if (magnitude > std::uint64_t{INT64_MAX}) {
        return negative ? INT64_MIN : INT64_MAX;
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

MeminfoFigures parse_meminfo(std::string_view text) noexcept {
    MeminfoFigures figures;
    const char* line = text.data();
    const char* const end = line + text.size();
    for (int n = 1; line != end; ++n) {
        const char* next = line;
        while (next != end && *next++ != '\n') {
        }
        // A line longer than any read of the gauge is read from its start.
        const char* const cut = next - line < kLongestLine ? next : line + kLongestLine;
        if (n == 1) {
            figures.total = parse_meminfo_figure(line, cut);
        }
        if (n == kFreePagesLine) {
            figures.free_pages = parse_meminfo_figure(line, cut);
            figures.complete = true;
            break;
        }
        line = next;
    }
    return figures;
}

double mem_used_percent(const MeminfoFigures& figures, long page_size) noexcept {
    const std::int64_t total = figures.total;
    const std::int64_t free_pages = figures.free_pages;
    std::int64_t free_bytes = 0;
    // A total that saturated says nothing about the card's memory.
    if (!figures.complete || total <= 0 || total == INT64_MAX || free_pages < 0 || page_size <= 0 ||
        __builtin_mul_overflow(free_pages, static_cast<std::int64_t>(page_size), &free_bytes)) {
        return kNoFigure;
    }
    const std::int64_t free_kib = free_bytes / 1024;
    if (free_kib > total) {
        return kNoFigure;
    }
    const std::int64_t used = total - free_kib;
    return static_cast<double>(used) / static_cast<double>(total) * 100.0;
}

}  // namespace kv
