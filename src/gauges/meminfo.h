// The memory-used percentage from the text of /proc/meminfo.
#ifndef KV_GAUGES_MEMINFO_H
#define KV_GAUGES_MEMINFO_H

#include <cstdint>
#include <cstdio>

namespace kv {

// The figure after a line's label: leading white space and a sign allowed,
// stops at the first non-digit, 0 without digits, saturating at the 64-bit
// limits.
std::int64_t parse_meminfo_figure(const char* line) noexcept;

// Lines are taken by position: the first holds the total in KiB, the eighth
// a count of free pages of page_size bytes. Returns used / total * 100.0, or
// -1.0 when no figure can be given: no first line, fewer than eight lines, a
// total of 0 or below or one that saturated (2^63 - 1 KiB or more), or free
// memory below zero or above the total.
double mem_used_percent(std::FILE* meminfo, long page_size) noexcept;

}  // namespace kv

#endif
