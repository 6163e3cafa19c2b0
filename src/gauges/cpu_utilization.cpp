#include <cerrno>
#include <ctime>

#include "common/call_guard.h"
#include "common/data_sources.h"
#include "common/file_stream.h"
#include "gauges/proc_stat.h"
#include "kestro_vantel.h"

namespace {

constexpr long kWindowNs = 250L * 1000L * 1000L;
constexpr long kSecondNs = 1000L * 1000L * 1000L;

kv::CpuSample take_reading() noexcept {
    const kv::UniqueFile stat = kv::open_for_reading(kv::path::kProcStat);
    return stat ? kv::read_cpu_sample(stat.get()) : kv::CpuSample{};
}

// Sleeps to a deadline on the monotonic clock. A relative sleep restarted
// with its remainder after each interrupting signal would add the timer
// slack every time; a host timer firing every 100 us stretched the window by
// more than half. Should the clock not be readable, the relative sleep is
// the fallback.
void sleep_window() noexcept {
    timespec deadline{0, 0};
    if (::clock_gettime(CLOCK_MONOTONIC, &deadline) == 0) {
        deadline.tv_nsec += kWindowNs;
        if (deadline.tv_nsec >= kSecondNs) {
            deadline.tv_nsec -= kSecondNs;
            ++deadline.tv_sec;
        }
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        return;
    }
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
