// The calls inside a host process as a real agent runs them: signal handlers
// installed without SA_RESTART, a SIGCHLD reaper, cancelled threads, copies
// of the listing's pipe held by other processes, and a standard output that
// is closed, full or has no reader. How a listing whose ps dies or fails
// ends is in faults_test.cpp.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "expected_output.h"
#include "in_pid_namespace.h"
#include "kestro_vantel.h"
#include "memory_total.h"
#include "private_mounts.h"
#include "process_listings.h"
#include "process_record.h"
#include "process_resources.h"
#include "signal_disposition.h"
#include "stand_in_ps.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace {

constexpr float kFailure = kvtest::kMemoryFailure;

using kvtest::HostTimer;

// ---- Signals handled by the host during a call ----

// A row written in two pieces, 200 ms apart: a read interrupted in between
// must neither end the listing nor cut the line.
constexpr const char* kRowInTwoPieces =
    "printf '  PID COMMAND TIME START\\n    7 my prog 00:00:05'\n"
    "/bin/sleep 0.2\n"
    "printf ' 13:51\\n'\n";

constexpr const char* kValueInTwoPieces =
    "printf '%%MEM\\n 1'\n"
    "/bin/sleep 0.2\n"
    "printf '2.5\\n 0.5\\n'\n";

TEST(HostTimerSignals, RowSplitByAPauseIsReadWhole) {
    const kvtest::StandInPs ps(kRowInTwoPieces);
    const HostTimer timer(2000);
    const kvtest::LookupResult r = kvtest::lookup(1, 7, MODE_EXACT);
    EXPECT_GT(HostTimer::ticks(), 10);
    EXPECT_EQ(r.status, STATUS_OK);
    EXPECT_EQ(r.entry.pid, 7);
    EXPECT_STREQ(r.entry.comm, "my prog");
    EXPECT_EQ(r.entry.time, 0);
    EXPECT_EQ(r.entry.start_time, 13);
    EXPECT_EQ(r.printed, "");
}

TEST(HostTimerSignals, ValueSplitByAPauseIsReadWhole) {
    const kvtest::StandInPs ps(kValueInTwoPieces);
    const HostTimer timer(2000);
    const kvtest::MemoryTotal total = kvtest::memory_total();
    EXPECT_GT(HostTimer::ticks(), 10);
    EXPECT_EQ(total.value, 13.0F);
    EXPECT_EQ(total.printed, "");
}

// In a PID namespace of the test's own, so that the forty listings cost the
// same on any machine; pid 1 there sets the timer (a timer is not inherited
// across fork).
std::string real_ps_under_timer() {
    const auto self = static_cast<std::uint32_t>(::getpid());
    int rows = 0;
    int totals = 0;
    int ticks = 0;
    {
        const HostTimer timer(1000);
        for (int i = 0; i < 20; ++i) {
            const kvtest::LookupResult r = kvtest::lookup(1, self, MODE_EXACT);
            rows +=
                (r.status == STATUS_OK && r.entry.pid == static_cast<std::int32_t>(self) && r.printed.empty()) ? 1 : 0;
            const kvtest::MemoryTotal total = kvtest::memory_total();
            totals += (total.value != kFailure && total.value >= 0.0F && total.printed.empty()) ? 1 : 0;
        }
        ticks = HostTimer::ticks();
    }
    std::string faults = ticks > 20 ? "" : "the timer fired " + std::to_string(ticks) + " times\n";
    faults += rows == 20 ? "" : std::to_string(rows) + " of 20 lookups right\n";
    faults += totals == 20 ? "" : std::to_string(totals) + " of 20 totals right\n";
    return faults + (kvtest::has_children() ? "a child left behind\n" : "");
}

TEST(HostTimerSignals, RealPsUnderAOneMillisecondTimer) {
    kvtest::expect_no_faults_in_pid_namespace(real_ps_under_timer);
}

void reap_everything(int /*signal*/) {
    const int saved = errno;
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

// The host's own children keep ending while the calls run; its SIGCHLD
// handler reaps every child, the library's listings included.
TEST(HostReaper, ReapingHostWithChildrenOfItsOwn) {
    const kvtest::StandInPs ps(
        "printf '  PID COMMAND TIME START\\n'\n/bin/sleep 0.02\n"
        "printf '    1 init 00:00:01 10:00\\n    7 my prog 00:00:05 13:51\\n'\n");
    const kvtest::SignalDisposition reaper(SIGCHLD, reap_everything);
    std::atomic<bool> stop{false};
    std::thread host_children([&stop] {
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        ::pthread_sigmask(SIG_BLOCK, &chld, nullptr);  // the handler runs on the calling thread
        while (!stop) {
            if (::fork() == 0) {
                ::_exit(0);
            }
            ::usleep(1000);
        }
    });
    int right = 0;
    constexpr int kCalls = 30;
    for (int i = 0; i < kCalls; ++i) {
        const kvtest::LookupResult r = kvtest::lookup(1, 7, MODE_EXACT);
        right += (r.status == STATUS_OK && r.entry.pid == 7 && std::strcmp(r.entry.comm, "my prog") == 0 &&
                  r.entry.start_time == 13 && r.printed.empty())
                     ? 1
                     : 0;
    }
    stop = true;
    host_children.join();
    // The last of the host's children may end after the handler is gone.
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    EXPECT_EQ(right, kCalls);
}

TEST(HostReaper, ReapedListingCountsAsCleanEnd) {
    const kvtest::StandInPs ps("printf '%%MEM\\n 1.5\\n 2.5\\n'\n");
    const kvtest::SignalDisposition reaper(SIGCHLD, reap_everything);
    for (int i = 0; i < 10; ++i) {
        const kvtest::MemoryTotal total = kvtest::memory_total();
        EXPECT_EQ(total.value, 4.0F);
        EXPECT_EQ(total.printed, "");
    }
}

// ---- Cancelled threads ----

struct CancelRun {
    std::function<bool()> call;  // true when the call's result was right
    bool right = false;
    int state_after = -1;  // the thread's cancel state once the call returned
};

void* run_then_reach_cancellation_point(void* arg) {
    auto* run = static_cast<CancelRun*>(arg);
    run->right = run->call();
    int state = -1;
    ::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
    run->state_after = state;
    ::pthread_testcancel();
    return nullptr;
}

struct CancelCase {
    const char* name;
    std::function<bool()> call;
};

class CancelledThread : public testing::TestWithParam<CancelCase> {};

// The listing takes 300 ms to start writing; the thread is cancelled 50 ms
// into the call. The call completes, closes its pipe and reaps its child;
// the cancellation acts at the thread's next cancellation point.
TEST_P(CancelledThread, CallCompletesAndLeavesNothing) {
    const kvtest::StandInPs ps(
        "/bin/sleep 0.3\n"
        "case \"$*\" in\n"
        "*pid*) printf '  PID COMMAND TIME START\\n    7 sleeper 00:00:01 10:00\\n' ;;\n"
        "*) printf '%%MEM\\n 2.5\\n' ;;\n"
        "esac\n");
    const int fds_before = kvtest::open_descriptor_count();
    CancelRun run{GetParam().call};
    pthread_t thread{};
    ASSERT_EQ(::pthread_create(&thread, nullptr, run_then_reach_cancellation_point, &run), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::pthread_cancel(thread), 0);
    void* result = nullptr;
    ASSERT_EQ(::pthread_join(thread, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_TRUE(run.right);
    EXPECT_EQ(run.state_after, PTHREAD_CANCEL_ENABLE);
    EXPECT_EQ(kvtest::open_descriptor_count(), fds_before);
    EXPECT_FALSE(kvtest::has_children());
}

INSTANTIATE_TEST_SUITE_P(Calls, CancelledThread,
                         testing::Values(CancelCase{"process_entry",
                                                    [] {
                                                        vokProcessEntry* out = nullptr;
                                                        const std::uint32_t status =
                                                            get_vokProcessEntry(1, 7, MODE_EXACT, &out);
                                                        const bool right =
                                                            status == STATUS_OK && out != nullptr && out->pid == 7;
                                                        std::free(out);
                                                        return right;
                                                    }},
                                         CancelCase{"memory_total", [] { return get_sysMemoryUtilization() == 2.5F; }},
                                         CancelCase{"cpu_gauge",
                                                    [] {
                                                        const float v = get_sysCPUUtilization();
                                                        return v >= 0.0F && v <= 100.0F;
                                                    }}),
                         [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// ---- Standard output closed or without a reader ----

bool sigpipe_pending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

bool sigpipe_blocked() {
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

struct ReaderlessCase {
    const char* name;
    bool blocked_before;  // the thread blocks SIGPIPE itself
    bool pending_before;  // ... and one is already pending
};

class ReaderlessStdout : public testing::TestWithParam<ReaderlessCase> {};

// ps is missing, so the call prints two diagnostics into a pipe whose reader
// has gone. The host is not ended by SIGPIPE, and its mask and pending
// signals are as they were.
TEST_P(ReaderlessStdout, DiagnosticFailsQuietly) {
    const ReaderlessCase c = GetParam();
    const kvtest::NoPsOnPath no_ps;
    const kvtest::ChildRun child = kvtest::run_in_child([c] {
        int fds[2];
        if (::pipe(fds) != 0) {
            return false;
        }
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        if (c.blocked_before) {
            ::pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
        }
        if (c.pending_before) {
            ::raise(SIGPIPE);
        }
        const bool value_right = get_sysMemoryUtilization() == kFailure;
        return value_right && sigpipe_blocked() == c.blocked_before && sigpipe_pending() == c.pending_before;
    });
    EXPECT_TRUE(child.passed) << child.ending();
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderlessStdout,
                         testing::Values(ReaderlessCase{"sigpipe_default", false, false},
                                         ReaderlessCase{"sigpipe_blocked_by_thread", true, false},
                                         ReaderlessCase{"sigpipe_already_pending", true, true}),
                         [](const testing::TestParamInfo<ReaderlessCase>& info) {
                             return std::string(info.param.name);
                         });

struct ClosedCase {
    const char* name;
    int lowest_open;  // descriptors below this are closed in the host
};

class ClosedStandardStreams : public testing::TestWithParam<ClosedCase> {};

// With standard descriptors closed, the listing's pipe takes their numbers:
// the child must still get the pipe as its standard output.
TEST_P(ClosedStandardStreams, ListingsStillRead) {
    const ClosedCase c = GetParam();
    const kvtest::StandInPs ps(
        "case \"$*\" in\n"
        "*pid*) printf '  PID COMMAND TIME START\\n    7 agent 00:00:01 10:00\\n' ;;\n"
        "*) printf '%%MEM\\n 1.5\\n 2.5\\n' ;;\n"
        "esac\n");
    const kvtest::ChildRun child = kvtest::run_in_child([c] {
        for (int fd = 0; fd < c.lowest_open; ++fd) {
            ::close(fd);
        }
        vokProcessEntry* out = nullptr;
        const bool row = get_vokProcessEntry(1, 7, MODE_EXACT, &out) == STATUS_OK && out != nullptr && out->pid == 7 &&
                         std::strcmp(out->comm, "agent") == 0;
        std::free(out);
        return row && get_sysMemoryUtilization() == 4.0F;
    });
    EXPECT_TRUE(child.passed) << child.ending();
}

// Both ends of the listing's pipe stay above the standard descriptors a host
// has closed: with glibc before 2.29, a write end on 1 would be dup'ed onto
// itself and stay close-on-exec, and ps would start without its output. The
// stand-in looks at its parent's descriptors while the call reads it.
TEST(ClosedStandardStreams, PipeEndsStayAboveThem) {
    const kvtest::StandInPs ps(
        "state() { if [ -e /proc/$PPID/fd/$1 ]; then echo taken; else echo free; fi; }\n"
        "printf '  PID COMMAND TIME START\\n    7 %s-%s-%s 00:00:01 10:00\\n' \"$(state 0)\" \"$(state 1)\" "
        "\"$(state 2)\"\n");
    const kvtest::ChildRun child = kvtest::run_in_child([] {
        for (int fd = 0; fd < 3; ++fd) {
            ::close(fd);
        }
        vokProcessEntry* out = nullptr;
        const bool right = get_vokProcessEntry(1, 7, MODE_EXACT, &out) == STATUS_OK && out != nullptr &&
                           std::strcmp(out->comm, "free-free-free") == 0;
        std::free(out);
        return right;
    });
    EXPECT_TRUE(child.passed) << child.ending();
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedStandardStreams,
                         testing::Values(ClosedCase{"stdin", 1}, ClosedCase{"stdin_stdout", 2},
                                         ClosedCase{"all_three", 3}),
                         [](const testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

// ---- Copies of the listing's pipe held by other processes ----

// The stand-in leaves a process behind that holds its standard output (the
// listing's pipe) for 10 s: the listing must end when ps has exited and its
// output is drained, not when the last copy of the pipe closes.
const std::string kHeldPipeRows =
    "  PID COMMAND TIME START\\n    1 init 00:00:01 10:00\\n    7 agent 00:00:05 13:51\\n";

// A stand-in that prints output and exits with exit_status, leaving a
// process behind for 10 s: holding the listing's pipe, or with its standard
// output on /dev/null, for the same call at the same cost without a holder.
class HeldPipe {
public:
    HeldPipe(const std::string& output, int exit_status, bool held)
        : ps_("printf '" + output + "'\n(exec /bin/sleep 10" + (held ? "" : " >/dev/null") + ") &\necho $! >> '" +
              dir_.path() + "/holders'\nexit " + std::to_string(exit_status) + "\n") {}
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;
    ~HeldPipe() {
        std::istringstream holders(dir_.read("holders"));
        for (pid_t holder = 0; holders >> holder;) {
            ::kill(holder, SIGKILL);
        }
    }

private:
    kvtest::TempDir dir_;
    kvtest::StandInPs ps_;
};

// How the host treats its children while the call runs.
enum class HostChildren {
    Default,
    SigchldIgnored,  // the kernel reaps ps itself
    Reaper,          // a SIGCHLD handler reaps every child
};

// The host's disposition of SIGCHLD for the lifetime of the object.
class HostChildrenDisposition {
public:
    explicit HostChildrenDisposition(HostChildren host) {
        if (host != HostChildren::Default) {
            disposition_.emplace(SIGCHLD, host == HostChildren::Reaper ? reap_everything : SIG_IGN);
        }
    }

private:
    std::optional<kvtest::SignalDisposition> disposition_;
};

struct HeldPipeCase {
    const char* name;
    std::string output;  // what the stand-in prints, as printf text
    int exit_status;     // the stand-in's, once it has printed
    HostChildren host;
    std::function<bool()> call;  // true when the call's result and output are right
};

class HeldListingPipe : public testing::TestWithParam<HeldPipeCase> {};

// The reader looks whether ps has exited after 20 ms of silence on the pipe.
// Against the same call without a holder, a held call may cost that wait and
// a busy machine's scheduling delays, all far below this margin; a wait
// grown to seconds, or one that never sees ps's end, exceeds it.
constexpr auto kHeldPipeMargin = std::chrono::seconds(1);

// Each call three times with the pipe held and three times without: the
// fastest held call within the margin of the slowest unheld one.
TEST_P(HeldListingPipe, CallEndsWithPs) {
    const HeldPipeCase& c = GetParam();
    const HostChildrenDisposition host(c.host);
    Clock::duration slowest_unheld{};
    Clock::duration fastest_held = Clock::duration::max();
    for (int round = 0; round < 3; ++round) {
        for (const bool held : {false, true}) {
            const HeldPipe ps(c.output, c.exit_status, held);
            const auto start = Clock::now();
            EXPECT_TRUE(c.call()) << (held ? "with the pipe held" : "without a holder");
            const Clock::duration took = Clock::now() - start;
            slowest_unheld = held ? slowest_unheld : std::max(slowest_unheld, took);
            fastest_held = held ? std::min(fastest_held, took) : fastest_held;
        }
    }
    using std::chrono::milliseconds;
    EXPECT_LT(fastest_held, slowest_unheld + kHeldPipeMargin)
        << "held " << std::chrono::duration_cast<milliseconds>(fastest_held).count() << " ms against "
        << std::chrono::duration_cast<milliseconds>(slowest_unheld).count()
        << " ms without a holder: the listing waited for the pipe's last copy";
}

bool lookup_gives(std::uint32_t pid, std::uint32_t status, const std::string& printed = "") {
    const kvtest::LookupResult r = kvtest::lookup(1, pid, MODE_EXACT);
    return r.status == status && r.printed == printed;
}

bool memory_total_is(float value, const std::string& printed = "") {
    const kvtest::MemoryTotal total = kvtest::memory_total();
    return total.value == value && total.printed == printed;
}

const std::string kHeldPipeValues = "%%MEM\\n 1.5\\n 2.5\\n";

INSTANTIATE_TEST_SUITE_P(
    Calls, HeldListingPipe,
    testing::Values(HeldPipeCase{"lookup_of_a_row", kHeldPipeRows, 0, HostChildren::Default,
                                 [] { return lookup_gives(7, STATUS_OK); }},
                    HeldPipeCase{"lookup_to_the_end", kHeldPipeRows, 0, HostChildren::Default,
                                 [] { return lookup_gives(8, ERR_NO_DATA); }},
                    HeldPipeCase{"memory_total", kHeldPipeValues, 0, HostChildren::Default,
                                 [] { return memory_total_is(4.0F); }},
                    // The exit status is read where the reader saw ps exit, so it must
                    // be left there for the close to reap.
                    HeldPipeCase{"lookup_to_the_end_ps_exits_1", kHeldPipeRows, 1, HostChildren::Default,
                                 [] { return lookup_gives(8, ERR_NO_DATA, kvtest::kNoInfo); }},
                    HeldPipeCase{"memory_total_ps_exits_1", kHeldPipeValues, 1, HostChildren::Default,
                                 [] { return memory_total_is(kFailure, kvtest::kNoInfo); }},
                    // ps is gone before the reader looks: nothing left to wait for is an end.
                    HeldPipeCase{"lookup_of_a_row_sigchld_ignored", kHeldPipeRows, 0, HostChildren::SigchldIgnored,
                                 [] { return lookup_gives(7, STATUS_OK); }},
                    HeldPipeCase{"memory_total_sigchld_ignored", kHeldPipeValues, 0, HostChildren::SigchldIgnored,
                                 [] { return memory_total_is(4.0F); }},
                    HeldPipeCase{"lookup_of_a_row_reaping_host", kHeldPipeRows, 0, HostChildren::Reaper,
                                 [] { return lookup_gives(7, STATUS_OK); }},
                    HeldPipeCase{"memory_total_reaping_host", kHeldPipeValues, 0, HostChildren::Reaper,
                                 [] { return memory_total_is(4.0F); }}),
    [](const testing::TestParamInfo<HeldPipeCase>& info) { return std::string(info.param.name); });

// A host thread forks helpers that never exec while lookups run: a helper
// forked while a listing starts holds a copy of its pipe for as long as it
// lives (kHelperLife, until the test kills it). The stand-in lists this
// process among two rows, so what a lookup costs does not depend on how many
// processes the machine runs; the helpers (at most 100) are the test's own.
constexpr auto kHelperLife = std::chrono::seconds(60);

TEST(HeldListingPipe, HostForkingHelpersDuringLookups) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    const kvtest::StandInPs ps(kvtest::StandInPs::listing(kvtest::kTableHeader + "      1 init 00:00:01 10:00\n" +
                                                          std::to_string(self) + " kv_e2e_tests 00:00:00 10:00\n"));
    std::atomic<bool> stop{false};
    std::vector<pid_t> helpers;
    std::thread forker([&stop, &helpers] {
        while (!stop && helpers.size() < 100) {
            const pid_t helper = ::fork();
            if (helper == 0) {
                ::sleep(static_cast<unsigned>(kHelperLife.count()));
                ::_exit(0);
            }
            if (helper > 0) {
                helpers.push_back(helper);
            }
            ::usleep(5000);
        }
    });
    Clock::duration slowest{};
    int right = 0;
    constexpr int kCalls = 20;
    for (int i = 0; i < kCalls; ++i) {
        const auto start = Clock::now();
        const kvtest::LookupResult r = kvtest::lookup(1, self, MODE_EXACT);
        slowest = std::max(slowest, Clock::now() - start);
        right += r.status == STATUS_OK && r.entry.pid == static_cast<std::int32_t>(self) ? 1 : 0;
    }
    stop = true;
    forker.join();
    for (const pid_t helper : helpers) {
        ::kill(helper, SIGKILL);
        ::waitpid(helper, nullptr, 0);
    }
    EXPECT_EQ(right, kCalls);
    // A lookup of two rows takes milliseconds even under emulation; one that
    // waited for a helper's copy of its pipe would wait out the helper's life.
    EXPECT_LT(slowest, kHelperLife / 2) << "a lookup waited for a helper's copy of its pipe";
}

// ---- Diagnostics on a slow or full standard output ----

// Fills a pipe so that its next write blocks. Returns false on failure.
bool fill(int write_end) {
    const int flags = ::fcntl(write_end, F_GETFL);
    ::fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
    const std::string line(1023, 'x');
    while (::write(write_end, (line + "\n").data(), line.size() + 1) > 0) {
    }
    const bool full = errno == EAGAIN;
    ::fcntl(write_end, F_SETFL, flags);
    return full;
}

std::map<std::string, int> diagnostic_counts(const std::string& text) {
    std::map<std::string, int> counts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of('x') != std::string::npos) {
            ++counts[line];
        }
    }
    return counts;
}

// Standard output is a full pipe read slowly, and a 100 us host timer keeps
// interrupting the writes: every line still arrives whole.
TEST(DiagnosticLines, ArriveWholeUnderAFastTimer) {
    const kvtest::StandInPs ps("");  // an empty listing: two lines per call
    const kvtest::ChildRun child = kvtest::run_in_child(
        [] {
            if (!fill(STDOUT_FILENO)) {
                return false;
            }
            const HostTimer timer(100);
            bool right = true;
            for (int i = 0; i < 20; ++i) {
                right = get_sysMemoryUtilization() == kFailure && right;
            }
            return right;
        },
        {.capture_output = true, .read_pause_us = 200});  // a slow reader
    EXPECT_TRUE(child.passed) << child.ending();
    const std::string& text = child.printed;
    const std::map<std::string, int> want = {{"Empty file", 20}, {"Process information could not be retrieved", 20}};
    EXPECT_EQ(diagnostic_counts(text), want);
}

// ---- What each kind of standard output receives ----

// The kinds of standard output a host may have when a call prints.
enum class Output {
    NoReader,         // a pipe whose reader has gone
    FullNonBlocking,  // a full pipe, non-blocking
    Closed,           // descriptor 1 closed
    FileAtSizeLimit,  // a regular file at the host's RLIMIT_FSIZE
    FullFilesystem,   // a file on a filesystem with no room left
    RegularFile,
    Terminal,
};

struct OutputCase {
    const char* name;
    Output output;
    bool host_text_buffered = false;  // the host has text of its own in stdout's buffer
    bool line_received = false;       // the output takes the library's lines at once
    bool wide = false;                // stdout is wide-oriented, the host's text written with fputws
    bool lock_held = false;           // another thread holds stdout's lock through the call
};

// The root of a tiny tmpfs, in a forked child with a mount namespace of its
// own: the tmpfs is mounted nowhere (its files are reached through its
// descriptor), so it shows in no mount table; where the kernel interface has
// no such call (an emulator's), it is mounted on dir once the mount holding
// dir is private. Returns the root's path, or "" and why in why.
std::string tiny_tmpfs(const std::string& dir, std::string& why) {
    why = kvtest::unshare_namespaces(CLONE_NEWNS);
    const int fs = why.empty() ? ::fsopen("tmpfs", FSOPEN_CLOEXEC) : -1;
    if (fs >= 0) {
        const bool made = ::fsconfig(fs, FSCONFIG_SET_STRING, "size", "16k", 0) == 0 &&
                          ::fsconfig(fs, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) == 0;
        const int root = made ? ::fsmount(fs, FSMOUNT_CLOEXEC, 0) : -1;
        why = root < 0 ? std::string("making a tmpfs with fsconfig and fsmount: ") + std::strerror(errno) : "";
        ::close(fs);
        return root < 0 ? "" : "/proc/self/fd/" + std::to_string(root);
    }
    if (why.empty() && errno != ENOSYS) {
        why = std::string("fsopen(\"tmpfs\"): ") + std::strerror(errno);
    }
    why = why.empty() ? kvtest::make_private_mount_holding(dir) : why;
    if (why.empty() && ::mount("kv-full", dir.c_str(), "tmpfs", 0, "size=16k") != 0) {
        why = "mount(\"kv-full\", \"" + dir + "\", \"tmpfs\"): " + std::strerror(errno);
    }
    return why.empty() ? dir : "";
}

// A file on a tiny tmpfs filled to its last byte, in a forked child: a
// descriptor open for writing on it and its path in path, or -1 and why in
// path.
int full_filesystem_file(const std::string& dir, std::string& path) {
    const std::string root = tiny_tmpfs(dir, path);
    if (root.empty()) {
        return -1;
    }
    path = root + "/out";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        path = "open(\"" + path + "\"): " + std::strerror(errno);
    }
    const std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    return fd;
}

// Why no full filesystem can be made here, tried in a child; "" where one can.
std::string why_no_full_filesystem() {
    const kvtest::TempDir dir;
    const kvtest::ChildRun child = kvtest::report_in_child([&dir] {
        std::string path;
        const int fd = full_filesystem_file(dir.path(), path);
        return fd >= 0 ? "" : path;
    });
    return child.passed ? child.report : "the child that tried it: " + child.ending();
}

// Where the output was made and how to read what it received.
struct MadeOutput {
    int read_fd = -1;      // a pipe's read end or a terminal's master, non-blocking
    std::string file;      // a regular file's path
    off_t file_start = 0;  // its size before the call
};

// Descriptor 1 a pipe: without its reader, or full and non-blocking.
bool make_pipe_output(bool no_reader, MadeOutput& made) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) {
        return false;
    }
    if (no_reader) {
        ::close(fds[0]);
        return true;
    }
    made.read_fd = fds[0];
    return ::fcntl(made.read_fd, F_SETFL, O_NONBLOCK) == 0 && fill(STDOUT_FILENO) &&
           ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK) == 0;
}

// Descriptor 1 a terminal in raw mode (no newline translation).
bool make_terminal_output(MadeOutput& made) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char* name = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
    const int slave = name != nullptr ? ::open(name, O_WRONLY | O_NOCTTY) : -1;
    termios raw{};
    made.read_fd = master;
    if (slave < 0 || ::tcgetattr(slave, &raw) != 0) {
        return false;
    }
    ::cfmakeraw(&raw);
    return ::tcsetattr(slave, TCSANOW, &raw) == 0 && ::dup2(slave, STDOUT_FILENO) >= 0;
}

// Descriptor 1 a regular file: a new one, one at the size limit, or one on
// a full filesystem.
bool make_file_output(Output o, const std::string& dir, MadeOutput& made) {
    made.file = dir + "/out";
    const int fd = o == Output::FullFilesystem
                       ? full_filesystem_file(dir, made.file)
                       : ::open(made.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || (o == Output::FileAtSizeLimit && ::write(fd, "0123456789", 10) != 10) ||
        ::dup2(fd, STDOUT_FILENO) < 0) {
        return false;
    }
    made.file_start = ::lseek(fd, 0, SEEK_END);
    const rlimit at_size{static_cast<rlim_t>(made.file_start), RLIM_INFINITY};
    return o != Output::FileAtSizeLimit || ::setrlimit(RLIMIT_FSIZE, &at_size) == 0;
}

// Makes descriptor 1 the output of kind o; false when it could not be made.
bool make_output(Output o, const std::string& dir, MadeOutput& made) {
    switch (o) {
    case Output::NoReader: return make_pipe_output(true, made);
    case Output::FullNonBlocking: return make_pipe_output(false, made);
    case Output::Closed: return ::close(STDOUT_FILENO) == 0;
    case Output::Terminal: return make_terminal_output(made);
    default: return make_file_output(o, dir, made);
    }
}

// What the output received from the start of the call on.
std::string received(const MadeOutput& made) {
    std::string text;
    if (!made.file.empty()) {
        std::ifstream in(made.file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return text.substr(std::min(text.size(), static_cast<std::size_t>(made.file_start)));
    }
    char buf[4096];
    for (ssize_t n = 0; made.read_fd >= 0 && (n = ::read(made.read_fd, buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t past_fill = text.find_first_not_of("x\n");  // what fill wrote
    return past_fill == std::string::npos ? "" : text.substr(past_fill);
}

// What the host's own next flush delivers once descriptor 1 is a pipe that
// is read: the text it still had buffered, then " and more".
std::string host_flush_delivers(bool wide = false) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return "no pipe";
    }
    // Above the standard descriptors: with 1 closed, pipe gives 1 as an end.
    const int read_end = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 3);
    const int write_end = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
    ::close(fds[0]);
    ::close(fds[1]);
    if (read_end < 0 || write_end < 0 || ::dup2(write_end, STDOUT_FILENO) < 0) {
        return "no pipe";
    }
    ::close(write_end);
    std::string text;
    std::thread drain([read_end, &text] { text = kvtest::read_to_end(read_end); });
    (void)(wide ? std::fputws(L" and more", stdout) : std::fputs(" and more", stdout));
    const bool flushed = std::fflush(stdout) == 0;
    ::close(STDOUT_FILENO);
    drain.join();
    return flushed ? text : "flush failed: " + text;
}

// Makes stdout wide-oriented and fully buffered: reopened on its own file
// first, as this process has written bytes through it before.
bool make_wide() {
    return std::freopen(nullptr, "a", stdout) != nullptr && std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ) == 0 &&
           std::fwide(stdout, 1) > 0;
}

// Another thread of the host holding stdout's lock, from construction until
// release or, should a call wait for it, 10 s.
class StdoutLockHolder {
public:
    StdoutLockHolder()
        : holder_([this] {
              ::flockfile(stdout);
              std::unique_lock<std::mutex> lock(mutex_);
              taken_ = true;
              changed_.notify_all();
              gave_up_ = !changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
              ::funlockfile(stdout);
          }) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return taken_; });
    }
    StdoutLockHolder(const StdoutLockHolder&) = delete;
    StdoutLockHolder& operator=(const StdoutLockHolder&) = delete;
    ~StdoutLockHolder() { (void)release(); }

    // Lets the lock go; false when the holder had already given up waiting.
    bool release() {
        if (holder_.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                released_ = true;
            }
            changed_.notify_all();
            holder_.join();
        }
        return !gave_up_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool taken_ = false;
    bool released_ = false;
    bool gave_up_ = false;
    std::thread holder_;
};

class StandardOutputOfTheHost : public testing::TestWithParam<OutputCase> {};

// ps is missing, so a call prints its two lines. When the host has text in
// stdout's buffer and stdout is fully buffered, the lines join that buffer
// behind it and the output sees nothing until the host's own flush; on a
// line-buffered terminal, with nothing buffered, on a wide-oriented stream
// or with stdout's lock held by another thread, they are written at once
// (the call does not wait for the lock). Whatever the output, the host is
// not ended by a signal (SIGPIPE, SIGXFSZ), its stream keeps its error
// indicator clear, and its buffered text is neither lost nor reordered
// against its later text.
TEST_P(StandardOutputOfTheHost, ReceivesTheLinesAndCostsTheHostNothing) {
    const OutputCase c = GetParam();
    const std::string no_full_filesystem = c.output == Output::FullFilesystem ? why_no_full_filesystem() : "";
    if (!no_full_filesystem.empty()) {
        GTEST_SKIP() << "no full filesystem could be made here (" << no_full_filesystem << ")";
    }
    const kvtest::NoPsOnPath no_ps;
    const kvtest::TempDir dir;
    const kvtest::ChildRun child = kvtest::run_in_child([&c, &dir] {
        MadeOutput made;
        const bool line_buffered = c.output == Output::Terminal;
        if (std::setvbuf(stdout, nullptr, line_buffered ? _IOLBF : _IOFBF, BUFSIZ) != 0 ||
            !make_output(c.output, dir.path(), made) || (c.wide && !make_wide())) {
            std::fprintf(stderr, "the output could not be made\n");
            return false;
        }
        const std::string host_text = c.host_text_buffered ? "the host's own text" : "";
        if (c.host_text_buffered) {  // no newline: buffered whether or not by line
            (void)(c.wide ? std::fputws(L"the host's own text", stdout) : std::fputs(host_text.c_str(), stdout));
        }
        std::optional<StdoutLockHolder> holder;
        if (c.lock_held) {
            holder.emplace();
        }
        const bool failed = get_sysMemoryUtilization() == kFailure;
        const bool held_through_call = !holder || holder->release();
        // The limit is the library's to meet, not this check's own report,
        // whose standard error may be a file too (the booted system's log).
        const rlimit no_limit{RLIM_INFINITY, RLIM_INFINITY};
        (void)::setrlimit(RLIMIT_FSIZE, &no_limit);
        const bool no_error = std::ferror(stdout) == 0;
        const std::string at_once = received(made);
        const bool joined = c.host_text_buffered && !line_buffered && !c.wide && !c.lock_held;
        const std::string want_at_once = c.line_received && !joined ? kvtest::kNoInfoEmpty : "";
        const std::string want_later = host_text + (joined ? kvtest::kNoInfoEmpty : "") + " and more";
        const std::string later = host_flush_delivers(c.wide);
        std::fprintf(stderr, "received at once [%s] want [%s]; at the host's flush [%s] want [%s]%s\n", at_once.c_str(),
                     want_at_once.c_str(), later.c_str(), want_later.c_str(),
                     held_through_call ? "" : "; the call waited for stdout's lock");
        return failed && no_error && held_through_call && at_once == want_at_once && later == want_later;
    });
    EXPECT_TRUE(child.passed) << child.ending();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardOutputOfTheHost,
    testing::Values(
        OutputCase{.name = "no_reader", .output = Output::NoReader},
        OutputCase{.name = "no_reader_host_text", .output = Output::NoReader, .host_text_buffered = true},
        OutputCase{.name = "full_non_blocking_pipe", .output = Output::FullNonBlocking},
        OutputCase{
            .name = "full_non_blocking_pipe_host_text", .output = Output::FullNonBlocking, .host_text_buffered = true},
        OutputCase{.name = "closed", .output = Output::Closed},
        OutputCase{.name = "closed_host_text", .output = Output::Closed, .host_text_buffered = true},
        OutputCase{.name = "file_at_size_limit", .output = Output::FileAtSizeLimit},
        OutputCase{
            .name = "file_at_size_limit_host_text", .output = Output::FileAtSizeLimit, .host_text_buffered = true},
        OutputCase{.name = "full_filesystem", .output = Output::FullFilesystem},
        OutputCase{.name = "full_filesystem_host_text", .output = Output::FullFilesystem, .host_text_buffered = true},
        OutputCase{.name = "regular_file", .output = Output::RegularFile, .line_received = true},
        OutputCase{.name = "regular_file_host_text",
                   .output = Output::RegularFile,
                   .host_text_buffered = true,
                   .line_received = true},
        OutputCase{.name = "terminal", .output = Output::Terminal, .line_received = true},
        OutputCase{.name = "terminal_host_text",
                   .output = Output::Terminal,
                   .host_text_buffered = true,
                   .line_received = true},
        OutputCase{.name = "regular_file_wide_host_text",
                   .output = Output::RegularFile,
                   .host_text_buffered = true,
                   .line_received = true,
                   .wide = true},
        OutputCase{.name = "regular_file_host_text_lock_held",
                   .output = Output::RegularFile,
                   .host_text_buffered = true,
                   .line_received = true,
                   .lock_held = true}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// A 256-byte buffer holding host_bytes of the host's text: each line joins
// it when it fits in the room left, to the last byte, and is written at once
// otherwise, ahead of the text that stays buffered, intact.
struct RoomCase {
    const char* name;
    std::size_t host_bytes;
    std::string at_once;   // what the output receives during the call
    std::string at_flush;  // what follows the host's text at its next flush
};

class RoomLeft : public testing::TestWithParam<RoomCase> {};

TEST_P(RoomLeft, LineJoinsOnlyWhenItFits) {
    const RoomCase& c = GetParam();
    const kvtest::NoPsOnPath no_ps;
    const kvtest::TempDir dir;
    const kvtest::ChildRun child = kvtest::run_in_child([&c, &dir] {
        MadeOutput made;
        static char buffer[256];
        // Reopened first: a stream this process has written through, given
        // a buffer, has a put area of no room until glibc next flushes it.
        if (!make_output(Output::RegularFile, dir.path(), made) || std::freopen(nullptr, "a", stdout) == nullptr ||
            std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer) != 0) {
            return false;
        }
        const std::string host_text(c.host_bytes, 'h');
        std::fputs(host_text.c_str(), stdout);
        const bool failed = get_sysMemoryUtilization() == kFailure;
        const std::string at_once = received(made);
        const std::string later = host_flush_delivers();
        std::fprintf(stderr, "received at once [%s]; at the host's flush [%s]\n", at_once.c_str(), later.c_str());
        return failed && at_once == c.at_once && later == host_text + c.at_flush + " and more";
    });
    EXPECT_TRUE(child.passed) << child.ending();
}

const std::size_t kFirstLine = kvtest::kNoInfo.size();  // the second, "Empty file\n", is shorter

INSTANTIATE_TEST_SUITE_P(Cases, RoomLeft,
                         testing::Values(RoomCase{.name = "no_room_for_either",
                                                  .host_bytes = 250,
                                                  .at_once = kvtest::kNoInfoEmpty,
                                                  .at_flush = ""},
                                         // The first line takes the room to its last byte; the second then has none.
                                         RoomCase{.name = "first_line_fits_exactly",
                                                  .host_bytes = 256 - kFirstLine,
                                                  .at_once = "Empty file\n",
                                                  .at_flush = kvtest::kNoInfo},
                                         RoomCase{.name = "first_line_one_byte_over",
                                                  .host_bytes = 256 - kFirstLine + 1,
                                                  .at_once = kvtest::kNoInfo,
                                                  .at_flush = "Empty file\n"}),
                         [](const testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

// ---- The host's stdout stream, closed, assigned or reopened ----

// What the host did to its stdout stream before the call.
enum class Stream {
    ClosedThenDataFile,  // fclose(stdout), then a data file took descriptor 1
    AssignedLog,         // stdout = fopen(log); descriptor 1 another file
    ReopenedLog,         // freopen(log, stdout)
    AssignedCookie,      // stdout = fopencookie(...) writing to the log; descriptor 1 another file
};

struct StreamCase {
    const char* name;
    Stream stream;
    bool host_text_buffered;  // the host has text of its own in the stream's buffer
};

// A stream with no descriptor that appends what it is given to the file
// path; nullptr when it could not be made.
std::FILE* cookie_stream(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const cookie_io_functions_t io = {
        nullptr,
        [](void* cookie, const char* buf, std::size_t size) -> ssize_t {
            return ::write(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)), buf, size);
        },
        nullptr, [](void* cookie) { return ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie))); }};
    return fd < 0 ? nullptr : ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "w", io);
}

// Descriptor 1 a new file at path.
bool descriptor_1_on(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool moved = fd >= 0 && ::dup2(fd, STDOUT_FILENO) >= 0;
    ::close(fd);
    return moved;
}

// The host's stream after what c did, writing to dir/log; its data file on
// descriptor 1 is dir/one. nullptr when it could not be made.
std::FILE* host_stream(const StreamCase& c, const kvtest::TempDir& dir) {
    const std::string one = dir.path() + "/one";
    const std::string log = dir.path() + "/log";
    switch (c.stream) {
    case Stream::ClosedThenDataFile: {
        std::fclose(stdout);
        const int fd = ::open(one.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        return fd == STDOUT_FILENO && ::write(fd, "data\n", 5) == 5 ? stdout : nullptr;
    }
    case Stream::AssignedLog: return descriptor_1_on(one) ? std::fopen(log.c_str(), "w") : nullptr;
    case Stream::ReopenedLog: return std::freopen(log.c_str(), "w", stdout);
    case Stream::AssignedCookie: return descriptor_1_on(one) ? cookie_stream(log) : nullptr;
    }
    return nullptr;
}

class StreamOfTheHost : public testing::TestWithParam<StreamCase> {};

// ps is missing, so a call prints its two lines. They go where the host's
// stdout stream writes as it is at the call, with or without text buffered,
// and a stream the host closed, or one without a descriptor, takes nothing,
// whatever has since taken descriptor 1.
TEST_P(StreamOfTheHost, LinesFollowTheStream) {
    const StreamCase c = GetParam();
    const kvtest::NoPsOnPath no_ps;
    const kvtest::TempDir dir;
    const kvtest::ChildRun child = kvtest::run_in_child([&c, &dir] {
        std::FILE* const original = stdout;
        std::FILE* const stream = host_stream(c, dir);
        if (stream == nullptr) {
            std::fprintf(stderr, "the stream could not be made: %s\n", std::strerror(errno));
            return false;
        }
        stdout = stream;
        const std::string host_text = c.host_text_buffered ? "the host's own text\n" : "";
        std::fputs(host_text.c_str(), stdout);
        const bool failed = get_sysMemoryUtilization() == kFailure;
        const bool closed = c.stream == Stream::ClosedThenDataFile;
        if (!closed) {
            std::fclose(stdout);
        }
        stdout = original;
        const bool no_descriptor = closed || c.stream == Stream::AssignedCookie;
        const std::string want_log = closed ? "" : host_text + (no_descriptor ? "" : kvtest::kNoInfoEmpty);
        const std::string want_one = closed ? "data\n" : "";
        const std::string log = c.stream == Stream::ClosedThenDataFile ? "" : dir.read("log");
        const std::string one = c.stream == Stream::ReopenedLog ? "" : dir.read("one");
        std::fprintf(stderr, "log [%s] want [%s]; descriptor 1's file [%s] want [%s]\n", log.c_str(), want_log.c_str(),
                     one.c_str(), want_one.c_str());
        return failed && log == want_log && one == want_one;
    });
    EXPECT_TRUE(child.passed) << child.ending();
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamOfTheHost,
                         testing::Values(StreamCase{"closed_then_data_file_on_1", Stream::ClosedThenDataFile, false},
                                         StreamCase{"assigned_log", Stream::AssignedLog, false},
                                         StreamCase{"assigned_log_host_text", Stream::AssignedLog, true},
                                         StreamCase{"reopened_log", Stream::ReopenedLog, false},
                                         StreamCase{"reopened_log_host_text", Stream::ReopenedLog, true},
                                         StreamCase{"assigned_cookie_stream", Stream::AssignedCookie, false},
                                         StreamCase{"assigned_cookie_stream_host_text", Stream::AssignedCookie, true}),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// SIGPIPE bit in a SigBlk line of /proc/<pid>/task/<tid>/status.
bool task_blocks_sigpipe(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) {
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGPIPE - 1) & 1U) != 0;
        }
    }
    return false;
}

// While a diagnostic waits for a full standard output: the listing it
// reports on is already closed and reaped, and SIGPIPE is blocked in the
// writing thread alone.
TEST(DiagnosticLines, WaitingLineHoldsNoChildAndNoOtherThreadsMask) {
    const kvtest::StandInPs ps("");
    const kvtest::ChildRun child = kvtest::run_in_child([] {
        int fds[2];
        if (::pipe(fds) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0 || !fill(STDOUT_FILENO)) {
            return false;
        }
        const int fds_before = kvtest::open_descriptor_count();
        std::atomic<pid_t> writer{0};
        std::thread call([&writer] {
            writer = static_cast<pid_t>(::syscall(SYS_gettid));
            (void)get_sysMemoryUtilization();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the call is blocked on its line
        const bool no_child = !kvtest::has_children();
        const bool no_pipe = kvtest::open_descriptor_count() == fds_before;
        const bool writer_blocks = task_blocks_sigpipe(writer);
        const bool main_blocks = task_blocks_sigpipe(static_cast<pid_t>(::syscall(SYS_gettid)));
        std::thread drain([fd = fds[0]] { (void)kvtest::read_to_end(fd); });
        call.join();
        ::close(STDOUT_FILENO);
        ::close(fds[1]);
        drain.join();
        return no_child && no_pipe && writer_blocks && !main_blocks;
    });
    EXPECT_TRUE(child.passed) << child.ending();
}

}  // namespace
