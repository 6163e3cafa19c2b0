// get_sysCPUUtilization through the shared object, on the real /proc/stat.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

TEST(CpuUtilization, SpinningThreadsRaiseTheReading) {
    float idle = 100.0F;
    for (int i = 0; i < 3; ++i) {
        idle = std::min(idle, get_sysCPUUtilization());
    }
    std::atomic<bool> stop{false};
    const unsigned spinners = std::max(2U, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < spinners; ++i) {
        threads.emplace_back([&stop] {
            volatile unsigned long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                n = n + 1;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    float loaded = 0.0F;
    for (int i = 0; i < 3; ++i) {
        loaded = std::max(loaded, get_sysCPUUtilization());
    }
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_GT(loaded, idle) << "idle " << idle << " loaded " << loaded;
    EXPECT_GT(loaded, 0.0F);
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
