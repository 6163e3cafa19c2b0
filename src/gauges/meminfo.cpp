#include "gauges/meminfo.h"

#include <cstdint>

namespace kv {
namespace {

constexpr int kFreePagesLine = 8;
constexpr double kNoFigure = -1.0;

// The length of the line at p, newline included, within n bytes.
std::size_t line_length(const char* p, std::size_t n) noexcept {
    std::size_t length = 0;
    while (length < n && p[length++] != '\n') {
    }
    return length;
}

// strtoll's white space in the C locale: the host's locale may class other
// bytes as space, and strtoll would then skip them.
constexpr bool is_c_space(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

}  // namespace

std::int64_t parse_meminfo_figure(std::string_view line) noexcept {
    const char* p = line.data();
    const char* const end = p + line.size();
    // The label as skip_first_field steps over it, stopping at the line's end
    // as at a NUL; its run of spaces goes with strtoll's white space.
    while (p != end && *p != '\0' && *p != ' ') {
        ++p;
    }
    while (p != end && is_c_space(*p)) {
        ++p;
    }
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) {
        ++p;
    }
    // The magnitude is built while it cannot wrap; 2^63 itself is INT64_MIN's.
    constexpr std::uint64_t kTenthOfMax = std::uint64_t{INT64_MAX} / 10;
    std::uint64_t magnitude = 0;
    for (; p != end && is_digit(*p) && magnitude <= kTenthOfMax; ++p) {
        magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    }
    if (magnitude > std::uint64_t{INT64_MAX} || (p != end && is_digit(*p))) {
        return negative ? INT64_MIN : INT64_MAX;
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

MeminfoFigures parse_meminfo(std::string_view text) noexcept {
    MeminfoFigures figures;
    const char* p = text.data();
    std::size_t left = text.size();
    for (int n = 1; n <= kFreePagesLine && left != 0; ++n) {
        const std::size_t length = line_length(p, left);
        // A line longer than any read of the gauge is read from its start.
        const std::string_view line(p, length < kMeminfoTextBytes ? length : kMeminfoTextBytes);
        if (n == 1) {
            figures.total = parse_meminfo_figure(line);
        }
        if (n == kFreePagesLine) {
            figures.free_pages = parse_meminfo_figure(line);
            figures.complete = true;
        }
        p += length;
        left -= length;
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
