// Faults injected into what the calls read, each with its exact result and
// output: listings with a partial last line, megabytes of junk, a 1 MiB line
// or NUL bytes, a line of 256 MiB read in bounded memory, and /proc/stat or
// /proc/meminfo replaced in a private mount namespace. Then the leak proof: a
// thousand calls of each kind over the ways a listing ends (listing_endings.h,
// each checked exactly by the tests of its call), after which this process
// holds the descriptors and threads it held before and has no child.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "expected_output.h"
#include "kestro_vantel.h"
#include "listing_endings.h"
#include "meminfo_reading.h"
#include "memory_total.h"
#include "private_mounts.h"
#include "process_listings.h"
#include "process_record.h"
#include "process_resources.h"
#include "signal_disposition.h"
#include "stand_in_ps.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "test_host.h"

namespace {

using kvtest::exact;
using kvtest::first;
using kvtest::kNoInfo;
using kvtest::kTableHeader;
using kvtest::next;
using kvtest::request;
using kvtest::row;
using kvtest::Want;

// Shell text printing junk that no parser may take for data: 4 MiB of text
// lines, then a line of NUL bytes, ended by a newline.
constexpr const char* kMegabytesOfJunk =
    "/usr/bin/yes 'junk: ?? -- %%MEM ## no row, no value here' | /usr/bin/head -c 4194304\n"
    "echo\n"
    "/usr/bin/head -c 65536 /dev/zero\n"
    "echo\n";

// Shell text printing 1 MiB of the letter given, without a newline.
std::string one_mib_of(char letter) {
    return std::string("/usr/bin/head -c 1048576 /dev/zero | /usr/bin/tr '\\0' '") + letter + "'\n";
}

// ---- The memory total ----

using kvtest::Ending;
using kvtest::StandInPs;

using kvtest::HostSigchld;
using kvtest::ListingSource;
using MemoryCase = kvtest::MemoryEnding;

// Output no parser may take for data, around the values it must still read.
const std::vector<MemoryCase> kMemoryJunk = {
    {"megabytes_of_junk", "printf '%%MEM\\n 0.5\\n'\n" + std::string(kMegabytesOfJunk) + "echo ' 1.5'\n", false, 2.0F,
     ""},
    {"one_mib_line", "printf '%%MEM\\n 0.5\\n'\n" + one_mib_of('x') + "printf '\\n 1.5\\n'\n", false, 2.0F, ""},
    {"one_mib_header", one_mib_of('M') + "printf '\\n 2.5\\n'\n", false, 2.5F, ""},
    // The NUL ends the line for the parser: the value after it is lost.
    {"nul_bytes", "printf '%%MEM\\n 1.5\\n\\0\\0 7.0\\n 2.5\\n'\n", false, 4.0F, ""},
};

class MemoryListingFault : public testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryListingFault, ExactResultAndOutput) {
    const MemoryCase& c = GetParam();
    const ListingSource ps(c.script);
    kvtest::MemoryTotal total{};
    {
        const HostSigchld sigchld(c.sigchld_ignored);
        total = kvtest::memory_total();
    }
    EXPECT_EQ(total.value, c.want) << std::hexfloat << total.value;
    EXPECT_EQ(total.printed, c.printed);
    EXPECT_FALSE(kvtest::has_children());
}

std::string memory_case_name(const testing::TestParamInfo<MemoryCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Junk, MemoryListingFault, testing::ValuesIn(kMemoryJunk), memory_case_name);

// ---- The process table ----

using ProcessCase = kvtest::ProcessEnding;

// One call of the case; empty when right. What it printed is the caller's
// to check.
std::string call_process_case(const ProcessCase& c) {
    const kvtest::LookupWant& w = c.lookup;
    return kvtest::lookup_fault(w, kvtest::call_lookup(w.index_len, w.pid, w.mode), false);
}

class ProcessListingFault : public testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessListingFault, ExactResultAndOutput) {
    const ProcessCase& c = GetParam();
    const ListingSource ps(c.script);
    testing::internal::CaptureStdout();
    const std::string fault = call_process_case(c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lookup.printed);
    EXPECT_EQ(fault, "");
    EXPECT_FALSE(kvtest::has_children());
}

const std::string kRowsWithPartialLast = kTableHeader +
                                         "      1 init            00:00:03 Dec21\n"
                                         "      7 sshd     1-02:03:04 13:51\n"
                                         "      9 agent           00:12:00 2025";
const std::string kJunkBeforeRow = "printf '  PID COMMAND TIME START\\n    1 init 00:00:01 10:00\\n'\n" +
                                   std::string(kMegabytesOfJunk) + "printf '    7 sshd 00:00:05 13:51\\n'\n";

// Rows cut short, and output no parser may take for a row.
const std::vector<ProcessCase> kProcessJunk = {
    {"partial_last_line_exact", StandInPs::listing(kRowsWithPartialLast), exact(9).finds(row(9, "agent", 0, 2025))},
    {"partial_last_line_next", StandInPs::listing(kRowsWithPartialLast), next(7).finds(row(9, "agent", 0, 2025))},
    {"partial_last_line_past_it", StandInPs::listing(kRowsWithPartialLast), next(9).empty(ERR_NO_DATA)},
    {"megabytes_of_junk_before_row", kJunkBeforeRow, exact(7).finds(row(7, "sshd", 0, 13))},
    {"megabytes_of_junk_next", kJunkBeforeRow, next(1).finds(row(7, "sshd", 0, 13))},
    {"one_mib_name", "printf '  PID COMMAND TIME START\\n    7 '\n" + one_mib_of('a') + "printf ' 00:00:05 13:51\\n'\n",
     exact(7).finds(row(7, "aaaaaaaaaaaaaaaaaaaaaaaa", 0, 13))},
    {"one_mib_line_before_row",
     "printf '  PID COMMAND TIME START\\n'\n" + one_mib_of('x') + "printf '\\n    7 sshd 00:00:05 13:51\\n'\n",
     exact(7).finds(row(7, "sshd", 0, 13))},
    {"one_mib_header", one_mib_of('H') + "printf '\\n    7 sshd 00:00:05 13:51\\n'\n",
     first().finds(row(7, "sshd", 0, 13))},
    // A NUL ends the line for the parser: what follows it is no row.
    {"nul_in_row", "printf '  PID COMMAND TIME START\\n    7 ss\\0hd 00:00:05 13:51\\n'\n",
     exact(7).empty(ERR_NO_DATA)},
};

std::string process_case_name(const testing::TestParamInfo<ProcessCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Junk, ProcessListingFault, testing::ValuesIn(kProcessJunk), process_case_name);

// ---- A line of any length, in bounded memory ----

// Shell text printing n MiB of the letter given, without a newline. The
// count in bytes: BusyBox's head (the booted system's) takes no suffix.
std::string mib_of(int n, char letter) {
    return "/usr/bin/head -c " + std::to_string(n * 1048576L) + " /dev/zero | /usr/bin/tr '\\0' '" + letter + "'\n";
}

// 256 MiB: a line buffer that grew to hold it would take the host to more
// than 256 MiB, thirty-two times the bound below.
constexpr int kLongLineMib = 256;

// How much more a call may take the host's peak resident memory to: the
// line buffer and the stream's, a few KiB, and the allocator's and the
// loader's slack.
constexpr long kPeakRiseBoundKib = 8 * 1024;

struct LongLineCase {
    const char* name;
    std::string script;
    std::function<std::string()> call;  // empty when the result is right
};

// Peak resident memory before and after the call, in a forked child whose
// peak starts where this process stands.
TEST(LongLine, HostPeakMemoryStaysBounded) {
    const std::vector<LongLineCase> cases = {
        {"row_with_a_long_name",
         "printf '  PID COMMAND TIME START\\n    7 '\n" + mib_of(kLongLineMib, 'a') + "printf ' 00:00:05 13:51\\n'\n",
         [] {
             return call_process_case({"", std::nullopt, exact(7).finds(row(7, "aaaaaaaaaaaaaaaaaaaaaaaa", 0, 13))});
         }},
        {"long_line_before_a_value", "printf '%%MEM\\n 0.5\\n'\n" + mib_of(kLongLineMib, 'x') + "printf '\\n 1.5\\n'\n",
         [] {
             const float value = get_sysMemoryUtilization();
             return value == 2.0F ? std::string() : "total " + std::to_string(value);
         }},
    };
    for (const LongLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StandInPs ps(c.script);
        const kvtest::ChildRun child = kvtest::run_in_child([&c] {
            rusage before{};
            rusage after{};
            ::getrusage(RUSAGE_SELF, &before);
            const std::string fault = c.call();
            ::getrusage(RUSAGE_SELF, &after);
            const long rise = after.ru_maxrss - before.ru_maxrss;
            std::fprintf(stderr, "%s: peak %ld KiB, %ld KiB above the start; %s\n", c.name, after.ru_maxrss, rise,
                         fault.empty() ? "result right" : fault.c_str());
            return fault.empty() && rise < kPeakRiseBoundKib;
        });
        EXPECT_TRUE(child.passed) << child.ending();
    }
}

// ---- /proc files replaced in a private mount namespace ----

enum class Replacement {
    EmptyFile,  // opens, reads nothing
    NoAccess,   // does not open: mode 000, and the call runs as nobody
    ReadFails,  // opens, every read fails (this process's own memory at 0)
};

struct ProcFileCase {
    const char* name;
    const char* file;
    Replacement replacement;
    std::function<double()> call;
    double want;
};

constexpr const char* kCannot = "cannot: ";

// In a forked child: a mount namespace of its own with the mounts under
// /proc private, case.file replaced, then the call. Returns the result as a
// hex float, or kCannot and why the fault could not be set up.
std::string run_with_replaced_file(const ProcFileCase& c, const kvtest::TempDir& dir) {
    std::string why = kvtest::unshare_namespaces(CLONE_NEWNS);
    why = why.empty() ? kvtest::make_private_mount_holding(c.file) : why;
    const std::string source = c.replacement == Replacement::ReadFails  ? "/proc/self/mem"
                               : c.replacement == Replacement::NoAccess ? dir.path() + "/locked"
                                                                        : dir.path() + "/empty";
    if (why.empty() && ::mount(source.c_str(), c.file, "none", MS_BIND, nullptr) != 0) {
        why = std::string("mount(\"") + source + "\", \"" + c.file + "\", MS_BIND): " + std::strerror(errno);
    }
    // Without capabilities the mode of the file, 000, keeps even root out.
    why = why.empty() && c.replacement == Replacement::NoAccess ? kvtest::drop_capabilities() : why;
    if (!why.empty()) {
        return kCannot + why;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%a", c.call());
    return text;
}

class ProcFileFault : public testing::TestWithParam<ProcFileCase> {};

TEST_P(ProcFileFault, ExactResultNoOutput) {
    const ProcFileCase& c = GetParam();
    const kvtest::TempDir dir;
    dir.write("empty", "");
    dir.write("locked", "MemTotal: 1000 kB\n");
    ASSERT_EQ(::chmod((dir.path() + "/locked").c_str(), 0), 0);
    const kvtest::ChildRun child =
        kvtest::report_in_child([&c, &dir] { return run_with_replaced_file(c, dir); }, {.capture_output = true});
    ASSERT_TRUE(child.passed) << child.ending();
    if (child.report.rfind(kCannot, 0) == 0) {
        GTEST_SKIP() << "cannot replace " << c.file << " in a private mount namespace here ("
                     << child.report.substr(std::strlen(kCannot)) << ")";
    }
    char want[64];
    std::snprintf(want, sizeof want, "%a", c.want);
    EXPECT_EQ(child.report, want);
    EXPECT_EQ(child.printed, "");
}

double cpu_gauge() {
    return get_sysCPUUtilization();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcFileFault,
    testing::Values(
        ProcFileCase{"meminfo_empty", "/proc/meminfo", Replacement::EmptyFile, mm_get_mem_used_percent, -1.0},
        ProcFileCase{"meminfo_does_not_open", "/proc/meminfo", Replacement::NoAccess, mm_get_mem_used_percent, 0.0},
        ProcFileCase{"meminfo_read_fails", "/proc/meminfo", Replacement::ReadFails, mm_get_mem_used_percent, -1.0},
        // Both readings give no counters: no tick passed.
        ProcFileCase{"stat_empty", "/proc/stat", Replacement::EmptyFile, cpu_gauge, 0.0},
        ProcFileCase{"stat_does_not_open", "/proc/stat", Replacement::NoAccess, cpu_gauge, 0.0},
        ProcFileCase{"stat_read_fails", "/proc/stat", Replacement::ReadFails, cpu_gauge, 0.0}),
    [](const testing::TestParamInfo<ProcFileCase>& info) { return std::string(info.param.name); });

// ---- Leaks: a thousand calls of each kind ----

// KV_LIGHT_COUNTS, where each call costs far more (a booted system under emulation): a fifth.
const int kCallsPerKind = std::getenv("KV_LIGHT_COUNTS") != nullptr ? 200 : 1000;
constexpr int kListingThreads = 4;

std::map<std::string, int> line_counts(const std::string& text, int times = 1) {
    std::map<std::string, int> counts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        counts[line] += times;
    }
    return counts;
}

// Runs calls call(i) for i below count, spread over threads; returns the
// faults found, with standard output checked to be `printed` once per call
// (the lines of concurrent calls may interleave, so lines are counted).
std::vector<std::string> run_spread(int count, int threads, const std::function<std::string()>& call,
                                    const std::string& printed) {
    std::vector<std::vector<std::string>> faults(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();  // what the shell says of a missing ps, once per call
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, threads, count, &call, &faults] {
            for (int i = t; i < count; i += threads) {
                std::string fault = call();
                if (!fault.empty()) {
                    faults[static_cast<std::size_t>(t)].push_back(std::move(fault));
                }
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    (void)testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> all;
    for (const auto& f : faults) {
        all.insert(all.end(), f.begin(), f.end());
    }
    if (line_counts(out) != line_counts(printed, count)) {
        all.push_back("printed '" + out.substr(0, 200) + "'...");
    }
    return all;
}

void expect_no_faults(const std::string& what, const std::vector<std::string>& faults) {
    EXPECT_TRUE(faults.empty()) << what << ": " << faults.size() << " faults, first: " << faults.front();
}

class Leaks : public testing::Test {
protected:
    void SetUp() override {
        // A sanitizer runtime starts a helper thread of its own with the
        // first thread the test starts; have it running before counting.
        std::thread([] {}).join();
        descriptors_ = kvtest::open_descriptor_count();
        threads_ = kvtest::thread_count();
        ASSERT_FALSE(kvtest::has_children());
    }
    void TearDown() override {
        EXPECT_EQ(kvtest::open_descriptor_count(), descriptors_);
        // The count taken before may include a thread still on its way out.
        EXPECT_LE(kvtest::thread_count_settled_to(threads_), threads_);
        EXPECT_FALSE(kvtest::has_children());  // neither a child nor a zombie
    }

private:
    int descriptors_ = 0;
    int threads_ = 0;
};

TEST_F(Leaks, MemoryTotalOverItsFailurePaths) {
    const int per_case = kCallsPerKind / static_cast<int>(kvtest::kMemoryEndings.size());
    for (const MemoryCase& c : kvtest::kMemoryEndings) {
        const ListingSource ps(c.script);
        const HostSigchld sigchld(c.sigchld_ignored);
        expect_no_faults(c.name, run_spread(
                                     per_case, kListingThreads,
                                     [&c] {
                                         const float value = get_sysMemoryUtilization();
                                         return value == c.want ? std::string() : "value " + std::to_string(value);
                                     },
                                     c.printed));
    }
}

TEST_F(Leaks, ProcessRowOverItsFailurePaths) {
    const int per_case = kCallsPerKind / static_cast<int>(kvtest::kProcessEndings.size());
    for (const ProcessCase& c : kvtest::kProcessEndings) {
        const ListingSource ps(c.script);
        expect_no_faults(c.name,
                         run_spread(
                             per_case, kListingThreads, [&c] { return call_process_case(c); }, c.lookup.printed));
    }
}

TEST_F(Leaks, CpuTotalRowNamedAndNot) {
    kvtest::host_configure(5, true, 42);
    struct Request {
        std::uint32_t index_len;
        std::int32_t mode;
        std::uint32_t status;
        std::uint32_t index;
        std::uint32_t physical_index;
    };
    const std::vector<Request> requests = {{1, MODE_EXACT, STATUS_OK, 1, 42},
                                           {0, MODE_NEXT, STATUS_OK, 1, 42},
                                           {1, MODE_NEXT, ERR_NO_INSTANCE, 0, 0},
                                           {2, 7, ERR_NO_INSTANCE, 0, 0}};
    for (const Request& r : requests) {
        expect_no_faults("cpu total",
                         run_spread(
                             kCallsPerKind / static_cast<int>(requests.size()), 1,
                             [&r] {
                                 vokCPUTotalEntry* out = nullptr;
                                 const std::uint32_t status = get_vokCPUTotalEntry(r.index_len, r.mode, &out, 9);
                                 const bool right = status == r.status && out != nullptr && out->index == r.index &&
                                                    out->physical_index == r.physical_index;
                                 std::free(out);
                                 return right ? std::string() : "status " + std::to_string(status);
                             },
                             ""));
    }
}

TEST_F(Leaks, MemoryUsedPercent) {
    expect_no_faults("memory used", run_spread(
                                        kCallsPerKind, 1,
                                        [] {
                                            const double before = kvtest_meminfo_used_percent();
                                            const double used = mm_get_mem_used_percent();
                                            const double after = kvtest_meminfo_used_percent();
                                            return kvtest_meminfo_agrees(used, before, after) != 0
                                                       ? std::string()
                                                       : "used " + std::to_string(used);
                                        },
                                        ""));
}

// 250 ms a call: a hundred threads take ten calls each.
TEST_F(Leaks, CpuBusyPercent) {
    expect_no_faults("cpu busy", run_spread(
                                     kCallsPerKind, 100,
                                     [] {
                                         const float busy = get_sysCPUUtilization();
                                         return busy >= 0.0F && busy <= 100.0F ? std::string()
                                                                               : "busy " + std::to_string(busy);
                                     },
                                     ""));
}

}  // namespace
