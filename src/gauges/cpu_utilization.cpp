#include <cerrno>
#include <ctime>

#include "common/call_guard.h"
#include "common/messages.h"
#include "common/retrying_stream.h"
#include "gauges/proc_stat.h"
#include "kestro_vantel.h"

namespace {

constexpr long kWindowNs = 250L * 1000L * 1000L;

kv::CpuSample take_reading() noexcept {
    const kv::UniqueFile stat = kv::open_for_reading(kv::path::kProcStat);
    return stat ? kv::read_cpu_sample(stat.get()) : kv::CpuSample{};
}

// Sleeps the whole window: an interrupting signal only shortens one step.
void sleep_window() noexcept {
    timespec request{0, kWindowNs};
    timespec remaining{0, 0};
    while (::nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        request = remaining;
    }
}

}  // namespace

extern "C" float get_sysCPUUtilization(void) {
    const kv::NoCancel no_cancel;
    const kv::CpuSample first = take_reading();
    sleep_window();
    const kv::CpuSample second = take_reading();
    return kv::cpu_busy_percent(first, second);
}
