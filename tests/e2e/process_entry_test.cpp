// get_vokProcessEntry through the shared object, with a stand-in ps first on
// PATH printing a fixture listing, and against the system's own ps.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expected_output.h"
#include "in_pid_namespace.h"
#include "kestro_vantel.h"
#include "listing_endings.h"
#include "named_sleepers.h"
#include "private_mounts.h"
#include "process_listings.h"
#include "process_record.h"
#include "process_resources.h"
#include "signal_disposition.h"
#include "stand_in_ps.h"
#include "subprocess.h"

namespace {

using kvtest::NamedSleepers;
using kvtest::row;

constexpr const char* kArguments = "-eo pid,comm,time,start_time --sort pid\n";
const std::string& kFour = kvtest::kFourRowListing;
using kvtest::kNoInfoEmpty;
using kvtest::Want;

using Result = kvtest::LookupResult;
using kvtest::is_empty;
using kvtest::kUntouched;
using kvtest::lookup;

std::string describe(const Result& r) {
    std::ostringstream s;
    s << "status " << std::hex << r.status << std::dec << " written " << r.written << " record "
      << testing::PrintToString(r.entry) << " printed '" << r.printed << "'";
    return s.str();
}

struct LookupCase {
    const char* name;
    std::string listing;
    bool own_row = false;  // the stand-in lists its own process too
    kvtest::LookupWant lookup;
    bool runs_ps = true;  // the request starts a listing
};

class ProcessLookup : public testing::TestWithParam<LookupCase> {};

// The lookup rules themselves are unit tests over a stream; end to end are
// what needs the real call: that ps runs with its arguments (or never, for a
// request that names no row), a missing header, and the listing's own row.
TEST_P(ProcessLookup, StatusRecordAndOutput) {
    const LookupCase& c = GetParam();
    const kvtest::StandInPs ps(kvtest::StandInPs::listing(c.listing, c.own_row));
    const kvtest::LookupWant& w = c.lookup;
    EXPECT_EQ(kvtest::lookup_fault(w, lookup(w.index_len, w.pid, w.mode)), "");
    EXPECT_EQ(ps.arguments(), c.runs_ps ? kArguments : "");
    EXPECT_FALSE(kvtest::has_children());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessLookup,
    testing::Values(LookupCase{.name = "len_max_rejected",
                               .listing = kFour,
                               .lookup = kvtest::request(0xFFFFFFFFU, 0, MODE_NEXT).unwritten(ERR_NO_INSTANCE),
                               .runs_ps = false},
                    LookupCase{.name = "empty_listing",
                               .listing = "",
                               .lookup = kvtest::first().unwritten(ERR_NO_DATA).prints(kNoInfoEmpty)},
                    // The listing's own process is not a row, so a walk ends.
                    LookupCase{.name = "own_row_ends_walk",
                               .listing = kFour,
                               .own_row = true,
                               .lookup = kvtest::next(9).empty(ERR_NO_DATA)},
                    LookupCase{.name = "own_row_is_no_first_row",
                               .listing = kvtest::kTableHeader,
                               .own_row = true,
                               .lookup = kvtest::first().empty(ERR_NO_DATA)}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(ProcessEntry, WalkOfFourRowsTakesFiveListings) {
    const kvtest::StandInPs ps(kvtest::StandInPs::listing(kFour, true));
    std::vector<std::int32_t> pids;
    std::uint32_t index_len = 0;
    std::uint32_t pid = 0;
    Result r;
    for (int i = 0; i < 10; ++i) {
        r = lookup(index_len, pid, MODE_NEXT);
        if (r.status != STATUS_OK) {
            break;
        }
        pids.push_back(r.entry.pid);
        index_len = 1;
        pid = static_cast<std::uint32_t>(r.entry.pid);
    }
    EXPECT_EQ(r.status, ERR_NO_DATA);
    EXPECT_TRUE(is_empty(r.entry));
    EXPECT_EQ(pids, (std::vector<std::int32_t>{1, 2, 7, 9}));
    std::string five;
    for (int i = 0; i < 5; ++i) {
        five += kArguments;
    }
    EXPECT_EQ(ps.arguments(), five);
}

class ProcessEnding : public testing::TestWithParam<kvtest::ProcessEnding> {};

// A request that names no row starts no ps.
TEST_P(ProcessEnding, StatusRecordAndOutput) {
    const kvtest::ProcessEnding& c = GetParam();
    const kvtest::ListingSource ps(c.script);
    const kvtest::LookupWant& w = c.lookup;
    EXPECT_EQ(kvtest::lookup_fault(w, lookup(w.index_len, w.pid, w.mode)), "");
    EXPECT_EQ(ps.arguments(), c.script && w.status != ERR_NO_INSTANCE ? kArguments : "");
    EXPECT_FALSE(kvtest::has_children());
}

INSTANTIATE_TEST_SUITE_P(Endings, ProcessEnding, testing::ValuesIn(kvtest::kProcessEndings),
                         [](const testing::TestParamInfo<kvtest::ProcessEnding>& info) {
                             return std::string(info.param.name);
                         });

TEST(ProcessEntry, ListingCannotStart) {
    const kvtest::StandInPs ps(kvtest::StandInPs::listing(kFour));
    const kvtest::ChildRun child = kvtest::run_in_child(
        [] {
            vokProcessEntry* out = kUntouched;
            return get_vokProcessEntry(1, 7, MODE_EXACT, &out) == ERR_NO_DATA && out == kUntouched;
        },
        {.capture_output = true, .without_descriptors = true});
    EXPECT_EQ(child.printed, kvtest::kCouldNotCreate);
    EXPECT_TRUE(child.passed) << child.ending();
    EXPECT_EQ(ps.arguments(), "");
}

// How the host holds SIGPIPE while the library closes a listing early.
enum class HostSigpipe { Default, Ignored, BlockedByThread };

// The host's SIGPIPE as a case asks, for the lifetime of the object.
class SigpipeHeld {
public:
    explicit SigpipeHeld(HostSigpipe how) : blocked_(how == HostSigpipe::BlockedByThread) {
        if (how == HostSigpipe::Ignored) {
            ignore_.emplace(SIGPIPE, SIG_IGN);
        }
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        if (blocked_) {
            ::pthread_sigmask(SIG_BLOCK, &block, &saved_);
        }
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;
    ~SigpipeHeld() {
        if (blocked_) {
            ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
        }
    }

private:
    bool blocked_;
    sigset_t saved_{};
    std::optional<kvtest::SignalDisposition> ignore_;
};

struct EarlyCloseCase {
    const char* name;
    HostSigpipe sigpipe;
};

class EarlyClose : public testing::TestWithParam<EarlyCloseCase> {};

// An endless listing closed once its row is read: ps gets SIGPIPE's default
// whatever the host does with it (inherited as ignored or blocked, the
// shell's writes would fail with EPIPE and the listing would never end),
// and nothing is left behind.
TEST_P(EarlyClose, NeitherBlocksNorLeavesZombie) {
    const kvtest::StandInPs ps(kvtest::kEndlessRows);
    const int fds_before = kvtest::open_descriptor_count();
    for (int i = 0; i < 3; ++i) {
        Result r;
        {
            const SigpipeHeld sigpipe(GetParam().sigpipe);
            r = lookup(1, 1, MODE_EXACT);
        }
        EXPECT_EQ(r.status, STATUS_OK);
        EXPECT_EQ(r.entry.pid, 1);
        EXPECT_FALSE(kvtest::has_children());
    }
    EXPECT_EQ(kvtest::open_descriptor_count(), fds_before);
}

INSTANTIATE_TEST_SUITE_P(HostSigpipe, EarlyClose,
                         testing::Values(EarlyCloseCase{"default", HostSigpipe::Default},
                                         EarlyCloseCase{"ignored_by_host", HostSigpipe::Ignored},
                                         EarlyCloseCase{"blocked_by_thread", HostSigpipe::BlockedByThread}),
                         [](const testing::TestParamInfo<EarlyCloseCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ProcessEntry, HostIgnoringSigchldStillCompletes) {
    const kvtest::StandInPs ps(kvtest::StandInPs::listing(kFour));
    Result r;
    {
        const kvtest::SignalDisposition ignore(SIGCHLD, SIG_IGN);
        r = lookup(1, 9, MODE_EXACT);
    }
    EXPECT_EQ(r.status, STATUS_OK);
    EXPECT_EQ(r.entry.pid, 9);
}

TEST(ProcessEntry, NoDescriptorLeftOpen) {
    const kvtest::StandInPs ps(kvtest::StandInPs::listing(kFour, true));
    const int before = kvtest::open_descriptor_count();
    for (const std::int32_t mode : {MODE_EXACT, MODE_NEXT, 3}) {
        for (const std::uint32_t pid : {0U, 2U, 9U, 100U}) {
            (void)lookup(1, pid, mode);
        }
    }
    EXPECT_EQ(kvtest::open_descriptor_count(), before);
}

// The comm of a process as the kernel names it (at most 15 bytes).
std::string kernel_comm(pid_t pid) {
    std::string comm = kvtest::shell_output("cat /proc/" + std::to_string(pid) + "/comm");
    comm.erase(comm.find_last_not_of('\n') + 1);
    return comm;
}

// Walks the table by MODE_NEXT from (index_len 0, pid 0) for at most limit
// lookups. Each row's id must exceed the one before: a walk that repeats or
// goes back is stopped there, so one that would never end is caught. A
// fault is a line in faults.
std::vector<vokProcessEntry> walk_table(std::size_t limit, std::uint32_t& last_status, std::string& faults) {
    std::vector<vokProcessEntry> walk;
    std::uint32_t index_len = 0;
    std::uint32_t pid = 0;
    for (std::size_t i = 0; i < limit; ++i) {
        vokProcessEntry* out = nullptr;
        last_status = get_vokProcessEntry(index_len, pid, MODE_NEXT, &out);
        if (out == nullptr) {
            faults += "no record after pid " + std::to_string(pid) + "\n";
            return walk;
        }
        const vokProcessEntry e = *out;
        std::free(out);
        if (last_status != STATUS_OK) {
            if (!is_empty(e)) {
                faults += "record of the final lookup not empty\n";
            }
            return walk;
        }
        if (!walk.empty() && e.pid <= walk.back().pid) {
            faults += "row " + std::to_string(e.pid) + " after row " + std::to_string(walk.back().pid) + "\n";
            return walk;
        }
        walk.push_back(e);
        index_len = 1;
        pid = static_cast<std::uint32_t>(e.pid);
    }
    faults += "walk did not end within " + std::to_string(limit) + " lookups\n";
    return walk;
}

std::string describe_walk(const std::vector<vokProcessEntry>& walk) {
    std::string text;
    for (const vokProcessEntry& e : walk) {
        text += std::to_string(e.pid) + " " + e.comm + " " + std::to_string(e.time) + "\n";
    }
    return text;
}

// In the namespace: three named sleepers and the walk, which must be what
// it should (init and the sleepers, then ERR_NO_DATA); "" when it is.
std::string exact_walk_report() {
    const NamedSleepers sleepers(3);
    std::uint32_t status = 0;
    std::string faults;
    const std::vector<vokProcessEntry> walk = walk_table(64, status, faults);
    const std::string found = describe_walk(walk) + faults + "status " + std::to_string(status) + "\n";
    std::string wanted = std::string("1 ") + kvtest::kNamespaceInit + " 0\n";
    for (std::size_t i = 0; i < sleepers.pids().size(); ++i) {
        wanted += std::to_string(sleepers.pids()[i]) + " " + NamedSleepers::name_of(static_cast<int>(i)) + " 0\n";
    }
    wanted += "status " + std::to_string(ERR_NO_DATA) + "\n";
    return found == wanted ? "" : "walked:\n" + found + "wanted:\n" + wanted;
}

// A process may name itself "" or " "; ps then prints nothing between its
// pid and its time. It is still a row, with an empty name, for exact and
// next lookups alike.
std::string blank_names_report() {
    const NamedSleepers sleepers({"", " "});
    std::string faults;
    for (const pid_t pid : sleepers.pids()) {
        const auto id = static_cast<std::uint32_t>(pid);
        const Result exact = lookup(1, id, MODE_EXACT);
        if (exact.status != STATUS_OK || exact.entry.pid != pid || exact.entry.comm[0] != '\0') {
            faults += "exact " + std::to_string(pid) + ": " + describe(exact) + "\n";
        }
        const Result next = lookup(1, id - 1, MODE_NEXT);
        if (next.status != STATUS_OK || next.entry.pid != pid) {
            faults += "next " + std::to_string(id - 1) + ": " + describe(next) + "\n";
        }
    }
    return faults;
}

// In a namespace of its own, so that its four listings cost the same on any
// machine.
TEST(ProcessEntryRealPs, EmptyAndBlankNamesAreRows) {
    kvtest::expect_no_faults_in_pid_namespace(blank_names_report);
}

// In a PID namespace of its own the set of processes is known: the walk must
// be exactly its init and the three sleepers, in order, then ERR_NO_DATA.
TEST(ProcessEntryRealPs, WalkInPrivatePidNamespaceIsExact) {
    kvtest::expect_no_faults_in_pid_namespace(exact_walk_report);
}

constexpr const char* kCannot = "cannot: ";

std::string own_mount_table() {
    return kvtest::read_to_end(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
}

// What a real-table case mounts (a fresh /proc, a copy of meminfo over it)
// stays in its namespace even where the mounts around it are shared: here
// /proc is made shared in a mount namespace of the check's own, whose table
// must be the same after a namespace run as before (a leaked /proc would
// also hide this one's own). It runs no ps: no RealPs in its name, which
// the booted system's check of those against BusyBox's ps would take.
TEST(PidNamespaceMounts, ShowNowhereOutside) {
    const kvtest::ChildRun child = kvtest::report_in_child([] {
        std::string why = kvtest::unshare_namespaces(CLONE_NEWNS);
        if (why.empty() && ::mount("none", "/proc", "none", MS_REC | MS_SHARED, nullptr) != 0) {
            why = std::string("mount(\"/proc\", MS_REC | MS_SHARED): ") + std::strerror(errno);
        }
        const std::string before = why.empty() ? own_mount_table() : "";
        const kvtest::NamespaceRun run =
            why.empty() ? kvtest::run_in_pid_namespace([] { return std::string(); }) : kvtest::NamespaceRun{};
        why = why.empty() ? run.skip : why;
        if (!why.empty()) {
            return kCannot + why;
        }
        const std::string after = own_mount_table();
        return after == before ? "" : "before:\n" + before + "after:\n" + after;
    });
    ASSERT_TRUE(child.passed) << child.ending();
    if (child.report.rfind(kCannot, 0) == 0) {
        GTEST_SKIP() << child.report.substr(std::strlen(kCannot));
    }
    EXPECT_EQ(child.report, "");
}

constexpr int kChurnedChildren = 50;

// Starts a process (named walk-churn, alive until killed) that starts and
// reaps kChurnedChildren short-lived children one after another, so that
// rows appear and end while a walk runs; a bounded number, so a walk that
// follows the newest of them still ends.
pid_t start_churner() {
    const pid_t churner = ::fork();
    if (churner != 0) {
        return churner;
    }
    ::prctl(PR_SET_NAME, "walk-churn");
    for (int i = 0; i < kChurnedChildren; ++i) {
        const pid_t brief = ::fork();
        if (brief == 0) {
            ::usleep(20000);
            ::_exit(0);
        }
        ::waitpid(brief, nullptr, 0);
    }
    for (;;) {
        ::pause();
    }
}

// The walk's faults beyond walk_table's own: a row with an empty name whose
// process has a name, a process alive throughout missing or misnamed.
std::string walk_row_faults(const std::vector<vokProcessEntry>& walk,
                            const std::vector<std::pair<pid_t, std::string>>& alive) {
    std::string faults;
    // An empty name is a process that named itself "" or " " (or has ended
    // since, and the kernel no longer tells).
    for (const vokProcessEntry& e : walk) {
        if (e.comm[0] == '\0' && kernel_comm(e.pid).find_first_not_of(' ') != std::string::npos) {
            faults += "row " + std::to_string(e.pid) + " has an empty name\n";
        }
    }
    for (const auto& [pid, comm] : alive) {
        const auto found =
            std::find_if(walk.begin(), walk.end(), [pid = pid](const vokProcessEntry& e) { return e.pid == pid; });
        if (found == walk.end() || std::string(found->comm) != comm) {
            faults += "process " + std::to_string(pid) + " (" + comm + ") missing or misnamed\n";
        }
    }
    return faults;
}

// In the namespace, while the churner's children come and go: the walk's
// faults, then the walk itself; "" for none.
std::string churned_walk_report() {
    const NamedSleepers sleepers(3);
    const pid_t churner = start_churner();
    std::size_t pid_max = 4194304;
    std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
    std::uint32_t status = 0;
    std::string faults;
    // Ascending ids cannot outnumber pid_max: the limit never cuts a right walk.
    const std::vector<vokProcessEntry> walk = walk_table(pid_max + 1, status, faults);
    std::vector<std::pair<pid_t, std::string>> alive = {{1, kvtest::kNamespaceInit}, {churner, "walk-churn"}};
    for (std::size_t i = 0; i < sleepers.pids().size(); ++i) {
        alive.emplace_back(sleepers.pids()[i], NamedSleepers::name_of(static_cast<int>(i)));
    }
    faults += walk_row_faults(walk, alive);
    ::kill(churner, SIGKILL);
    ::waitpid(churner, nullptr, 0);
    if (status != ERR_NO_DATA) {
        faults += "the walk ended with status " + std::to_string(status) + "\n";
    }
    return faults.empty() ? "" : faults + describe_walk(walk);
}

// Processes come and go during the walk, so only what is certain is
// checked: the walk ends, ids ascend, and the processes alive throughout
// are rows under their names. Run in a namespace of its own, so that the
// walk (n + 1 listings of n rows) costs the same on any machine.
TEST(ProcessEntryRealPs, WalkByNextLookupsEnds) {
    kvtest::expect_no_faults_in_pid_namespace(churned_walk_report);
}

}  // namespace
