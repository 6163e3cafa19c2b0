// get_sysCPUUtilization through the shared object, on the real /proc/stat.

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kestro_vantel.h"
#include "process_resources.h"
#include "signal_disposition.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(CpuUtilization, WithinRangeAndBlocksForTheWindow) {
    const auto start = Clock::now();
    const float busy = get_sysCPUUtilization();
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(busy, 0.0F);
    EXPECT_LE(busy, 100.0F);
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    EXPECT_LT(elapsed, std::chrono::seconds(10));  // sanity bound only
}

// Every tick the gauge counts: the first seven fields of /proc/stat's "cpu"
// line added up. 0 when the file does not read.
std::uint64_t all_ticks() {
    std::ifstream stat("/proc/stat");
    std::string label;
    stat >> label;
    std::uint64_t sum = 0;
    for (int i = 0; i < 7; ++i) {
        std::uint64_t field = 0;
        stat >> field;
        sum += field;
    }
    return stat && label == "cpu" ? sum : 0;
}

double own_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1U;
}

// One spinning thread per CPU this process may use, until destruction.
class Spinners {
public:
    explicit Spinners(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                volatile unsigned long n = 0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    n = n + 1;
                }
            });
        }
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;
    ~Spinners() {
        stop_ = true;
        for (std::thread& t : threads_) {
            t.join();
        }
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Whatever else the machine runs, the ticks this process's own spinning
// threads take inside the gauge's window are busy ticks of it: the reading
// can be no lower than their share. Their CPU time inside the window is at
// least this process's CPU time over the call less what its threads (at
// most one per usable CPU) could have run in the call's time outside the
// window (at least 250 ms of it is the window); the window's ticks are at
// most the call's. Tick accounting charges whole ticks, hence half the
// floor. A gauge that ignores load (a constant, the share since boot) reads
// below it on a quiet machine and a busy one alike.
TEST(CpuUtilization, SpinningThreadsRaiseTheReading) {
    const unsigned cpus = usable_cpus();
    const Spinners spinners(std::max(2U, cpus));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint64_t ticks_before = all_ticks();
    const double cpu_before = own_cpu_seconds();
    const auto start = Clock::now();
    const float reading = get_sysCPUUtilization();
    const double call = std::chrono::duration<double>(Clock::now() - start).count();
    const double own = own_cpu_seconds() - cpu_before;
    const std::uint64_t ticks = all_ticks() - ticks_before;
    ASSERT_NE(ticks_before, 0U) << "/proc/stat does not read";
    ASSERT_GT(ticks, 0U);
    const double own_inside = own - static_cast<double>(cpus) * std::max(0.0, call - 0.25);
    const double floor = 100.0 * own_inside * static_cast<double>(::sysconf(_SC_CLK_TCK)) / static_cast<double>(ticks);
    EXPECT_GE(reading, floor / 2) << "own CPU " << own << " s of a " << call << " s call over " << ticks << " ticks";
    EXPECT_LE(reading, 100.0F);
}

TEST(CpuUtilization, SignalsDoNotShortenTheWindow) {
    Clock::duration elapsed{};
    float busy = -1.0F;
    {
        const kvtest::HostTimer every_20ms(20000);
        const auto start = Clock::now();
        busy = get_sysCPUUtilization();
        elapsed = Clock::now() - start;
    }
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    EXPECT_GE(busy, 0.0F);
    EXPECT_LE(busy, 100.0F);
}

// A host timer firing every 100 us does not stretch the window either: the
// window ends at its deadline, however often the sleep is interrupted. (A
// sleep restarted with its remainder took more than twice the window.)
TEST(CpuUtilization, FastTimerDoesNotStretchTheWindow) {
    std::vector<Clock::duration> elapsed;
    {
        const kvtest::HostTimer every_100us(100);
        for (int i = 0; i < 3; ++i) {
            const auto start = Clock::now();
            (void)get_sysCPUUtilization();
            elapsed.push_back(Clock::now() - start);
        }
    }
    std::sort(elapsed.begin(), elapsed.end());
    EXPECT_GE(elapsed.front(), std::chrono::milliseconds(250));
    EXPECT_LT(elapsed[1], std::chrono::milliseconds(450)) << "median of three calls";
}

TEST(CpuUtilization, ConcurrentCallsLeaveNoDescriptor) {
    const int before = kvtest::open_descriptor_count();
    std::vector<float> results(4, -1.0F);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] { results[i] = get_sysCPUUtilization(); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const float r : results) {
        EXPECT_GE(r, 0.0F);
        EXPECT_LE(r, 100.0F);
    }
    EXPECT_EQ(kvtest::open_descriptor_count(), before);
}

}  // namespace
