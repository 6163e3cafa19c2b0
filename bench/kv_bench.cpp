// Each call of the library beside its floor: the least work that gives the
// same facts by hand (starting the same listing through popen and reading it
// to the end, reading the same file). Call and floor alternate within every
// benchmark, the order swapped each iteration, so that load from other work on
// the machine falls on both alike. The summary at the end prints each ratio
// (the median of call / floor over the pairs) beside its goal. A listing call
// is also timed beside its physical limit: the same ps spawned directly,
// without a shell, and read to the end; the library's shell and its exec are
// the difference.
//
// Run it with few other jobs on the machine: a listing runs ps, which reads
// all of /proc, so other work shifts both times, and the ratio by some 0.05.
//
// The executable is a host of the real shared object: it exports the two host
// services, reporting slot 1 and mapping a slot to slot + 1.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/data_sources.h"
#include "kestro_vantel.h"
#include "named_sleepers.h"
#include "process_resources.h"
#include "stand_in_ps.h"

extern "C" int32_t kestro_this_slot_get(void) {
    return 1;
}

extern "C" int32_t orv_slot_num_to_entity_index(uint32_t /*context*/, uint32_t* value, int32_t slot) {
    *value = static_cast<uint32_t>(slot) + 1U;
    return 0;
}

namespace {

using kv::cmd::kProcessTable;
constexpr const char* kProcessMemory = kv::cmd::kMemoryShares;
constexpr const char* const kProcessTableArgv[] = {"ps", "-eo", "pid,comm,time,start_time", "--sort", "pid", nullptr};
constexpr const char* const kProcessMemoryArgv[] = {"ps", "-eo", "%mem", nullptr};
using kv::path::kProcMeminfo;
constexpr double kCpuWindowMs = 250.0;
// Pairs of call and floor: a listing costs some 15 ms here, a file read 15 us.
constexpr int kListingPairs = 60;
constexpr int kFilePairs = 20000;

using Clock = std::chrono::steady_clock;

template <typename F>
double seconds_of(F&& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

double sum(const std::vector<double>& values) {
    double total = 0.0;
    for (const double v : values) {
        total += v;
    }
    return total;
}

// ---- Floors ----

// Starts command through popen and reads its output to the end.
void read_listing(const char* command) {
    std::FILE* out = ::popen(command, "re");
    if (out == nullptr) {
        std::perror("popen");
        std::exit(1);
    }
    char buf[4096];
    while (std::fread(buf, 1, sizeof buf, out) > 0) {
    }
    (void)::pclose(out);
}

// The physical limit of a listing: ps spawned without a shell, its output
// read to the end through a pipe, the child reaped.
void spawn_listing(const char* const* argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    (void)::close(fds[1]);
    if (error != 0) {
        std::fprintf(stderr, "posix_spawnp %s: %s\n", argv[0], std::strerror(error));
        std::exit(1);
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR)) {
            break;
        }
    }
    (void)::close(fds[0]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void limit_process_table() {
    spawn_listing(kProcessTableArgv);
}
void limit_process_memory() {
    spawn_listing(kProcessMemoryArgv);
}

// Opens, reads to the end and closes a file through stdio, as a program that
// wants the text of /proc/meminfo would.
void read_file(const char* path) {
    std::FILE* in = std::fopen(path, "re");
    if (in == nullptr) {
        std::perror(path);
        std::exit(1);
    }
    char buf[4096];
    while (std::fread(buf, 1, sizeof buf, in) > 0) {
    }
    (void)std::fclose(in);
}

// The least a reader of /proc/meminfo can do: open, one read, close. The
// kernel makes the whole text on the first read, so one read of a page holds
// it all.
void read_file_once(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path);
        std::exit(1);
    }
    char buf[4096];
    benchmark::DoNotOptimize(::read(fd, buf, sizeof buf));
    (void)::close(fd);
}

void sleep_window() {
    timespec request{0, 250L * 1000L * 1000L};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &request) != 0) {
    }
}

// ---- Results kept for the summary ----

struct Ratio {
    std::string name;
    double call_s = 0.0;   // median
    double floor_s = 0.0;  // median
    double ratio = 0.0;    // median of the ratios of the pairs
    double sum_ratio = 0.0;
    double goal = 0.0;
    std::string note;
    double limit_s = 0.0;      // median; 0 when the call has no limit timed
    double limit_ratio = 0.0;  // median of call / limit over the pairs
};

struct WalkTime {
    int rows = 0;
    int calls = 0;
    double walk_s = 0.0;
    double floor_s = 0.0;  // of its (n + 1) floors
    double limit_s = 0.0;  // of its (n + 1) limits
};

struct Walk {
    std::vector<WalkTime> walks;
    int counted_calls = 0;  // of a further walk with a counting ps on PATH
    int listings_counted = -1;
    int extra_processes = 0;
    WalkTime grown;  // a walk with extra_processes idle processes more, no floors
};

struct Memory {
    long rss_before_kib = 0;
    long rss_after_kib = 0;
    long heap_before = 0;
    long heap_after = 0;
    int fds_before = 0;
    int fds_after = 0;
    int children_after = 0;
};

struct Results {
    std::vector<Ratio> ratios;
    Walk walk;
    bool have_walk = false;
    std::vector<double> cpu_call_s;
    std::vector<double> cpu_sleep_s;
    Memory memory;
    bool have_memory = false;
};

Results& results() {
    static Results r;
    return r;
}

void keep_ratio(Ratio ratio) {
    std::vector<Ratio>& all = results().ratios;
    for (Ratio& r : all) {
        if (r.name == ratio.name) {
            r = std::move(ratio);
            return;
        }
    }
    all.push_back(std::move(ratio));
}

// Runs a call and its floor once each per iteration, alternating which goes
// first, and keeps both times; a limit, when given, runs between the two.
class Pairing {
public:
    template <typename Call, typename Floor>
    double run(Call&& call, Floor&& floor, void (*limit)() = nullptr) {
        double c = 0.0;
        double f = 0.0;
        if (floor_first_) {
            f = seconds_of(floor);
            time_limit(limit);
            c = seconds_of(call);
        } else {
            c = seconds_of(call);
            time_limit(limit);
            f = seconds_of(floor);
        }
        floor_first_ = !floor_first_;
        calls_.push_back(c);
        floors_.push_back(f);
        return c;
    }

    void report(benchmark::State& state, const std::string& name, double goal, std::string note = {}) const {
        const double ratio = pair_ratio();
        state.counters["floor_ms"] = median(floors_) * 1e3;
        state.counters["call_ms"] = median(calls_) * 1e3;
        state.counters["ratio"] = ratio;
        if (!limits_.empty()) {
            state.counters["limit_ms"] = median(limits_) * 1e3;
            state.counters["ratio_to_limit"] = pair_ratio(limits_);
        }
        keep_ratio(Ratio{name, median(calls_), median(floors_), ratio,
                         floor_total() > 0.0 ? call_total() / floor_total() : 0.0, goal, std::move(note),
                         median(limits_), pair_ratio(limits_)});
    }

    // The median of call / floor (or limit) over the pairs: a pair ran back
    // to back, so a burst of load on the machine shifts both of its times
    // alike.
    [[nodiscard]] double pair_ratio() const { return pair_ratio(floors_); }
    [[nodiscard]] double pair_ratio(const std::vector<double>& bases) const {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < calls_.size() && i < bases.size(); ++i) {
            if (bases[i] > 0.0) {
                ratios.push_back(calls_[i] / bases[i]);
            }
        }
        return median(ratios);
    }

    [[nodiscard]] const std::vector<double>& calls() const { return calls_; }
    [[nodiscard]] const std::vector<double>& floors() const { return floors_; }
    [[nodiscard]] double call_total() const { return sum(calls_); }
    [[nodiscard]] double floor_total() const { return sum(floors_); }
    [[nodiscard]] double limit_total() const { return sum(limits_); }

private:
    void time_limit(void (*limit)()) {
        if (limit != nullptr) {
            limits_.push_back(seconds_of(limit));
        }
    }

    bool floor_first_ = false;
    std::vector<double> limits_;
    std::vector<double> calls_;
    std::vector<double> floors_;
};

// ---- The process table at set-up ----

// Process ids of a fresh listing, without the listing's own shell and ps.
std::vector<std::uint32_t> table_pids() {
    std::FILE* out = ::popen("ps -eo pid,ppid --sort pid", "re");
    if (out == nullptr) {
        std::perror("popen");
        std::exit(1);
    }
    std::set<long> ours{static_cast<long>(::getpid())};
    std::vector<std::uint32_t> pids;
    char line[256];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        long pid = 0;
        long ppid = 0;
        if (std::sscanf(line, "%ld %ld", &pid, &ppid) != 2) {
            continue;
        }
        if (ours.count(ppid) != 0) {
            ours.insert(pid);  // sorted by pid: a child comes after its parent
        } else {
            pids.push_back(static_cast<std::uint32_t>(pid));
        }
    }
    (void)::pclose(out);
    return pids;
}

enum class Row { kFirst, kMiddle, kLast };

struct Lookup {
    std::uint32_t index_len;
    std::uint32_t pid;
    std::int32_t mode;
};

Lookup lookup_of(Row row, std::int32_t mode) {
    if (row == Row::kFirst) {
        return mode == MODE_EXACT ? Lookup{1, 0, MODE_EXACT} : Lookup{0, 0, MODE_NEXT};
    }
    const std::vector<std::uint32_t> pids = table_pids();
    if (pids.empty()) {
        std::fputs("empty process listing\n", stderr);
        std::exit(1);
    }
    const std::uint32_t pid = row == Row::kMiddle ? pids[pids.size() / 2] : pids.back();
    return Lookup{1, pid, mode};
}

std::uint32_t look_up(const Lookup& lookup) {
    vokProcessEntry* entry = nullptr;
    const std::uint32_t status = get_vokProcessEntry(lookup.index_len, lookup.pid, lookup.mode, &entry);
    std::free(entry);
    return status;
}

// ---- Benchmarks ----

void BM_ProcessEntry(benchmark::State& state, Row row, std::int32_t mode, const char* name) {
    const Lookup lookup = lookup_of(row, mode);
    Pairing pairing;
    int found = 0;
    for (auto _ : state) {
        state.SetIterationTime(pairing.run(
            [&] {
                if (look_up(lookup) == STATUS_OK) {
                    ++found;
                }
            },
            [] { read_listing(kProcessTable); }, limit_process_table));
    }
    const int iterations = static_cast<int>(state.iterations());
    state.counters["found"] = found;
    pairing.report(
        state, std::string("get_vokProcessEntry ") + name, 1.0,
        "pid " + std::to_string(lookup.pid) + ", found " + std::to_string(found) + "/" + std::to_string(iterations));
}

// Walks the table by next lookups from the start, one call a step.
struct Walker {
    std::uint32_t index_len = 0;
    std::uint32_t pid = 0;
    int rows = 0;
    int calls = 0;

    // False once the walk has passed the last row.
    bool step() {
        vokProcessEntry* entry = nullptr;
        const bool found = get_vokProcessEntry(index_len, pid, MODE_NEXT, &entry) == STATUS_OK;
        ++calls;
        if (found) {
            index_len = 1;
            pid = static_cast<std::uint32_t>(entry->pid);
            ++rows;
        }
        std::free(entry);
        return found;
    }
};

// The walk again over a table made longer by idle processes: each listing
// costs more as the table grows, and there is one more listing per row.
void BM_TableWalkGrown(benchmark::State& state, int extra) {
    const kvtest::NamedSleepers idle(extra);
    Walk& walk = results().walk;
    for (auto _ : state) {
        Walker walker;
        const double s = seconds_of([&] {
            while (walker.step()) {
            }
        });
        state.SetIterationTime(s);
        walk.grown = WalkTime{walker.rows, walker.calls, s, 0.0};
    }
    walk.extra_processes = extra;
    state.counters["rows"] = walk.grown.rows;
}

// Each step of a walk is paired with one floor listing, so the walk is timed
// beside (n + 1) floors.
void BM_TableWalk(benchmark::State& state) {
    Walk& walk = results().walk;
    walk.walks.clear();
    double walk_total = 0.0;
    double floor_total = 0.0;
    for (auto _ : state) {
        Walker walker;
        Pairing steps;
        bool more = true;
        while (more) {
            steps.run([&] { more = walker.step(); }, [] { read_listing(kProcessTable); }, limit_process_table);
        }
        state.SetIterationTime(steps.call_total());
        walk.walks.push_back(
            WalkTime{walker.rows, walker.calls, steps.call_total(), steps.floor_total(), steps.limit_total()});
        walk_total += steps.call_total();
        floor_total += steps.floor_total();
    }
    {
        // A ps first on PATH that counts its runs and runs the system's.
        const kvtest::StandInPs counting(kvtest::StandInPs::system_ps());
        Walker walker;
        while (walker.step()) {
        }
        walk.counted_calls = walker.calls;
        walk.listings_counted = counting.runs();
    }
    results().have_walk = true;
    state.counters["rows"] = walk.walks.empty() ? 0 : walk.walks.back().rows;
    state.counters["listings"] = walk.listings_counted;
    state.counters["ratio"] = floor_total > 0.0 ? walk_total / floor_total : 0.0;
}

// The floors of the gauges.
void floor_process_memory() {
    read_listing(kProcessMemory);
}
void floor_meminfo_stdio() {
    read_file(kProcMeminfo);
}
void floor_meminfo_raw() {
    read_file_once(kProcMeminfo);
}

struct Goal {
    const char* name;
    double ratio;
    const char* floor;
    void (*limit)();
};

double process_memory() {
    return get_sysMemoryUtilization();
}

void BM_Gauge(benchmark::State& state, double (*call)(), void (*floor)(), Goal goal) {
    Pairing pairing;
    for (auto _ : state) {
        state.SetIterationTime(pairing.run([call] { benchmark::DoNotOptimize(call()); }, floor, goal.limit));
    }
    pairing.report(state, goal.name, goal.ratio, std::string("floor: ") + goal.floor);
}

// The CPU gauge sleeps its window, so its floor is a bare sleep of the same
// 250 ms: what the call adds beyond the timer's own overshoot.
void BM_CpuUtilization(benchmark::State& state) {
    Pairing pairing;
    for (auto _ : state) {
        state.SetIterationTime(pairing.run([] { benchmark::DoNotOptimize(get_sysCPUUtilization()); }, sleep_window));
    }
    Results& r = results();
    r.cpu_call_s = pairing.calls();
    r.cpu_sleep_s = pairing.floors();
    state.counters["call_ms"] = median(r.cpu_call_s) * 1e3;
    state.counters["sleep_250ms"] = median(r.cpu_sleep_s) * 1e3;
}

// ---- Resident set ----

long rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

void call_each(int meminfo_calls, int listing_calls, const std::vector<Lookup>& lookups) {
    for (int i = 0; i < meminfo_calls; ++i) {
        benchmark::DoNotOptimize(mm_get_mem_used_percent());
        vokCPUTotalEntry* total = nullptr;
        (void)get_vokCPUTotalEntry(0, MODE_NEXT, &total, 0);
        std::free(total);
    }
    for (int i = 0; i < listing_calls; ++i) {
        (void)look_up(lookups[static_cast<std::size_t>(i) % lookups.size()]);
        benchmark::DoNotOptimize(get_sysMemoryUtilization());
    }
}

void BM_ResidentSet(benchmark::State& state) {
    const std::vector<Lookup> lookups = {lookup_of(Row::kFirst, MODE_NEXT), lookup_of(Row::kMiddle, MODE_EXACT),
                                         lookup_of(Row::kLast, MODE_EXACT), Lookup{1, 0xFFFFFFFFU, MODE_NEXT}};
    Memory& m = results().memory;
    for (auto _ : state) {
        call_each(10, 10, lookups);  // first-use allocations of stdio and the locale
        // The descriptors are counted outside the heap's two readings: the
        // count allocates.
        m.fds_before = kvtest::open_descriptor_count();
        m.rss_before_kib = rss_kib();
        m.heap_before = static_cast<long>(::mallinfo2().uordblks);
        const double s = seconds_of([&] { call_each(10000, 1000, lookups); });
        m.rss_after_kib = rss_kib();
        m.heap_after = static_cast<long>(::mallinfo2().uordblks);
        m.fds_after = kvtest::open_descriptor_count();
        m.children_after = kvtest::child_count();
        state.SetIterationTime(s);
    }
    results().have_memory = true;
    state.counters["rss_before_KiB"] = static_cast<double>(m.rss_before_kib);
    state.counters["rss_after_KiB"] = static_cast<double>(m.rss_after_kib);
    state.counters["heap_delta_B"] = static_cast<double>(m.heap_after - m.heap_before);
}

// ---- Summary ----

std::string loadavg() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

void print_ratios(const std::vector<Ratio>& ratios) {
    if (ratios.empty()) {
        return;
    }
    std::printf(
        "\nratio: median of call / floor over the pairs; sums: total call time / total floor time;\n"
        "limit: ps spawned without a shell and read to the end, with the call's median ratio to it\n");
    std::printf("%-46s %11s %11s %7s %7s %6s %18s\n", "call beside its floor", "call median", "floor median", "ratio",
                "sums", "goal", "limit (call/limit)");
    for (const Ratio& x : ratios) {
        const bool us = x.floor_s < 1e-3;
        char limit[40] = "-";
        if (x.limit_s > 0.0) {
            std::snprintf(limit, sizeof limit, "%.3f ms (%.3f)", x.limit_s * 1e3, x.limit_ratio);
        }
        std::printf("%-46s %8.3f %s %8.3f %s %7.3f %7.3f %6.1f %-6s %18s  %s\n", x.name.c_str(),
                    x.call_s * (us ? 1e6 : 1e3), us ? "us" : "ms", x.floor_s * (us ? 1e6 : 1e3), us ? "us" : "ms",
                    x.ratio, x.sum_ratio, x.goal, verdict(x.ratio <= x.goal), limit, x.note.c_str());
    }
}

// Each walk beside its floors, and their totals.
WalkTime print_walk_times(const std::vector<WalkTime>& walks) {
    WalkTime all;
    for (const WalkTime& t : walks) {
        std::printf("  n = %3d rows, %3d calls: walk %.3f s, floors %.3f s, ratio %.3f; limits %.3f s\n", t.rows,
                    t.calls, t.walk_s, t.floor_s, t.floor_s > 0.0 ? t.walk_s / t.floor_s : 0.0, t.limit_s);
        all.calls += t.calls;
        all.walk_s += t.walk_s;
        all.floor_s += t.floor_s;
        all.limit_s += t.limit_s;
    }
    if (all.calls > 0 && all.floor_s > 0.0 && all.limit_s > 0.0) {
        std::printf(
            "  all walks: ratio %.3f, %.3f to the limit; per listing %.3f ms call, %.3f ms floor, %.3f ms limit\n",
            all.walk_s / all.floor_s, all.walk_s / all.limit_s, all.walk_s / all.calls * 1e3,
            all.floor_s / all.calls * 1e3, all.limit_s / all.calls * 1e3);
    }
    return all;
}

void print_walk(const Walk& w) {
    std::printf("\ntable walk by next lookups from the start, each beside its (n + 1) floor listings:\n");
    const WalkTime all = print_walk_times(w.walks);
    std::printf("  a further walk of %d calls started %d listings (counted by a ps first on PATH)\n", w.counted_calls,
                w.listings_counted);
    if (w.grown.calls > 0 && all.calls > 0) {
        const double base_per_call = all.walk_s / all.calls;
        const double grown_per_call = w.grown.walk_s / w.grown.calls;
        std::printf(
            "  with %d idle processes more: n = %d rows, %d calls, walk %.3f s, %.3f ms per listing (%.2f times "
            "the listing above, %.2f times the walk)\n",
            w.extra_processes, w.grown.rows, w.grown.calls, w.grown.walk_s, grown_per_call * 1e3,
            grown_per_call / base_per_call, w.grown.walk_s / (all.walk_s / static_cast<double>(w.walks.size())));
    }
}

void print_cpu(const std::vector<double>& call_s, const std::vector<double>& sleep_s) {
    const double call_ms = median(call_s) * 1e3;
    const double worst_ms = *std::max_element(call_s.begin(), call_s.end()) * 1e3;
    std::printf(
        "\nget_sysCPUUtilization: median %.3f ms (worst %.3f ms), %+.3f ms from 250 ms; a bare 250 ms sleep "
        "took %.3f ms; goal within 1 ms: %s\n",
        call_ms, worst_ms, call_ms - kCpuWindowMs, median(sleep_s) * 1e3,
        verdict(call_ms - kCpuWindowMs < 1.0 && call_ms >= kCpuWindowMs));
}

void print_memory(const Memory& m) {
    const bool flat = m.rss_after_kib - m.rss_before_kib <= 0 && m.heap_after == m.heap_before &&
                      m.fds_after == m.fds_before && m.children_after == 0;
    std::printf(
        "\nresident set over 10000 mm_get_mem_used_percent + 10000 get_vokCPUTotalEntry, 1000 "
        "get_vokProcessEntry + 1000 get_sysMemoryUtilization:\n"
        "  RSS %ld KiB -> %ld KiB (%+ld KiB), heap in use %+ld B, open fds %d -> %d, children left %d: %s\n",
        m.rss_before_kib, m.rss_after_kib, m.rss_after_kib - m.rss_before_kib, m.heap_after - m.heap_before,
        m.fds_before, m.fds_after, m.children_after, flat ? "flat" : "NOT FLAT");
}

void print_summary(const std::string& load_before) {
    const Results& r = results();
    std::printf("\nmachine: %u CPUs; /proc/loadavg before: %s; after: %s\n", std::thread::hardware_concurrency(),
                load_before.c_str(), loadavg().c_str());
    print_ratios(r.ratios);
    if (r.have_walk) {
        print_walk(r.walk);
    }
    if (!r.cpu_call_s.empty()) {
        print_cpu(r.cpu_call_s, r.cpu_sleep_s);
    }
    if (r.have_memory) {
        print_memory(r.memory);
    }
}

benchmark::internal::Benchmark* timed(benchmark::internal::Benchmark* b, int iterations, benchmark::TimeUnit unit) {
    return b->UseManualTime()->Iterations(iterations)->Unit(unit);
}

void register_process_benchmarks() {
    struct ProcessCase {
        const char* id;
        Row row;
        std::int32_t mode;
        const char* label;
    };
    const ProcessCase process_cases[] = {
        {"first_next", Row::kFirst, MODE_NEXT, "first row, next from 0"},
        {"first_exact", Row::kFirst, MODE_EXACT, "first row, exact (1, 0)"},
        {"middle_exact", Row::kMiddle, MODE_EXACT, "middle row, exact"},
        {"last_exact", Row::kLast, MODE_EXACT, "last row, exact"},
    };
    for (const ProcessCase& c : process_cases) {
        timed(benchmark::RegisterBenchmark((std::string("BM_ProcessEntry/") + c.id).c_str(), BM_ProcessEntry, c.row,
                                           c.mode, c.label),
              kListingPairs, benchmark::kMillisecond);
    }
    timed(benchmark::RegisterBenchmark("BM_TableWalk", BM_TableWalk), 3, benchmark::kMillisecond);
    timed(benchmark::RegisterBenchmark("BM_TableWalkGrown/200", BM_TableWalkGrown, 200), 1, benchmark::kMillisecond);
}

void register_gauge_benchmarks() {
    struct GaugeCase {
        const char* id;
        double (*call)();
        void (*floor)();
        Goal goal;
        int pairs;
        benchmark::TimeUnit unit;
    };
    const GaugeCase gauge_cases[] = {
        {"get_sysMemoryUtilization", process_memory, floor_process_memory,
         Goal{"get_sysMemoryUtilization", 1.0, "popen of ps -eo %mem, read to the end", limit_process_memory},
         kListingPairs, benchmark::kMillisecond},
        {"mm_get_mem_used_percent", mm_get_mem_used_percent, floor_meminfo_stdio,
         Goal{"mm_get_mem_used_percent", 1.2, "fopen, fread to the end, fclose", nullptr}, kFilePairs,
         benchmark::kMicrosecond},
        {"mm_get_mem_used_percent_raw_floor", mm_get_mem_used_percent, floor_meminfo_raw,
         Goal{"mm_get_mem_used_percent (raw floor)", 1.2, "open, one read, close", nullptr}, kFilePairs,
         benchmark::kMicrosecond},
    };
    for (const GaugeCase& c : gauge_cases) {
        timed(
            benchmark::RegisterBenchmark((std::string("BM_Gauge/") + c.id).c_str(), BM_Gauge, c.call, c.floor, c.goal),
            c.pairs, c.unit);
    }
    timed(benchmark::RegisterBenchmark("BM_CpuUtilization", BM_CpuUtilization), 6, benchmark::kMillisecond);
    timed(benchmark::RegisterBenchmark("BM_ResidentSet", BM_ResidentSet), 1, benchmark::kMillisecond);
}

void register_benchmarks() {
    register_process_benchmarks();
    register_gauge_benchmarks();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string load_before = loadavg();
    register_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary(load_before);
    return 0;
}
