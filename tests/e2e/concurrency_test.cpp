// Sixteen host threads calling all five calls at once, round after round,
// every result checked: once against a stand-in ps whose answers are known
// exactly, once against the system's ps in a PID namespace of the test's
// own. PATH is the whole process's, so the two runs are separate tests.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "expected_output.h"
#include "in_pid_namespace.h"
#include "kestro_vantel.h"
#include "meminfo_reading.h"
#include "process_record.h"
#include "process_resources.h"
#include "stand_in_ps.h"
#include "subprocess.h"
#include "test_host.h"

namespace {

constexpr int kThreads = 16;
using kvtest::kMemoryFailure;
constexpr std::int32_t kSlot = 5;
constexpr std::uint32_t kEntityIndex = 42;

// What one thread got wrong, one line per fault.
using Faults = std::vector<std::string>;

void check_process_row(std::uint32_t pid, std::int32_t mode, const vokProcessEntry& want, Faults& faults) {
    vokProcessEntry* out = nullptr;
    const std::uint32_t status = get_vokProcessEntry(1, pid, mode, &out);
    const vokProcessEntry got = out != nullptr ? *out : vokProcessEntry{};
    if (status != STATUS_OK || out == nullptr || !(got == want)) {
        std::ostringstream fault;
        fault << "process row (pid " << pid << ", mode " << mode << "): status " << std::hex << status << std::dec
              << " " << testing::PrintToString(got) << ", want " << testing::PrintToString(want);
        faults.push_back(fault.str());
    }
    std::free(out);
}

void check_cpu_total_row(std::uint32_t context, Faults& faults) {
    vokCPUTotalEntry* out = nullptr;
    const std::uint32_t status = get_vokCPUTotalEntry(1, MODE_EXACT, &out, context);
    if (status != STATUS_OK || out == nullptr || out->index != 1 || out->physical_index != kEntityIndex) {
        faults.push_back("cpu total row: status " + std::to_string(status));
    }
    std::free(out);
}

// meminfo_pinned: /proc/meminfo is one snapshot (a PID namespace of the
// test's own, pid_namespace.h), so the memory-used gauge must agree with the
// test's own readings of it. Elsewhere the file moves between any two
// readings, and the gauge is checked only for a value it may return.
void check_gauges(bool meminfo_pinned, Faults& faults) {
    const float busy = get_sysCPUUtilization();
    if (!(busy >= 0.0F && busy <= 100.0F)) {
        faults.push_back("cpu busy " + std::to_string(busy));
    }
    const double before = kvtest_meminfo_used_percent();
    const double used = mm_get_mem_used_percent();
    const double after = kvtest_meminfo_used_percent();
    if (meminfo_pinned ? kvtest_meminfo_agrees(used, before, after) == 0 : !(used == -1.0 || used >= 0.0)) {
        faults.push_back("memory used " + std::to_string(used) + ", readings " + std::to_string(before) + " and " +
                         std::to_string(after));
    }
}

// Runs round(thread, faults) rounds times on each of kThreads threads, with
// standard output captured; returns what went wrong, a line each (the
// rounds' faults, the host services' counts, anything the calls printed),
// so that it can be reported from a process of its own.
std::string run_threads(int rounds, const std::function<void(int, Faults&)>& round) {
    kvtest::host_configure(kSlot, true, kEntityIndex);
    std::vector<Faults> faults(kThreads);
    std::vector<std::thread> threads;
    testing::internal::CaptureStdout();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, rounds, &round, &faults] {
            for (int i = 0; i < rounds; ++i) {
                round(t, faults[static_cast<std::size_t>(t)]);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    std::string report = printed.empty() ? "" : "printed '" + printed.substr(0, 200) + "'\n";
    for (int t = 0; t < kThreads; ++t) {
        const Faults& f = faults[static_cast<std::size_t>(t)];
        report += f.empty() ? ""
                            : "thread " + std::to_string(t) + ": " + std::to_string(f.size()) +
                                  " faults, first: " + f.front() + "\n";
    }
    const kvtest::HostCalls calls = kvtest::host_calls();
    if (calls.slot_calls != kThreads * rounds || calls.mapping_calls != kThreads * rounds ||
        calls.slot_argument != kSlot - 1) {
        report += "host services called " + std::to_string(calls.slot_calls) + " and " +
                  std::to_string(calls.mapping_calls) + " times, slot argument " + std::to_string(calls.slot_argument) +
                  "\n";
    }
    return report;
}

// Twenty rows, so each thread has a row of its own and the row after it;
// the script also lists itself, as ps does.
std::string twenty_rows() {
    std::string text = "    PID COMMAND             TIME START\n";
    for (int pid = 1; pid <= 20; ++pid) {
        text += "  " + std::to_string(pid) + " worker " + std::to_string(pid) + " 00:00:0" + std::to_string(pid % 10) +
                " 1" + std::to_string(pid % 10) + ":00\n";
    }
    return text;
}

vokProcessEntry twenty_rows_row(int pid) {
    return kvtest::row(pid, ("worker " + std::to_string(pid)).c_str(), 0, 10 + pid % 10);
}

// 1.25 is exact in binary, so the sum does not depend on order.
constexpr const char* kMemoryListing = "%MEM\n 1.25\n 2.5\n 0.25\n";
constexpr float kMemorySum = 4.0F;

TEST(Concurrency, SixteenThreadsAgainstStandInPs) {
    // Memory listing or process table, told apart by the arguments.
    const kvtest::StandInPs ps("case \"$*\" in\n*pid*)\n" + kvtest::StandInPs::listing(twenty_rows(), true) +
                               ";;\n*)\n" + kvtest::StandInPs::listing(kMemoryListing) + ";;\nesac\n");
    const int kRounds = std::getenv("KV_LIGHT_COUNTS") != nullptr ? 2 : 6;
    const auto rounds = [kRounds](bool meminfo_pinned) {
        return run_threads(kRounds, [meminfo_pinned](int t, Faults& faults) {
            check_gauges(meminfo_pinned, faults);
            const float sum = get_sysMemoryUtilization();
            if (sum != kMemorySum) {
                faults.push_back("memory sum " + std::to_string(sum));
            }
            const int own = t + 1;
            check_process_row(static_cast<std::uint32_t>(own), MODE_EXACT, twenty_rows_row(own), faults);
            check_process_row(static_cast<std::uint32_t>(own), MODE_NEXT, twenty_rows_row(own + 1), faults);
            check_cpu_total_row(static_cast<std::uint32_t>(t), faults);
        });
    };
    // In a PID namespace of its own where one can be made, for the pinned
    // /proc/meminfo there; the stand-in ps is on PATH in both.
    const kvtest::NamespaceRun run = kvtest::run_in_pid_namespace([&rounds] { return rounds(true); });
    const std::string faults = run.skip.empty() ? run.text : rounds(false);
    EXPECT_EQ(run.skip.empty() ? run.status : 0, 0) << faults;
    EXPECT_EQ(faults, "");
    // Two listings of each kind per round and thread, one line each.
    const std::string arguments = ps.arguments();
    std::size_t table_runs = 0;
    std::size_t memory_runs = 0;
    std::istringstream lines(arguments);
    for (std::string line; std::getline(lines, line);) {
        table_runs += line == "-eo pid,comm,time,start_time --sort pid" ? 1 : 0;
        memory_runs += line == "-eo %mem" ? 1 : 0;
    }
    EXPECT_EQ(table_runs, 2U * kThreads * kRounds);
    EXPECT_EQ(memory_runs, 1U * kThreads * kRounds);
    EXPECT_FALSE(kvtest::has_children());
}

// In a PID namespace of its own, so that each of the listings costs the
// same on any machine: this process (pid 1 there) is the row every thread
// looks up.
std::string system_ps_rounds() {
    const auto self = static_cast<std::int32_t>(::getpid());
    std::string comm = kvtest::shell_output("ps -o comm= -p " + std::to_string(self));
    comm.erase(comm.find_last_not_of(" \n") + 1);
    if (comm.empty()) {
        return "ps -o comm= -p " + std::to_string(self) + " printed no name\n";
    }
    const int kRounds = std::getenv("KV_LIGHT_COUNTS") != nullptr ? 1 : 3;
    std::string report = run_threads(kRounds, [self, &comm](int t, Faults& faults) {
        check_gauges(true, faults);
        const float sum = get_sysMemoryUtilization();
        if (!(sum >= 0.0F && sum != kMemoryFailure)) {
            faults.push_back("memory sum " + std::to_string(sum));
        }
        // Only this process's own row is certain throughout.
        vokProcessEntry* out = nullptr;
        const std::uint32_t status = get_vokProcessEntry(1, static_cast<std::uint32_t>(self), MODE_EXACT, &out);
        if (status != STATUS_OK || out == nullptr || out->pid != self || comm != out->comm) {
            faults.push_back("own row: status " + std::to_string(status));
        }
        std::free(out);
        out = nullptr;
        // No process id lies between self - 1 and self but self.
        const std::uint32_t next = get_vokProcessEntry(1, static_cast<std::uint32_t>(self - 1), MODE_NEXT, &out);
        if (next != STATUS_OK || out == nullptr || out->pid != self) {
            faults.push_back("row after self - 1: status " + std::to_string(next));
        }
        std::free(out);
        check_cpu_total_row(static_cast<std::uint32_t>(t), faults);
    });
    return report + (kvtest::has_children() ? "a child left behind\n" : "");
}

TEST(ConcurrencyRealPs, SixteenThreadsAgainstSystemPs) {
    kvtest::expect_no_faults_in_pid_namespace(system_ps_rounds);
}

}  // namespace
