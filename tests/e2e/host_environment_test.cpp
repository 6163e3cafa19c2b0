// The host's environment must not change what the listings say: its PATH,
// its working directory and its locale variables.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "expected_output.h"
#include "host_environment.h"
#include "kestro_vantel.h"
#include "memory_total.h"
#include "named_sleepers.h"
#include "process_record.h"
#include "stand_in_ps.h"
#include "temp_dir.h"

namespace {

// ---- PATH ----

struct PathCase {
    const char* name;
    const char* path;
};

class PathOfTheHost : public testing::TestWithParam<PathCase> {};

// A ps in the working directory is never the one run: empty and relative
// PATH entries name the working directory, which someone else may be able
// to write. The system's ps answers instead.
TEST_P(PathOfTheHost, NeverRunsPsFromTheWorkingDirectory) {
    const kvtest::TempDir cwd;
    cwd.write("ps", "#!/bin/sh\nprintf '  PID COMMAND TIME START\\n    1 FAKE-FROM-CWD 00:00:00 10:00\\n'\n", true);
    const kvtest::WorkingDirectory in(cwd.path());
    const kvtest::ScopedVariable path("PATH", std::string(GetParam().path));
    const kvtest::LookupResult r = kvtest::lookup(1, 1, MODE_EXACT);
    EXPECT_EQ(r.status, STATUS_OK);
    EXPECT_EQ(r.entry.pid, 1);
    EXPECT_STRNE(r.entry.comm, "FAKE-FROM-CWD");
    EXPECT_STRNE(r.entry.comm, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PathOfTheHost,
                         testing::Values(PathCase{"empty_first", ":/usr/bin:/bin"},
                                         PathCase{"dot_first", ".:/usr/bin:/bin"},
                                         PathCase{"empty_between", "/nonexistent::/usr/bin:/bin"},
                                         PathCase{"only_relative", "."}),
                         [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(PathOfTheHost, StandInOnAnAbsoluteEntryStillRuns) {
    const kvtest::StandInPs ps(kvtest::StandInPs::listing("  PID COMMAND TIME START\n    1 stand-in 00:00:00 10:00\n"));
    const kvtest::ScopedVariable path("PATH", ".:" + ps.dir().path());
    const kvtest::LookupResult r = kvtest::lookup(1, 1, MODE_EXACT);
    EXPECT_EQ(r.status, STATUS_OK);
    EXPECT_STREQ(r.entry.comm, "stand-in");
}

// ---- ps's own settings ----

struct PsSettingCase {
    const char* name;
    const char* variable;
    const char* value;
};

class PsSettingOfTheHost : public testing::TestWithParam<PsSettingCase> {};

// procps ps takes a personality or a default format from its environment;
// with the bsd or old personality it prints its header alone and exits 1,
// which would empty the table and fail the total. The real ps, with the
// variable set in the host's environment: the first row, the host's own row
// and the total read as without it.
TEST_P(PsSettingOfTheHost, ListingsReadTheSame) {
    const PsSettingCase& c = GetParam();
    const kvtest::ScopedVariable setting(c.variable, std::string(c.value));
    const kvtest::LookupResult first = kvtest::lookup(0, 0, MODE_NEXT);
    EXPECT_EQ(first.status, STATUS_OK);
    EXPECT_GT(first.entry.pid, 0);
    EXPECT_EQ(first.printed, "");
    const auto self = static_cast<std::int32_t>(::getpid());
    const kvtest::LookupResult own = kvtest::lookup(1, static_cast<std::uint32_t>(self), MODE_EXACT);
    EXPECT_EQ(own.status, STATUS_OK);
    EXPECT_EQ(own.entry.pid, self);
    EXPECT_EQ(own.printed, "");
    const kvtest::MemoryTotal total = kvtest::memory_total();
    EXPECT_NE(total.value, kvtest::kMemoryFailure);
    EXPECT_GE(total.value, 0.0F);
    EXPECT_EQ(total.printed, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PsSettingOfTheHost,
                         testing::Values(PsSettingCase{"personality_bsd", "PS_PERSONALITY", "bsd"},
                                         PsSettingCase{"personality_old", "PS_PERSONALITY", "old"},
                                         PsSettingCase{"cmd_env_bsd", "CMD_ENV", "bsd"},
                                         PsSettingCase{"cmd_env_old", "CMD_ENV", "old"},
                                         PsSettingCase{"format", "PS_FORMAT", "pid,args"},
                                         PsSettingCase{"broken_ps", "I_WANT_A_BROKEN_PS", ""}),
                         [](const testing::TestParamInfo<PsSettingCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- An environment that changes during calls ----

// environ pointed at an array of the test's own: the host's entries, then
// extra ones, hidden behind a terminator that one store moves.
class GrowingEnvironment {
public:
    static constexpr std::size_t kExtra = 64;

    GrowingEnvironment() : saved_(environ) {
        std::vector<char*> entries;
        for (char** e = environ; *e != nullptr; ++e) {
            entries.push_back(*e);
        }
        hidden_at_ = entries.size();
        for (std::size_t i = 0; i < kExtra; ++i) {
            extra_.push_back("KV_EXTRA_" + std::to_string(i) + "=a value of some length");
        }
        for (std::string& entry : extra_) {
            entries.push_back(entry.data());
        }
        entries.push_back(nullptr);
        first_extra_ = entries[hidden_at_];
        entries[hidden_at_] = nullptr;
        slots_ = std::move(entries);
        environ = slots_.data();
    }
    GrowingEnvironment(const GrowingEnvironment&) = delete;
    GrowingEnvironment& operator=(const GrowingEnvironment&) = delete;
    ~GrowingEnvironment() { environ = saved_; }

    // The host's entries alone, or with the extra ones.
    void show_extra(bool shown) {
        __atomic_store_n(&slots_[hidden_at_], shown ? first_extra_ : nullptr, __ATOMIC_RELEASE);
    }

private:
    char** saved_;
    std::vector<std::string> extra_;
    std::vector<char*> slots_;
    std::size_t hidden_at_ = 0;
    char* first_extra_ = nullptr;
};

// A host that keeps its environment array itself grows it by 64 entries and
// shrinks it again, in place and as fast as it can, on one thread while
// others run lookups and totals. The host contract forbids changing the
// environment during a call, as getenv's does, and the listings may run
// with either size; what the library promises even so is to stay inside its
// own memory: it counts the entries, then copies no more than it counted, so
// entries that appear in between are never written past its block
// (AddressSanitizer sees a write past it; the host's stores and the
// library's loads are atomic, so ThreadSanitizer has no race to report
// beside it). setenv is not the tool here: glibc's may free the array a
// reader is reading, which no reader survives, getenv's included. About two
// seconds, and at least two calls on each thread.
TEST(ChangingEnvironment, HostGrowingItsArrayDuringCalls) {
    GrowingEnvironment host_environment;
    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    std::thread host([&] {
        for (bool shown = true; !stop; shown = !shown) {
            host_environment.show_extra(shown);
            ++changes;
            std::this_thread::yield();  // under valgrind's one-at-a-time threads, the callers run too
        }
        host_environment.show_extra(false);
    });
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::atomic<int> calls{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int n = 0; n < 2 || std::chrono::steady_clock::now() < until; ++n) {
                const bool right =
                    t % 2 == 0 ? kvtest::call_lookup(1, self, MODE_EXACT).entry.pid == static_cast<std::int32_t>(self)
                               : get_sysMemoryUtilization() != kvtest::kMemoryFailure;
                ++calls;
                wrong += right ? 0 : 1;
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    stop = true;
    host.join();
    EXPECT_GT(changes.load(), 100);
    EXPECT_EQ(wrong.load(), 0) << "of " << calls.load() << " calls";
}

// ---- Locale ----

// A listing whose start column, name and %MEM values come from locale-aware
// programs: the month of the epoch, the character set in effect and two
// numbers with one decimal. In the C locale's forms the row reads
// "7 <charset> 00:00:05 Jan01" and the values 1.5 and 2.5.
constexpr const char* kLocaleAwareListing =
    "case \"$*\" in\n"
    "*pid*) printf '  PID COMMAND TIME START\\n    7 %s 00:00:05 %s\\n' \"$(locale charmap)\" "
    "\"$(date -u -d @0 +%b%d)\" ;;\n"
    "*) /usr/bin/printf '%%%%MEM\\n%.1f\\n%.1f\\n' 1.5 2.5 ;;\n"
    "esac\n";

struct LocaleCase {
    const char* name;
    std::vector<const char*> variables;  // set to the generated locale
    const char* charset;                 // what the listing's name column says
};

// The locale is made once for the suite (localedef takes most of a second).
class LocaleOfTheHost : public testing::TestWithParam<LocaleCase> {
protected:
    static void SetUpTestSuite() { vi_ = std::make_unique<kvtest::GeneratedLocale>("vi_VN", false); }
    static void TearDownTestSuite() { vi_.reset(); }
    static std::unique_ptr<kvtest::GeneratedLocale> vi_;
};

std::unique_ptr<kvtest::GeneratedLocale> LocaleOfTheHost::vi_;

// vi_VN prints the month as two words ("Thg 01") and numbers with a decimal
// comma: under it the row would lose its name to the start column and the
// values their decimals. Times and numbers come in the C locale's forms;
// the character set stays the host's.
TEST_P(LocaleOfTheHost, ListingsReadTheSame) {
    const kvtest::GeneratedLocale& vi = *vi_;
    if (!vi.ok()) {
        GTEST_SKIP() << "no vi_VN locale could be made here (localedef and Debian's locales package)";
    }
    const kvtest::StandInPs ps(kLocaleAwareListing);
    const kvtest::ScopedVariable path("PATH", ps.dir().path() + ":/usr/bin:/bin");
    std::vector<std::unique_ptr<kvtest::ScopedVariable>> set;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_TIME", "LC_NUMERIC", "LANG"}) {
        set.push_back(std::make_unique<kvtest::ScopedVariable>(name, std::nullopt));
    }
    for (const char* name : GetParam().variables) {
        set.push_back(std::make_unique<kvtest::ScopedVariable>(name, vi.name()));
    }
    const kvtest::LookupResult r = kvtest::lookup(1, 7, MODE_EXACT);
    EXPECT_EQ(r.status, STATUS_OK);
    EXPECT_STREQ(r.entry.comm, GetParam().charset);
    EXPECT_EQ(r.entry.time, 0);
    EXPECT_EQ(r.entry.start_time, 0);
    const kvtest::MemoryTotal total = kvtest::memory_total();
    EXPECT_EQ(total.value, 4.0F);
    EXPECT_EQ(total.printed, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleOfTheHost,
    testing::Values(LocaleCase{"lc_all", {"LC_ALL"}, "UTF-8"}, LocaleCase{"lang", {"LANG"}, "UTF-8"},
                    LocaleCase{"lc_time_and_lc_numeric", {"LC_TIME", "LC_NUMERIC"}, "ANSI_X3.4-1968"}),
    [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

// The real ps keeps a UTF-8 name as it is when the host's character set is
// UTF-8; in the C locale it would print question marks.
TEST(LocaleOfTheHost, RealPsKeepsAUtf8Name) {
    struct stat c_utf8 {};
    if (::stat("/usr/lib/locale/C.utf8/LC_CTYPE", &c_utf8) != 0) {
        GTEST_SKIP() << "no C.UTF-8 locale here";
    }
    const kvtest::ScopedVariable all("LC_ALL", std::string("C.UTF-8"));
    const kvtest::NamedSleepers sleeper({"na\xc3\xafve"});
    const kvtest::LookupResult r = kvtest::lookup(1, static_cast<std::uint32_t>(sleeper.pids().at(0)), MODE_EXACT);
    EXPECT_EQ(r.status, STATUS_OK);
    EXPECT_STREQ(r.entry.comm, "na\xc3\xafve");
}

}  // namespace
