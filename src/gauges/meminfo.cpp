#include "gauges/meminfo.h"

#include <cstdint>
#include <cstring>

#include "common/text_scan.h"

namespace kv {
namespace {

constexpr int kFreePagesLine = 8;
constexpr double kNoFigure = -1.0;

// The length of the line at p, newline included, within n bytes.
std::size_t line_length(const char* p, std::size_t n) noexcept {
    const void* newline = std::memchr(p, '\n', n);
    return newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - p) + 1 : n;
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
    const char* const end = line.data() + line.size();
    const char* p = skip_first_field(line.data(), end);
    while (p != end && is_c_space(*p)) {
        ++p;
    }
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) {
        ++p;
    }
    // The magnitude saturates above 2^63 - 1, or 2^63 for a negative figure:
    // its last digit may be one more. The bound is split into constants, for
    // a 64-bit division is a libgcc call on a 32-bit card.
    constexpr std::uint64_t kTenthOfLimit = std::uint64_t{INT64_MAX} / 10;
    const std::uint64_t last_digit_limit = std::uint64_t{INT64_MAX} % 10 + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (; p != end && is_digit(*p); ++p) {
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        if (magnitude > kTenthOfLimit || (magnitude == kTenthOfLimit && digit > last_digit_limit)) {
            return negative ? INT64_MIN : INT64_MAX;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) {
        return static_cast<std::int64_t>(magnitude);
    }
    return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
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
