// The aggregate CPU line of /proc/stat: the input is two readings, one line
// each, and the busy share between them must be a percentage.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "gauges/proc_stat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string first_line = input.substr(0, newline);
    const std::string second_line = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    const kv::CpuSample first = kv::parse_cpu_line(first_line.c_str());
    const kv::CpuSample second = kv::parse_cpu_line(second_line.c_str());
    for (const float percent : {kv::cpu_busy_percent(first, second), kv::cpu_busy_percent(second, first)}) {
        kvfuzz::check(!std::isnan(percent), "the busy share is a number");
        kvfuzz::check(percent >= 0.0F && percent <= 100.0F, "the busy share lies in [0, 100]");
    }
    kvfuzz::check(kv::cpu_busy_percent(first, first) == 0.0F, "no tick between equal readings gives 0");
    return 0;
}
