#include "gauges/proc_stat.h"

#include <array>
#include <cstdint>

#include "common/chars.h"
#include "common/line_reader.h"
#include "common/text_scan.h"

namespace kv {
namespace {

// Reads one counter at *pos, stepping over leading white space. False when
// no digit is there.
bool scan_counter(const char*& pos, std::uint64_t& out) noexcept {
    const char* p = pos;
    while (is_space(*p)) {
        ++p;
    }
    if (!is_digit(*p)) {
        return false;
    }
    std::uint64_t value = 0;
    for (; is_digit(*p); ++p) {
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            value = UINT64_MAX;
        } else {
            value = value * 10 + digit;
        }
    }
    out = value;
    pos = p;
    return true;
}

constexpr std::uint64_t delta(std::uint64_t first, std::uint64_t second) noexcept {
    return second >= first ? second - first : 0;
}

}  // namespace

CpuSample parse_cpu_line(const char* line) noexcept {
    CpuSample sample;
    std::array<std::uint64_t*, 7> fields = {&sample.user,   &sample.nice, &sample.system, &sample.idle,
                                            &sample.iowait, &sample.irq,  &sample.softirq};
    const char* pos = skip_first_field(line);
    for (std::uint64_t* field : fields) {
        if (!scan_counter(pos, *field)) {
            break;
        }
    }
    return sample;
}

CpuSample read_cpu_sample(std::FILE* stream) noexcept {
    LineReader lines(stream);
    const char* line = lines.next();
    return line != nullptr ? parse_cpu_line(line) : CpuSample{};
}

float cpu_busy_percent(const CpuSample& first, const CpuSample& second) noexcept {
    const std::uint64_t user = delta(first.user, second.user);
    const std::uint64_t nice = delta(first.nice, second.nice);
    const std::uint64_t system = delta(first.system, second.system);
    const std::uint64_t idle = delta(first.idle, second.idle);
    const std::uint64_t iowait = delta(first.iowait, second.iowait);
    const std::uint64_t irq = delta(first.irq, second.irq);
    const std::uint64_t softirq = delta(first.softirq, second.softirq);

    const std::uint64_t total = user + nice + system + idle + iowait + irq + softirq;
    const std::uint64_t busy = user + nice + system + irq + softirq;
    if (total == 0) {
        return 0.0F;
    }
    // The precision of each step is part of the result: the scale is formed
    // in double and rounded once to float, busy goes straight to float, and
    // the division is a float one.
    const auto scale = static_cast<float>(static_cast<double>(total) / 100.0);
    const auto busy_ticks = static_cast<float>(busy);
    // Rounding the scale down can lift a wholly busy window just above 100
    // (53 ticks give 100.000008); no share can be more than all of it.
    const float percent = busy_ticks / scale;
    return percent > 100.0F ? 100.0F : percent;
}

}  // namespace kv
