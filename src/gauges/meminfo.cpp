#include "gauges/meminfo.h"

#include <algorithm>
#include <cstdint>

#include "common/chars.h"

namespace kv {
namespace {

constexpr int kFreePagesLine = 8;
constexpr double kNoFigure = -1.0;

// The part of line before its first NUL. (substr would bring in
// libstdc++'s out_of_range, and the library links libc alone.)
std::string_view before_nul(std::string_view line) noexcept {
    return {line.data(), std::min(line.find('\0'), line.size())};
}

// The first line of text, its newline included, and what follows it.
std::string_view take_line(std::string_view& text) noexcept {
    const std::size_t newline = text.find('\n');
    const std::size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::string_view line(text.data(), length);
    text.remove_prefix(length);
    return line;
}

// The digits at the start of text as a magnitude, saturating at limit.
std::uint64_t magnitude(std::string_view text, std::uint64_t limit) noexcept {
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!is_digit(c)) {
            break;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10) {
            return limit;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::int64_t parse_meminfo_figure(std::string_view line) noexcept {
    std::string_view rest = before_nul(line);
    rest.remove_prefix(std::min(rest.find(' '), rest.size()));
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    while (!rest.empty() && is_space(rest.front())) {
        rest.remove_prefix(1);
    }
    const bool negative = !rest.empty() && rest.front() == '-';
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        rest.remove_prefix(1);
    }
    if (negative) {
        const std::uint64_t value = magnitude(rest, std::uint64_t{1} << 63U);
        return value == std::uint64_t{1} << 63U ? INT64_MIN : -static_cast<std::int64_t>(value);
    }
    return static_cast<std::int64_t>(magnitude(rest, INT64_MAX));
}

MeminfoFigures parse_meminfo(std::string_view text) noexcept {
    MeminfoFigures figures;
    for (int n = 1; n <= kFreePagesLine && !text.empty(); ++n) {
        const std::string_view line = take_line(text);
        if (n == 1) {
            figures.total = parse_meminfo_figure(line);
        }
        if (n == kFreePagesLine) {
            figures.free_pages = parse_meminfo_figure(line);
            figures.complete = true;
        }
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
