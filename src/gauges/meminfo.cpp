#include "gauges/meminfo.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/text_scan.h"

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

// The figure of a line of length bytes at p, read from a NUL-terminated
// copy so that no scan runs on into the next line.
std::int64_t figure_of(const char* p, std::size_t length) noexcept {
    std::array<char, kMeminfoTextBytes + 1> line;  // NOLINT(cppcoreguidelines-pro-type-member-init): set below
    const std::size_t kept = length < kMeminfoTextBytes ? length : kMeminfoTextBytes;
    std::memcpy(line.data(), p, kept);
    *(line.data() + kept) = '\0';
    return parse_meminfo_figure(line.data());
}

}  // namespace

std::int64_t parse_meminfo_figure(const char* line) noexcept {
    return static_cast<std::int64_t>(std::strtoll(skip_first_field(line), nullptr, 10));
}

MeminfoFigures parse_meminfo(std::string_view text) noexcept {
    MeminfoFigures figures;
    const char* p = text.data();
    std::size_t left = text.size();
    for (int n = 1; n <= kFreePagesLine && left != 0; ++n) {
        const std::size_t length = line_length(p, left);
        if (n == 1) {
            figures.total = figure_of(p, length);
        }
        if (n == kFreePagesLine) {
            figures.free_pages = figure_of(p, length);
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
