// The fault sweep: one of the library's calls on one of its paths, run in a
// forked child per run with the N-th libc call the library makes failed, for
// every N until the fault no longer fires, per wrapped function and error and
// for "any" function; then, after each "any" fault, a second fault swept the
// same way over the calls that followed the first. Each run must end as the
// header says the call ends: the right value or one of its documented
// failures with its lines, and nothing left behind.
//
//   kv_fault_sweep --library PATH --scenario NAME [--shard K --shards S]
//                  [--pass 1|2] [--bound SECONDS] [--only F,...]
//                  [--expect KIND | --absent KIND] [--verbose]
//   kv_fault_sweep --library PATH --imports
//
// With --expect the library is a copy with a planted fault: the sweep stops
// at the first run that fails with KIND (or one of a comma-separated list)
// and succeeds only if there is one;
// --absent succeeds only if no run fails with KIND. --only sweeps the named
// functions alone.

#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "kestro_vantel.h"
#include "meminfo_reading.h"
#include "pid_namespace.h"
#include "process_resources.h"
#include "shim.h"
#include "stand_in_ps.h"
#include "temp_dir.h"

// The host's two services: slot 5, and an entity index of context + slot.
extern "C" int32_t kestro_this_slot_get(void) {
    // The slot is fixed, so the physical index of a CPU total row can be predicted exactly.
    return 5;
}

extern "C" int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    *value = context + static_cast<uint32_t>(slot);
    // This service succeeds on each call; the faults of a sweep come from the shim alone.
    return 0;
}

// Provided by LeakSanitizer in the sanitizer build only.
extern "C" int __lsan_do_recoverable_leak_check(void) __attribute__((weak));

namespace {

using kvtest::kMemoryFailure;
constexpr uint32_t kContext = 77;
constexpr uint32_t kPhysicalIndex = kContext + 4;  // slot 5 less one

// The exit status of a sweep that cannot run here (ctest's skip).
constexpr int kSkipped = 77;

// How much of a long sweep on the real ps is run: the first calls, the last.
constexpr int kRealPsHead = 6;
constexpr int kRealPsTail = 2;

// ---- The library. ----

struct Calls {
    // The pointers are null until load fills them. Their types must follow the declarations in
    // kestro_vantel.h, because bind casts the looked-up address and nothing checks the signature.
    float (*cpu)(void) = nullptr;
    double (*mem_used)(void) = nullptr;
    float (*mem_share)(void) = nullptr;
    uint32_t (*entry)(uint32_t, uint32_t, int32_t, vokProcessEntry**) = nullptr;
    uint32_t (*cpu_total)(uint32_t, int32_t, vokCPUTotalEntry**, uint32_t) = nullptr;
};

// F is deduced from the member passed in, so the cast follows the type declared in Calls. A
// missing symbol ends the driver with status 2, which keeps a wrong library apart from a failing
// sweep (1).
template <typename F>
void bind(void* handle, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    if (fn == nullptr) {
        std::fprintf(stderr, "kv_fault_sweep: %s not found\n", name);
        std::exit(2);
    }
}

Calls load(const std::string& path) {
    // RTLD_NOW resolves the library's functions at load, so a missing host service is reported
    // here and not in the middle of a run. The handle is never closed, which keeps the pointers in
    // Calls valid for the whole process.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "kv_fault_sweep: %s\n", dlerror());
        std::exit(2);
    }
    Calls c;
    bind(handle, "get_sysCPUUtilization", c.cpu);
    bind(handle, "mm_get_mem_used_percent", c.mem_used);
    bind(handle, "get_sysMemoryUtilization", c.mem_share);
    bind(handle, "get_vokProcessEntry", c.entry);
    bind(handle, "get_vokCPUTotalEntry", c.cpu_total);
    char problems[4096];
    // The shim goes in before any run is forked, so the children inherit it. If it refuses the
    // library, the sweep stops with the shim's own explanation.
    if (kv_shim_install(path.c_str(), problems, sizeof problems) != 0) {
        std::fprintf(stderr, "kv_fault_sweep: the shim cannot sweep %s: %s\n", path.c_str(), problems);
        std::exit(2);
    }
    return c;
}

// ---- Scenarios. ----

enum class Call { Cpu, MemUsed, MemShare, Entry, CpuTotal };
// The source decides the setting: StandIn makes the Runner put up its own ps, and RealPs moves the
// sweep into a PID namespace and shortens long sweeps.
enum class Source { Proc, StandIn, RealPs, None };

struct Scenario {
    const char* name;
    Call call;
    Source source;
    uint32_t index_len;
    uint32_t pid;  // for RealPs: 0 means the run's own pid
    int32_t mode;
    vokProcessEntry row;  // the right row from the stand-in listing
};

// The right rows follow from kStandInPs. The exact lookup of 7 finds TIME 00:00:05 and START
// 13:51, hence 0 days and hour 13. The next lookup after 7 lands on 12, whose START is Dec24 and
// gives 0. A change to the listing must be matched here.
const Scenario kScenarios[] = {
    {"cpu_utilization", Call::Cpu, Source::Proc, 0, 0, 0, {}},
    {"mem_used_percent", Call::MemUsed, Source::Proc, 0, 0, 0, {}},
    {"memory_share_stand_in_ps", Call::MemShare, Source::StandIn, 0, 0, 0, {}},
    {"memory_share_real_ps", Call::MemShare, Source::RealPs, 0, 0, 0, {}},
    {"process_exact_stand_in_ps", Call::Entry, Source::StandIn, 1, 7, MODE_EXACT, {7, "my prog", 0, 13}},
    {"process_next_stand_in_ps", Call::Entry, Source::StandIn, 1, 7, MODE_NEXT, {12, "worker", 0, 0}},
    {"process_own_row_real_ps", Call::Entry, Source::RealPs, 1, 0, MODE_EXACT, {}},
    {"cpu_total_row", Call::CpuTotal, Source::None, 1, 0, MODE_EXACT, {}},
};

// A stand-in ps of shell builtins only, printing a known listing for each of
// the library's two commands; its own row is in the table, as ps's is.
const char kStandInPs[] =
    "case \"$*\" in\n"
    "*%mem*) printf '%%MEM\\n 1.5\\n 2.5\\n 0.0\\n' ;;\n"
    "*) printf '  PID COMMAND         TIME START\\n    1 init     00:00:01 10:00\\n"
    "    7 my prog  00:00:05 13:51\\n   12 worker   00:01:00 Dec24\\n%5d ps 00:00:00 10:00\\n' \"$$\" ;;\n"
    "esac\n";

// ---- One run. ----

struct Plan {
    // An nth of 0 stands for no fault, since the sweeps count calls from 1. Plan{} is therefore
    // the plan of a baseline run.
    kv_shim_fault first{KV_SHIM_ANY_SOFT - 1, 0, 0};
    kv_shim_fault second{KV_SHIM_ANY_SOFT - 1, 0, 0};
};

struct Observation {
    // A float result widens to double without loss, so one field serves the float and the double
    // gauges.
    double value = 0;     // gauges
    uint32_t status = 0;  // row accessors
    std::string entry;    // "untouched", "null", "empty" or "row PID TIME START COMM"
};

// What the parent knows about a finished run, gathered from three places: the shim's shared
// report, the child's report file, and the captured standard output and error. Failures found by
// the child and by the parent end up in the same list.
struct RunResult {
    kv_shim_report shim{};
    std::vector<std::string> failures;  // "kind: detail"
    Observation seen;
    std::string lines;
    std::string errors;
};

std::string describe_entry(const void* entry, const void* sentinel, bool own_row) {
    // The pointer is compared with the sentinel before anything is read through it, so an out
    // parameter the call left alone is told apart from a record it handed out.
    if (entry == sentinel) {
        return "untouched";
    }
    if (entry == nullptr) {
        return "null";
    }
    const auto* e = static_cast<const vokProcessEntry*>(entry);
    static const vokProcessEntry empty{};
    // A record counts as empty only when all its bytes are zero, including those of comm after its
    // terminator.
    if (std::memcmp(e, &empty, sizeof empty) == 0) {
        return "empty";
    }
    std::ostringstream s;
    // A row with a foreign pid falls through to the full form, which then cannot match the "own
    // NAME" text that right_row gives.
    if (own_row && e->pid == getpid()) {
        s << "own " << e->comm;  // time and start move on between runs
        return s.str();
    }
    s << "row " << e->pid << ' ' << e->time << ' ' << e->start_time << ' ' << e->comm;
    return s.str();
}

// Signal sets have no portable comparison, so they are compared as text, which also serves in the
// messages: a set of signals 10 and 12 gives "10,12,".
std::string mask_text(const sigset_t& set) {
    std::string text;
    for (int sig = 1; sig < SIGRTMAX; ++sig) {
        if (sigismember(&set, sig) == 1) {
            text += std::to_string(sig) + ",";
        }
    }
    return text;
}

// The kind ends at the first colon, where Sweep::report cuts it off, so a kind must not contain
// one. A detail recorded in the child must also stay on one line, as the report file holds one
// failure per line.
void fail(std::vector<std::string>& failures, const std::string& kind, const std::string& detail) {
    failures.push_back(kind + ": " + detail);
}

// What the calling thread holds before the call, to be found again after it.
struct CallerState {
    sigset_t mask;
    sigset_t pending;
    std::set<int> fds;
    double meminfo = 0;  // the memory-used share read before the call
};

// Leaves the caller as a host may (SIGUSR2 blocked, cancellation disabled)
// and takes what it holds.
CallerState arrange_caller(const Scenario& sc) {
    // Both settings differ from a new thread's defaults. A call that restores the defaults, and
    // not what it found, is therefore noticed by check_caller_state.
    CallerState before{};
    sigemptyset(&before.mask);
    sigaddset(&before.mask, SIGUSR2);
    // SIG_SETMASK also drops the blocked SIGCHLD that the child inherits from the Runner, so the
    // library does not see the driver's own arrangement.
    sigprocmask(SIG_SETMASK, &before.mask, nullptr);
    int ignored = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &ignored);
    sigpending(&before.pending);
    before.fds = kvtest::open_descriptors();
    // This reading comes last so that it lies close to the call. The other scenarios never use the
    // figure and skip it.
    before.meminfo = sc.call == Call::MemUsed ? kvtest_meminfo_used_percent() : 0;
    return before;
}

// The scenario's call with the plan's faults armed. The record the call
// handed out, if any, is the caller's to free.
Observation call_with_faults(const Calls& calls, const Scenario& sc, const Plan& plan, kv_shim_report& shim,
                             void*& record) {
    Observation seen;
    // The out pointers start at these static objects. They are valid memory that the library did
    // not allocate, so an unchanged pointer is recognisable and must never reach free.
    static vokProcessEntry sentinel_row{};
    static vokCPUTotalEntry sentinel_total{};
    kv_shim_arm(&plan.first, &plan.second);
    switch (sc.call) {
    case Call::Cpu: seen.value = calls.cpu(); break;
    case Call::MemUsed: seen.value = calls.mem_used(); break;
    case Call::MemShare: seen.value = calls.mem_share(); break;
    case Call::Entry: {
        vokProcessEntry* e = &sentinel_row;
        // On the real ps the child looks itself up: it is alive during the call, so its row has to
        // be in the listing.
        const uint32_t pid = sc.source == Source::RealPs ? static_cast<uint32_t>(getpid()) : sc.pid;
        seen.status = calls.entry(sc.index_len, pid, sc.mode, &e);
        seen.entry = describe_entry(e, &sentinel_row, sc.source == Source::RealPs);
        // Ownership passes to child_run only for a record the call made. For a sentinel the
        // pointer stays null, which free accepts.
        record = e != &sentinel_row ? e : nullptr;
        break;
    }
    case Call::CpuTotal: {
        vokCPUTotalEntry* e = &sentinel_total;
        seen.status = calls.cpu_total(sc.index_len, sc.mode, &e, kContext);
        if (e == &sentinel_total) {
            seen.entry = "untouched";
        } else if (e == nullptr) {
            seen.entry = "null";
        } else {
            seen.entry = "total " + std::to_string(e->index) + ' ' + std::to_string(e->physical_index);
            record = e;
        }
        break;
    }
    }
    // Disarming also hands over the shim's account of the run, which check_caller_state needs to
    // know whether a restoring call was itself failed.
    kv_shim_disarm(&shim);
    // The child leaves through _exit, which does not flush stdio. Without this flush the library's
    // printed lines would be lost and the result check would miss them.
    std::fflush(stdout);
    return seen;
}

// Compares the sets in both directions, since a call may leave a descriptor open or close one that
// belongs to the caller. A detail of " +7 -3" means 7 is new and 3 is gone.
void check_descriptors(const std::set<int>& before, std::vector<std::string>& failures) {
    const std::set<int> after = kvtest::open_descriptors();
    if (after == before) {
        return;
    }
    std::string detail;
    for (int fd : after) {
        if (before.count(fd) == 0) {
            detail += " +" + std::to_string(fd);
        }
    }
    for (int fd : before) {
        if (after.count(fd) == 0) {
            detail += " -" + std::to_string(fd);
        }
    }
    fail(failures, "descriptors", "open descriptors changed:" + detail);
}

void check_children(std::vector<std::string>& failures) {
    int status = 0;
    // waitpid gives -1 when there is no child at all, which is the passing case. A result of 0
    // means one is still running; it gets up to 200 waits of 10 ms, about 2 seconds, before it is
    // reported as "child" and not "zombie".
    pid_t left = waitpid(-1, &status, WNOHANG);
    // A child the call left behind may not have ended yet (a slow system):
    // given a moment, one that ends is the zombie it would have become.
    for (int waits = 0; left == 0 && waits < 200; ++waits) {
        usleep(10000);
        left = waitpid(-1, &status, WNOHANG);
    }
    if (left > 0) {
        fail(failures, "zombie", "child " + std::to_string(left) + " ended but was not reaped");
    } else if (left == 0) {
        fail(failures, "child", "a child is still running");
    }
}

// The mask and the cancel state are checked unless the call that was to
// restore them was the one failed.
void check_caller_state(const CallerState& before, const kv_shim_report& shim, std::vector<std::string>& failures) {
    sigset_t mask_after;
    // With a null set the call changes nothing and only reads the current mask.
    sigprocmask(SIG_BLOCK, nullptr, &mask_after);
    if (shim.restore_mask_failed == 0 && mask_text(mask_after) != mask_text(before.mask)) {
        fail(failures, "mask",
             "signal mask {" + mask_text(mask_after) + "} instead of {" + mask_text(before.mask) + "}");
    }
    sigset_t pending_after;
    sigpending(&pending_after);
    // A signal raised while blocked and never taken back stays pending, and the host would receive
    // it on unblocking. The comparison is with the earlier set, so signals pending before the call
    // are not blamed on it.
    if (mask_text(pending_after) != mask_text(before.pending)) {
        fail(failures, "pending", "pending signals {" + mask_text(pending_after) + "}");
    }
    int cancel_after = 0;
    // The old state can only be read by setting a new one. Setting it to disabled again leaves the
    // child as arranged and returns what the library left.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_after);
    if (shim.restore_cancel_failed == 0 && cancel_after != PTHREAD_CANCEL_DISABLE) {
        fail(failures, "cancel", "the caller's disabled cancellation came back enabled");
    }
}

// A share the call gave (0.0 and -1.0 are its failures) must agree with the
// readings of /proc/meminfo taken around it.
void check_memory_used(double used, double reading_before, std::vector<std::string>& failures) {
    // Memory use moves on between readings, so the figure is compared with one reading from before
    // the call and one from now, not with a single value.
    const double reading_after = kvtest_meminfo_used_percent();
    if (used != 0.0 && used != -1.0 && kvtest_meminfo_agrees(used, reading_before, reading_after) == 0) {
        fail(failures, "result",
             "memory used " + std::to_string(used) + "%, /proc/meminfo gives " + std::to_string(reading_after));
    }
}

void check_leaks(std::vector<std::string>& failures) {
    // In a build without LeakSanitizer the weak symbol is null, and the test for it must come
    // before the call.
    if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
        fail(failures, "leak", "LeakSanitizer found memory not freed");
    }
}

// Writes the child's findings as lines of a key and a value, which parse_report reads back. The
// gauge goes out as %a, so the parent recovers the identical double: 4.0 is written as 0x1p+2.
void write_report(const std::string& path, const Observation& seen, const std::vector<std::string>& failures) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        // The parent sees status 3 and records an "exit" failure, so a report that could not be
        // written does not pass unnoticed.
        _exit(3);
    }
    // An empty entry is written as "-". The reader skips white space before the value, newlines
    // included, so a blank one would make it swallow the following line.
    std::fprintf(out, "value %a\nstatus %u\nentry %s\n", seen.value, seen.status,
                 seen.entry.empty() ? "-" : seen.entry.c_str());
    for (const std::string& f : failures) {
        std::fprintf(out, "fail %s\n", f.c_str());
    }
    std::fclose(out);
}

// The child's part: the caller's state before, the call, what it left
// after. Written to report_path.
void child_run(const Calls& calls, const Scenario& sc, const Plan& plan, const std::string& report_path) {
    const CallerState before = arrange_caller(sc);
    kv_shim_report shim{};
    void* record = nullptr;
    const Observation seen = call_with_faults(calls, sc, plan, shim, record);
    std::vector<std::string> failures;
    check_descriptors(before.fds, failures);
    check_children(failures);
    check_caller_state(before, shim, failures);
    // A descriptor without close-on-exec would be inherited by a program that another thread of
    // the host starts at the wrong moment, even if the library closes it soon after.
    if (shim.without_cloexec != 0) {
        fail(failures, "cloexec", std::to_string(shim.without_cloexec) + " descriptors made without close-on-exec");
    }
    if (sc.call == Call::MemUsed) {
        check_memory_used(seen.value, before.meminfo, failures);
    }
    // The record is freed before the leak check so that it cannot be held against the library. Its
    // content is already kept as text in seen.
    std::free(record);
    check_leaks(failures);
    // The report is written last because it carries the failures of all the checks and opens a
    // file of its own, which must not show up among the descriptors.
    write_report(report_path, seen, failures);
}

// The lines of text, without their newlines.
std::vector<std::string> lines_of(const std::string& text) {
    // A last line without a newline is returned like a complete one, so "a\nb" gives two lines.
    // check_result tests for the missing newline separately.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class Runner {
public:
    Runner(const Calls& calls, const Scenario& sc, double bound) : calls_(calls), sc_(sc), bound_(bound) {
        if (sc.source == Source::StandIn) {
            ps_.emplace(kStandInPs);
        }
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        // SIGCHLD is blocked so that it stays pending until wait_bounded collects it. Unblocked,
        // its default action discards it, and the wait would sleep its full step even after the
        // child had ended.
        sigprocmask(SIG_BLOCK, &chld, nullptr);
        // The mapping is shared and not copied at fork, so what the shim records in the child
        // reaches the parent even when the child crashes or is killed before it can write its
        // report file.
        void* shared = mmap(nullptr, sizeof(kv_shim_report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            std::perror("mmap");
            std::exit(2);
        }
        live_ = static_cast<kv_shim_report*>(shared);
        kv_shim_report_to(live_);
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    ~Runner() {
        // The shim must let go of the memory before it is unmapped, or a later write through its
        // pointer would fault.
        kv_shim_report_to(nullptr);
        munmap(live_, sizeof(kv_shim_report));
    }

    RunResult run(const Plan& plan) {
        ++runs_;
        const std::string out = dir_.path() + "/out";
        const std::string err = dir_.path() + "/err";
        const std::string report = dir_.path() + "/report";
        // A child that dies early writes no report. The file of the run before would then be taken
        // for this one's, so it goes first.
        unlink(report.c_str());
        // Output still buffered here would be copied into the child by fork. The child's own flush
        // would then write it to the captured file, as if the library had printed it.
        std::fflush(nullptr);
        // Clears the counts and fired flags of the previous run; a stale flag would keep a sweep
        // from seeing that its fault no longer fires.
        std::memset(live_, 0, sizeof *live_);
        const pid_t child = fork();
        if (child == 0) {
            // The child leads a process group of its own, so whatever it starts can be killed with
            // it. The parent makes the same call after the fork, because either side may run first
            // and the group must exist before the kill.
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // a driver stopped by its timeout takes its run along
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Standard output is kept for comparison with the documented lines, while anything on
            // standard error counts as a failure.
            dup2(o, STDOUT_FILENO);
            dup2(e, STDERR_FILENO);
            close(o);
            close(e);
            child_run(calls_, sc_, plan, report);
            // The child must not return from here, or it would carry on the sweep as a second
            // driver. _exit also skips the exit handlers it inherited.
            _exit(0);
        }
        setpgid(child, child);
        RunResult r;
        int status = 0;
        const bool ended = wait_bounded(child, status);
        // On a hang this kills the child itself too, which is what lets the blocking waitpid below
        // return.
        kill(-child, SIGKILL);  // whatever the run left in its group
        if (!ended) {
            std::ostringstream after;
            after << "still running after " << bound_ << " s";
            fail(r.failures, "hang", after.str());
            waitpid(child, &status, 0);
        } else if (WIFSIGNALED(status)) {
            fail(r.failures, "crash", std::string("killed by ") + strsignal(WTERMSIG(status)));
        } else if (WEXITSTATUS(status) != 0) {
            fail(r.failures, "exit", "exit status " + std::to_string(WEXITSTATUS(status)));
        }
        r.lines = dir_.read("out");
        r.errors = dir_.read("err");
        // A sanitizer that catches a segmentation fault prints a report and exits, so no signal
        // shows in the wait status. The text is searched to file such a run under "crash".
        if (!r.errors.empty()) {
            const bool deadly =
                r.errors.find("SEGV") != std::string::npos || r.errors.find("DEADLYSIGNAL") != std::string::npos;
            fail(r.failures, deadly ? "crash" : "sanitizer", "standard error: " + first_line(r.errors));
        }
        // The shim's report is copied before the result is judged, because check_result needs its
        // lost writes and fired errors.
        r.shim = *live_;
        if (parse_report(dir_.read("report"), r)) {
            check_result(r);
        }
        // Counts runs whose first fault took effect. Baselines and the closing run of each sweep,
        // in which nothing fires, are left out.
        if (r.shim.fired[0] != 0) {
            ++injected_;
        }
        return r;
    }

    [[nodiscard]] unsigned long runs() const { return runs_; }
    [[nodiscard]] unsigned long injected() const { return injected_; }
    void set_own_comm(const std::string& comm) { own_comm_ = comm; }

private:
    static std::string first_line(const std::string& text) {
        // Leading blank lines are skipped so that the failure shows actual text: "\n\nabc\ndef"
        // gives "abc".
        const std::size_t begin = text.find_first_not_of('\n');
        if (begin == std::string::npos) {
            return "";
        }
        const std::size_t nl = text.find('\n', begin);
        return text.substr(begin, nl == std::string::npos ? std::string::npos : nl - begin);
    }

    // Waits for the child, at most bound_ seconds, and returns false with the child still unreaped
    // when the time is up. waitpid decides; SIGCHLD only shortens the sleep, so a missed or stale
    // signal costs one step at most.
    bool wait_bounded(pid_t child, int& status) {
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        for (;;) {
            if (waitpid(child, &status, WNOHANG) == child) {
                return true;
            }
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // The nanosecond difference may be negative and still adds up: from 1.9 s to 3.1 s it
            // is 2 - 0.8 = 1.2 s. The monotonic clock keeps a change of the system time out of the
            // bound.
            const double left =
                bound_ - (static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9);
            if (left <= 0) {
                return false;
            }
            const double step = left < 0.05 ? left : 0.05;
            // A step is at most 0.05 s, or 50,000,000 ns, so it fits the nanosecond field with
            // zero seconds.
            const timespec wait{0, static_cast<long>(step * 1e9)};
            sigtimedwait(&chld, nullptr, &wait);
        }
    }

    static bool parse_report(const std::string& text, RunResult& r) {
        // Without a report there is nothing to judge, and false keeps check_result away from
        // default values. If a hang or crash is already recorded it explains the gap, and no
        // second failure is added.
        if (text.empty()) {
            if (r.failures.empty()) {
                fail(r.failures, "exit", "the run left no report");
            }
            return false;
        }
        std::istringstream in(text);
        std::string key;
        while (in >> key) {
            if (key == "value") {
                std::string v;
                in >> v;
                r.seen.value = std::strtod(v.c_str(), nullptr);
            } else if (key == "status") {
                in >> r.seen.status;
            } else if (key == "entry") {
                in >> std::ws;
                std::getline(in, r.seen.entry);
                if (r.seen.entry == "-") {
                    r.seen.entry.clear();
                }
            } else if (key == "fail") {
                std::string f;
                in >> std::ws;
                std::getline(in, f);
                r.failures.push_back(f);
            }
        }
        return true;
    }

    // Printed lines may lack a line only when an output call wrote nothing.
    static bool lines_match(const std::vector<std::string>& printed, const std::vector<std::string>& expected,
                            int lost) {
        // The first test guards the second: the subtraction is unsigned and would wrap if more
        // lines were printed than expected. Extra lines are refused however many writes were lost.
        if (printed.size() > expected.size() || expected.size() - printed.size() > static_cast<std::size_t>(lost)) {
            return false;
        }
        std::size_t at = 0;
        // Walks the expected lines and advances over the printed ones in order. With two expected
        // lines, the second printed alone passes when lost is 1 and is refused when lost is 0. A
        // line that was never expected stops the advance and fails the match.
        for (const std::string& line : expected) {
            if (at < printed.size() && printed[at] == line) {
                ++at;
            }
        }
        return at == printed.size();
    }

    // Judges the run by value, status, record and printed lines together. A run passes if the call
    // gave the right result or one of its documented failures, and the second way out is closed
    // when only interruptions fired.
    void check_result(RunResult& r) const {
        const std::vector<std::string> printed = lines_of(r.lines);
        // A nonempty text here makes printed_is false for each expected output, so a line cut
        // short cannot pass as a lost one.
        const std::string cut = !r.lines.empty() && r.lines.back() != '\n' ? " (last line cut short)" : "";
        const int lost = r.shim.lost_writes;
        const auto printed_is = [&](const std::string& expected) {
            return cut.empty() && lines_match(printed, lines_of(expected), lost);
        };
        using kvtest::kCouldNotCreate;
        using kvtest::kMallocFailed;
        using kvtest::kNoInfo;
        using kvtest::kNoInfoEmpty;
        // Interruptions alone (EINTR, a short write) are resumed, as a
        // host's signal handlers are: the call must then succeed.
        const bool interrupted_only = r.shim.fired[0] != 0 && kv_shim_error_is_soft(r.shim.fired_error[0]) != 0 &&
                                      (r.shim.fired[1] == 0 || kv_shim_error_is_soft(r.shim.fired_error[1]) != 0);
        // A branch that does not set failed_as_documented allows no failure at all. That is the
        // case for the CPU gauge, which must give 0 to 100 under any fault.
        bool succeeded = false;
        bool failed_as_documented = false;
        const double v = r.seen.value;
        const std::string& e = r.seen.entry;
        switch (sc_.call) {
        case Call::Cpu: succeeded = std::isfinite(v) && v >= 0.0 && v <= 100.0 && printed_is(""); break;
        case Call::MemUsed:  // 0.0: the file did not open; a figure is checked against /proc/meminfo
            // With a hard fault, silence is enough here, because a nonzero share has already been
            // compared with /proc/meminfo in the child. After interruptions alone the value must
            // not be 0.0.
            succeeded = v != 0.0 && printed_is("");
            failed_as_documented = printed_is("");
            break;
        case Call::MemShare: {
            const bool right = sc_.source == Source::StandIn ? v == 4.0
                                                             : std::isfinite(v) && v >= 0.0 && v <= 1000.0 &&
                                                                   static_cast<float>(v) != kMemoryFailure;
            succeeded = right && printed_is("");
            failed_as_documented = static_cast<float>(v) == kMemoryFailure &&
                                   (printed_is(kCouldNotCreate) || printed_is(kNoInfoEmpty) || printed_is(kNoInfo));
            break;
        }
        case Call::Entry: {
            const uint32_t s = r.seen.status;
            succeeded = s == STATUS_OK && e == right_row() && printed_is("");
            // Status, record and message must belong together. Without data the record is
            // untouched if the listing failed to start or came back empty, and zeroed if the other
            // message was printed. Without memory the pointer is null.
            failed_as_documented =
                (s == ERR_NO_DATA && e == "untouched" && (printed_is(kCouldNotCreate) || printed_is(kNoInfoEmpty))) ||
                (s == ERR_NO_DATA && e == "empty" && printed_is(kNoInfo)) ||
                (s == ERR_NO_MEMORY && e == "null" && printed_is(kMallocFailed));
            break;
        }
        case Call::CpuTotal: {
            const uint32_t s = r.seen.status;
            succeeded = s == STATUS_OK && e == "total 1 " + std::to_string(kPhysicalIndex) && printed_is("");
            failed_as_documented = s == ERR_NO_MEMORY && e == "null" && printed_is(kMallocFailed);
            break;
        }
        }
        // A documented failure is no excuse after mere interruptions, which the library is
        // expected to resume.
        const bool ok = succeeded || (failed_as_documented && !interrupted_only);
        if (!ok) {
            std::ostringstream d;
            if (sc_.call == Call::Entry || sc_.call == Call::CpuTotal) {
                d << "status 0x" << std::hex << r.seen.status << std::dec << ", record " << e;
            } else {
                d << "value " << v;
            }
            d << ", printed [";
            for (std::size_t i = 0; i < printed.size(); ++i) {
                d << (i > 0 ? " | " : "") << printed[i];
            }
            d << "]" << cut;
            fail(r.failures, "result", d.str());
        }
    }

    [[nodiscard]] std::string right_row() const {
        if (sc_.source == Source::RealPs) {
            return "own " + own_comm_;
        }
        std::ostringstream s;
        s << "row " << sc_.row.pid << ' ' << sc_.row.time << ' ' << sc_.row.start_time << ' ' << sc_.row.comm;
        return s.str();
    }

private:
    const Calls& calls_;
    const Scenario& sc_;
    double bound_;
    kvtest::TempDir dir_;
    std::optional<kvtest::StandInPs> ps_;
    std::string own_comm_;
    kv_shim_report* live_ = nullptr;
    unsigned long runs_ = 0;
    unsigned long injected_ = 0;
};

}  // namespace

namespace {

std::string error_name(int error) {
    switch (error) {
    case KV_SHIM_SHORT: return "short";
    case EINTR: return "EINTR";
    case EIO: return "EIO";
    case EMFILE: return "EMFILE";
    case ENOMEM: return "ENOMEM";
    case EAGAIN: return "EAGAIN";
    case ECHILD: return "ECHILD";
    case EINVAL: return "EINVAL";
    case ERANGE: return "ERANGE";
    case ENOENT: return "unset";
    default: return std::to_string(error);
    }
}

// The third call of a function named read failing with EINTR is shown as read#3:EINTR. For the two
// "any" kinds the plan carries no error of its own, so none is printed.
std::string fault_text(const kv_shim_fault& f) {
    const bool any = f.function == KV_SHIM_ANY_HARD || f.function == KV_SHIM_ANY_SOFT;
    return std::string(kv_shim_function_name(f.function)) + "#" + std::to_string(f.nth) +
           (any ? "" : ":" + error_name(f.error));
}

struct Options {
    std::string library;
    std::string scenario;
    std::set<std::string> expect;  // any one of these kinds
    std::string absent;
    std::set<std::string> only;  // sweep these functions alone (no "any")
    // Shards count from 0, so shard must stay below shards; parse enforces this.
    int shard = 0;
    int shards = 1;
    // A value of 1 stops after the single faults; from 2 on, each "any" fault is followed by a
    // second one.
    int pass = 2;
    double bound = 20.0;
    bool imports = false;
    bool verbose = false;
};

// Decides which faults to try and keeps the tally. baseline must come before run, because run
// leaves out functions that the baseline never saw called. It holds references to the runner, the
// scenario and the options, which must outlive it.
class Sweep {
public:
    Sweep(Runner& runner, const Scenario& sc, const Options& opt) : runner_(runner), sc_(sc), opt_(opt) {}

    // False when the baseline run itself fails.
    bool baseline() {
        if (sc_.source == Source::RealPs && sc_.call == Call::Entry) {
            // The right row is the run's own, under the name ps gives it.
            const RunResult first = runner_.run(Plan{});
            if (first.seen.entry.rfind("own ", 0) == 0) {
                runner_.set_own_comm(first.seen.entry.substr(4));
            }
        }
        const RunResult r = runner_.run(Plan{});
        if (!r.failures.empty()) {
            report(Plan{}, r);
            // Returning here leaves the call counts at zero. If run is still called, it has no
            // per-function items and tries only the "any" faults.
            return false;
        }
        for (unsigned id = 0; id < kv_shim_function_count(); ++id) {
            baseline_calls_[id] = r.shim.calls[id];
            int errors[KV_SHIM_MAX_ERRORS];
            const int n = kv_shim_function_errors(static_cast<int>(id), errors);
            // This relies on the shim listing a function's hard errors before its soft ones: the
            // first tells whether it has a hard one, the last whether it has a soft one. A
            // function with both adds its calls to both counts.
            if (n > 0 && !kv_shim_error_is_soft(errors[0])) {
                hard_calls_ += r.shim.calls[id];
            }
            if (n > 0 && kv_shim_error_is_soft(errors[n - 1])) {
                soft_calls_ += r.shim.calls[id];
            }
        }
        return true;
    }

    // Work items in a fixed order; this shard takes every shards-th.
    void run() {
        std::vector<std::function<void()>> items;
        for (unsigned id = 0; id < kv_shim_function_count(); ++id) {
            if (baseline_calls_[id] == 0 ||
                (!opt_.only.empty() && opt_.only.count(kv_shim_function_name(static_cast<int>(id))) == 0)) {
                continue;
            }
            int errors[KV_SHIM_MAX_ERRORS];
            const int n = kv_shim_function_errors(static_cast<int>(id), errors);
            for (int k = 0; k < n; ++k) {
                const int error = errors[k];
                // The id and the error are captured by value, since the loop variables are gone by
                // the time the item runs.
                items.emplace_back([this, id, error] { sweep_one(static_cast<int>(id), error); });
            }
        }
        // A fault on "any" function would hit functions outside the list, so those items are left
        // out when --only is given.
        if (!opt_.only.empty()) {
            run_shard(items);
            return;
        }
        items.emplace_back([this] { sweep_one(KV_SHIM_ANY_SOFT, 0); });
        // The "any" faults, each followed by its second faults. A few past
        // the baseline's count: counts of reads and polls vary by timing.
        for (int nth = 1; nth <= static_cast<int>(hard_calls_) + 3; nth = next_nth(nth, hard_calls_)) {
            // With 10 hard calls in the baseline, N goes up to 13. Each N is an item of its own,
            // so the costly second-fault sweeps spread over the shards.
            items.emplace_back([this, nth] { sweep_after_any(nth); });
        }
        run_shard(items);
    }

    void run_shard(const std::vector<std::function<void()>>& items) {
        for (std::size_t i = 0; i < items.size() && !done_; ++i) {
            // With 3 shards, shard 1 takes items 1, 4, 7 and so on. Together the shards cover each
            // item of a given list once.
            if (static_cast<int>(i % static_cast<std::size_t>(opt_.shards)) == opt_.shard) {
                items[i]();
            }
        }
    }

    [[nodiscard]] unsigned long failing() const { return failing_; }
    // Covers each kind that any failing run showed, the baseline's included, whereas caught
    // answers only for the kinds named by --expect.
    [[nodiscard]] bool seen(const std::string& kind) const { return kinds_.count(kind) != 0; }
    [[nodiscard]] bool caught() const { return caught_; }
    [[nodiscard]] const std::map<std::string, unsigned>& summary() const { return summary_; }

private:
    RunResult run(const Plan& plan) {
        RunResult r = runner_.run(plan);
        if (!r.failures.empty()) {
            report(plan, r);
        } else if (opt_.verbose) {
            std::printf("ok   %s", plan_text(plan).c_str());
            print_fired(r);
            std::printf(": %s\n", r.seen.entry.empty() ? std::to_string(r.seen.value).c_str() : r.seen.entry.c_str());
        }
        return r;
    }

    void report(const Plan& plan, const RunResult& r) {
        // Counting comes before the print limit below, so the totals and the summary stay complete
        // when later failures are no longer printed.
        ++failing_;
        for (const std::string& f : r.failures) {
            const std::string kind = f.substr(0, f.find(':'));
            kinds_.insert(kind);
            if (opt_.expect.count(kind) != 0) {
                // Setting done_ makes the sweep loops stop at their next test, since one run of an
                // expected kind settles the question.
                caught_ = true;
                done_ = true;
            }
            std::string where = r.shim.fired[0] != 0 ? kv_shim_function_name(r.shim.fired_function[0]) : "none";
            if (r.shim.fired[1] != 0) {
                where += std::string(" then ") + kv_shim_function_name(r.shim.fired_function[1]);
            }
            // The key joins the kind with the functions that actually failed, for example "hang
            // after read then close", so many similar runs fold into one summary line.
            ++summary_[kind + " after " + where];
        }
        if (printed_ >= 40) {
            return;
        }
        ++printed_;
        std::printf("FAIL %s, %s", sc_.name, plan_text(plan).c_str());
        print_fired(r);
        std::printf("\n");
        for (const std::string& f : r.failures) {
            std::printf("    %s\n", f.c_str());
        }
        if (!r.errors.empty()) {
            std::printf("    standard error:\n%s\n", r.errors.substr(0, 2000).c_str());
        }
    }

    static std::string plan_text(const Plan& plan) {
        std::string faults = plan.first.nth == 0 ? "no fault" : fault_text(plan.first);
        if (plan.second.nth != 0) {
            faults += " then " + fault_text(plan.second);
        }
        return faults;
    }

    static void print_fired(const RunResult& r) {
        if (r.shim.fired[0] != 0) {
            std::printf(" (fired: %s %s", kv_shim_function_name(r.shim.fired_function[0]),
                        error_name(r.shim.fired_error[0]).c_str());
            if (r.shim.fired[1] != 0) {
                std::printf(", %s %s", kv_shim_function_name(r.shim.fired_function[1]),
                            error_name(r.shim.fired_error[1]).c_str());
            }
            std::printf(")");
        }
    }

    // The next N to try after nth, of about count calls. Every N on the
    // short paths; on the real ps's long listing the first calls and the
    // last ones, since the rows between repeat the same reads.
    [[nodiscard]] int next_nth(int nth, unsigned count) const {
        // On the real ps with 100 calls this gives 1 to 6, then 99, 100, 101 and on until the
        // fault no longer fires. With 8 calls or fewer nothing is skipped. Other scenarios get a
        // head that their loops never reach.
        const int head = sc_.source == Source::RealPs ? kRealPsHead : 100000;
        const int tail = kRealPsTail;
        if (nth == head && static_cast<long>(count) > head + tail) {
            return static_cast<int>(count) - tail + 1;
        }
        return nth + 1;
    }

    // The N-th call of a function (or of any) failed, for N = 1, 2, ...
    // until a run in which the fault did not fire.
    void sweep_one(int function, int error) {
        // The count only tells next_nth where the tail begins. The end of the sweep is decided by
        // the fault not firing, so a count that varies between runs does no harm.
        const unsigned count = function >= 0 ? baseline_calls_[function] : soft_calls_;
        for (int nth = 1; nth < 100000 && !done_; nth = next_nth(nth, count)) {
            Plan plan;
            plan.first = kv_shim_fault{function, nth, error};
            // The call made fewer than N matching calls, so a larger N cannot fire either. This
            // last run was still judged like the others.
            if (run(plan).shim.fired[0] == 0) {
                return;
            }
        }
    }

    void sweep_after_any(int nth) {
        Plan plan;
        plan.first = kv_shim_fault{KV_SHIM_ANY_HARD, nth, 0};
        // The first fault runs by itself to learn which functions are called after it. Those calls
        // belong to the error path, which a sweep of single faults cannot fail.
        const RunResult alone = run(plan);
        if (alone.shim.fired[0] == 0 || opt_.pass < 2) {
            return;
        }
        for (unsigned id = 0; id < kv_shim_function_count() && !done_; ++id) {
            if (alone.shim.calls_after[id] == 0) {
                continue;
            }
            int errors[KV_SHIM_MAX_ERRORS];
            const int n = kv_shim_function_errors(static_cast<int>(id), errors);
            for (int k = 0; k < n && !done_; ++k) {
                // Here m counts the calls that follow the first fault, and the jump over the
                // middle uses the number seen in the run with that fault alone.
                for (int m = 1; m < 100000 && !done_; m = next_nth(m, alone.shim.calls_after[id])) {
                    plan.second = kv_shim_fault{static_cast<int>(id), m, errors[k]};
                    const RunResult r = run(plan);
                    // Either there is no m-th call of this function after the first fault, or the
                    // first fault itself did not fire this time because the number of calls
                    // varied. Both end this error's sweep.
                    if (r.shim.fired[0] == 0 || r.shim.fired[1] == 0) {
                        break;
                    }
                }
            }
        }
    }

    Runner& runner_;
    const Scenario& sc_;
    const Options& opt_;
    // Indexed by the shim's function id, so only ids of real functions may be used here; the "any"
    // kinds use the two totals below.
    unsigned baseline_calls_[KV_SHIM_MAX_FUNCTIONS] = {};
    unsigned hard_calls_ = 0;
    unsigned soft_calls_ = 0;
    unsigned long failing_ = 0;
    unsigned printed_ = 0;
    bool caught_ = false;
    bool done_ = false;
    std::map<std::string, unsigned> summary_;
    std::set<std::string> kinds_;
};

// Repeated names fold together, so "a,b,a" gives two items. An empty text gives an empty set,
// which the options treat as not given.
std::set<std::string> comma_list(const std::string& text) {
    std::set<std::string> items;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        items.insert(item);
    }
    return items;
}

// The format must take exactly one string. Since this never returns, the ':' case in parse cannot
// fall through into the default one.
[[noreturn]] void usage_error(const char* format, const char* what) {
    std::fprintf(stderr, format, what);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    // The ids start above the range of a character, so they cannot collide with ':' or '?' or with
    // the 1 that getopt_long returns for a plain argument.
    enum Id { kLibrary = 256, kScenario, kExpect, kAbsent, kOnly, kShard, kShards, kPass, kBound, kVerbose, kImports };
    static const option kLong[] = {
        {"library", required_argument, nullptr, kLibrary}, {"scenario", required_argument, nullptr, kScenario},
        {"expect", required_argument, nullptr, kExpect},   {"absent", required_argument, nullptr, kAbsent},
        {"only", required_argument, nullptr, kOnly},       {"shard", required_argument, nullptr, kShard},
        {"shards", required_argument, nullptr, kShards},   {"pass", required_argument, nullptr, kPass},
        {"bound", required_argument, nullptr, kBound},     {"verbose", no_argument, nullptr, kVerbose},
        {"imports", no_argument, nullptr, kImports},       {nullptr, 0, nullptr, 0},
    };
    Options o;
    // getopt_long's own messages are turned off, because usage_error prints them in the driver's
    // form.
    opterr = 0;
    for (;;) {
        // Arguments are taken in order ("-"), so argv[at] is the one looked at.
        const int at = optind;
        // The colon in the option string makes a missing value come back as ':' and not as '?', so
        // it gets its own message. A plain argument comes back as 1 and ends in the default case.
        const int code = getopt_long(argc, argv, "-:", kLong, nullptr);
        if (code == -1) {
            // Reaching the end with arguments left means a "--", which stops getopt_long early. It
            // is refused, so nothing after it is silently ignored.
            if (at < argc) {
                usage_error("kv_fault_sweep: unknown argument %s\n", argv[at]);
            }
            break;
        }
        switch (code) {
        case kLibrary: o.library = optarg; break;
        case kScenario: o.scenario = optarg; break;
        case kExpect: o.expect = comma_list(optarg); break;
        case kAbsent: o.absent = optarg; break;
        case kOnly:
            o.only = comma_list(optarg);
            for (const std::string& name : o.only) {
                // A misspelt name would match no function and leave an empty sweep that succeeds,
                // so it is refused here.
                if (kv_shim_function_index(name.c_str()) < 0) {
                    usage_error("kv_fault_sweep: no wrapper for %s\n", name.c_str());
                }
            }
            break;
        case kShard: o.shard = std::atoi(optarg); break;
        case kShards: o.shards = std::atoi(optarg); break;
        case kPass: o.pass = std::atoi(optarg); break;
        case kBound: o.bound = std::atof(optarg); break;
        case kVerbose: o.verbose = true; break;
        case kImports: o.imports = true; break;
        case ':': usage_error("kv_fault_sweep: %s needs a value\n", argv[at]);
        default: usage_error("kv_fault_sweep: unknown argument %s\n", argv[at]);
        }
    }
    // With 4 shards, 0 to 3 are accepted. A --shards value that is not a number becomes 0 in atoi
    // and is caught here as well. Only --imports may do without a scenario.
    if (o.library.empty() || (!o.imports && o.scenario.empty()) || o.shards < 1 || o.shard < 0 || o.shard >= o.shards) {
        std::fprintf(
            stderr,
            "usage: kv_fault_sweep --library PATH (--imports | --scenario NAME [--shard K "
            "--shards S] [--pass 1|2] [--bound S] [--only F,...] [--expect KIND | --absent KIND] [--verbose])\n");
        std::exit(2);
    }
    return o;
}

}  // namespace

// Exits with 0 when the sweep ended as asked, 1 when it did not, 2 for a wrong command line or
// library, and kSkipped when the real ps cannot be given a namespace.
int main(int argc, char** argv) {
    const Options opt = parse(argc, argv);
    const Calls calls = load(opt.library);
    // Lists how the shim treats the library's imports of libc and returns before any run is made.
    if (opt.imports) {
        for (unsigned i = 0; i < kv_shim_import_count(); ++i) {
            int wrapped = 0;
            const char* name = kv_shim_import_name(i, &wrapped);
            std::printf("%s %s\n", wrapped != 0 ? "wrapped" : "passed ", name);
        }
        std::printf("%u imports of libc: %u wrapped, %u passed through\n", kv_shim_import_count(),
                    kv_shim_imports_wrapped(), kv_shim_imports_passed());
        return 0;
    }
    const Scenario* sc = nullptr;
    for (const Scenario& s : kScenarios) {
        if (opt.scenario == s.name) {
            sc = &s;
        }
    }
    if (sc == nullptr) {
        std::fprintf(stderr, "kv_fault_sweep: no scenario %s\n", opt.scenario.c_str());
        return 2;
    }
    if (sc->source == Source::RealPs) {
        // The real ps of a namespace of the sweep's own lists a few rows,
        // so the hundreds of runs cost the same on any machine.
        const std::string why = kvtest::continue_in_pid_namespace();
        // An empty reason means that the sweep goes on. The Runner is built only after this point,
        // so its directory and shared memory are made after the move.
        if (!why.empty()) {
            std::printf("kv_fault_sweep: %s skipped: %s\n", sc->name, why.c_str());
            return kSkipped;
        }
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The CPU window's sleep is cut short: its length is the CPU gauge
    // tests' matter, and the sweep runs the call hundreds of times.
    kv_shim_quick_sleep(1);
    Runner runner(calls, *sc, opt.bound);
    Sweep sweep(runner, *sc, opt);
    const bool clean_baseline = sweep.baseline();
    // If the call fails without any fault, an ordinary sweep would only repeat that failure, so it
    // is skipped. With --expect or --absent the sweep goes on, because a planted fault may show in
    // the baseline already.
    if (clean_baseline || !opt.expect.empty() || !opt.absent.empty()) {
        sweep.run();
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    for (const auto& [what, count] : sweep.summary()) {
        std::printf("  %6u x %s\n", count, what.c_str());
    }
    std::printf(
        "fault sweep %s shard %d/%d: %lu runs, %lu injected, %lu failing; %u libc imports wrapped, %u "
        "passed through; %.1f s\n",
        sc->name, opt.shard, opt.shards, runner.runs(), runner.injected(), sweep.failing(), kv_shim_imports_wrapped(),
        kv_shim_imports_passed(), seconds);
    // When both are given, --absent decides the exit status and --expect is not consulted.
    if (!opt.absent.empty()) {
        const bool seen = sweep.seen(opt.absent);
        std::printf("failures of kind %s: %s\n", opt.absent.c_str(), seen ? "found" : "none");
        return seen ? 1 : 0;
    }
    if (!opt.expect.empty()) {
        std::printf("planted fault: %s\n", sweep.caught() ? "caught" : "NOT caught");
        return sweep.caught() ? 0 : 1;
    }
    // A failed baseline counts as failure even though no sweep followed it.
    return clean_baseline && sweep.failing() == 0 ? 0 : 1;
}
