// The aggregate CPU line of /proc/stat and the busy share between two readings.
#ifndef KV_GAUGES_PROC_STAT_H
#define KV_GAUGES_PROC_STAT_H

#include <cstdint>
#include <cstdio>

namespace kv {

// The first seven tick counters of the aggregate "cpu" line, in column order.
struct CpuSample {
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    std::uint64_t iowait = 0;
    std::uint64_t irq = 0;
    std::uint64_t softirq = 0;
};

// Parses one whole line: the label is stepped over with skip_first_field,
// then up to seven unsigned decimal counters separated by white space are
// read. Counters the line does not reach stay 0; a counter above 2^64 - 1
// saturates. Parsing stops at the first text that is not a counter.
CpuSample parse_cpu_line(const char* line) noexcept;

// The sample of the stream's first line, or a zero sample when it has none.
CpuSample read_cpu_sample(std::FILE* stream) noexcept;

// Busy ticks (all but idle and iowait) as a percentage of all ticks between
// two readings. A counter lower in the second reading contributes nothing:
// the kernel's iowait can step back, and a wrapped difference would swamp
// the total. Returns 0.0 when no tick passed; at most 100.0.
float cpu_busy_percent(const CpuSample& first, const CpuSample& second) noexcept;

}  // namespace kv

#endif
