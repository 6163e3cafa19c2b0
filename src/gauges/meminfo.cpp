#include "gauges/meminfo.h"

#include <cstdint>
#include <cstdlib>

#include "common/line_reader.h"
#include "common/text_scan.h"

namespace kv {
namespace {

constexpr int kFreePagesLine = 8;
constexpr double kNoFigure = -1.0;

}  // namespace

std::int64_t parse_meminfo_figure(const char* line) noexcept {
    return static_cast<std::int64_t>(std::strtoll(skip_first_field(line), nullptr, 10));
}

double mem_used_percent(std::FILE* meminfo, long page_size) noexcept {
    LineReader lines(meminfo);
    const char* line = lines.next();
    if (line == nullptr) {
        return kNoFigure;
    }
    const std::int64_t total = parse_meminfo_figure(line);
    for (int n = 2; n <= kFreePagesLine; ++n) {
        line = lines.next();
        if (line == nullptr) {
            return kNoFigure;
        }
    }
    const std::int64_t free_pages = parse_meminfo_figure(line);
    std::int64_t free_bytes = 0;
    // A total that saturated says nothing about the card's memory.
    if (total <= 0 || total == INT64_MAX || free_pages < 0 || page_size <= 0 ||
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
