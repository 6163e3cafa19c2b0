// The host's environment must not change what the listings say: its PATH,
// its working directory, the variables ps, the shell and the loader read,
// its standard input and its locale variables.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expected_output.h"
#include "host_environment.h"
#include "kestro_vantel.h"
#include "memory_total.h"
#include "named_sleepers.h"
#include "process_record.h"
#include "stand_in_ps.h"
#include "subprocess.h"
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

// ---- Variables of the host that ps, the shell or the loader read ----

struct VariableCase {
    const char* name;
    const char* variable;
    const char* value;
};

// Whether process 2 is the kernel's thread creator, whose row a listing of
// every process holds.
bool has_kernel_threads() {
    std::ifstream comm("/proc/2/comm");
    std::string name;
    return std::getline(comm, name) && name == "kthreadd";
}

// Standard error sent to a file of the test's for as long as the object lives.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path)
        : saved_(::dup(STDERR_FILENO)), file_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
        (void)::dup2(file_, STDERR_FILENO);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;
    ~StderrToFile() {
        (void)::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(file_);
    }

private:
    int saved_;
    int file_;
};

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class VariableOfTheHost : public testing::TestWithParam<VariableCase> {};

// Each variable, set in the host's environment, is one through which ps
// (personality, format, kernel threads hidden, screen size), the shell
// (options, start-up files, field splitting) or the dynamic loader (preloads,
// debugging output) would change a listing or write on the host's standard
// error. With the real ps and the real shell: the first row, the row of
// process 2 where the kernel has one, the host's own row and the total read
// as without it, and the host's standard error receives nothing.
TEST_P(VariableOfTheHost, ChangesNoRowNoSumAndNothingOnStandardError) {
    const VariableCase& c = GetParam();
    const kvtest::TempDir dir;
    dir.write("start-up", "echo \"start-up file read\" >&2\n", false);
    const std::string value = std::string(c.value) == "<start-up file>" ? dir.path() + "/start-up" : c.value;
    const bool kernel_threads = has_kernel_threads();
    const kvtest::ChildRun child = kvtest::run_in_child([&] {
        const kvtest::ScopedVariable setting(c.variable, value);
        kvtest::LookupResult first;
        kvtest::LookupResult kernel;
        kvtest::LookupResult own;
        kvtest::MemoryTotal total;
        const auto self = static_cast<std::uint32_t>(::getpid());
        {
            const StderrToFile to_file(dir.path() + "/stderr");
            first = kvtest::lookup(0, 0, MODE_NEXT);
            kernel = kernel_threads ? kvtest::lookup(1, 2, MODE_EXACT) : kvtest::LookupResult{};
            own = kvtest::lookup(1, self, MODE_EXACT);
            total = kvtest::memory_total();
        }
        const std::string stderr_text = file_text(dir.path() + "/stderr");
        const bool rows = first.status == STATUS_OK && first.entry.pid == 1 && own.status == STATUS_OK &&
                          own.entry.pid == static_cast<std::int32_t>(self) &&
                          (!kernel_threads || (kernel.status == STATUS_OK && kernel.entry.pid == 2));
        const bool sum = total.value != kvtest::kMemoryFailure && total.value >= 0.0F;
        const bool printed =
            first.printed.empty() && own.printed.empty() && kernel.printed.empty() && total.printed.empty();
        std::fprintf(stderr, "first %d, process 2 %s, own %s, total %g, standard error [%s]\n", first.entry.pid,
                     kernel_threads ? (kernel.status == STATUS_OK ? "found" : "missing") : "not here",
                     own.status == STATUS_OK ? "found" : "missing", static_cast<double>(total.value),
                     stderr_text.c_str());
        return rows && sum && printed && stderr_text.empty();
    });
    EXPECT_TRUE(child.passed) << child.ending();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VariableOfTheHost,
    testing::Values(
        VariableCase{"personality_bsd", "PS_PERSONALITY", "bsd"},
        VariableCase{"personality_old", "PS_PERSONALITY", "old"}, VariableCase{"cmd_env_bsd", "CMD_ENV", "bsd"},
        VariableCase{"cmd_env_old", "CMD_ENV", "old"}, VariableCase{"format", "PS_FORMAT", "pid,args"},
        VariableCase{"broken_ps", "I_WANT_A_BROKEN_PS", ""},
        VariableCase{"kernel_threads_hidden_empty", "LIBPROC_HIDE_KERNEL", ""},
        VariableCase{"kernel_threads_hidden", "LIBPROC_HIDE_KERNEL", "1"}, VariableCase{"columns_1", "COLUMNS", "1"},
        VariableCase{"lines_1", "LINES", "1"}, VariableCase{"posixly_correct", "POSIXLY_CORRECT", "1"},
        VariableCase{"system_map", "PS_SYSMAP", "/nonexistent/System.map"},
        VariableCase{"shell_xtrace", "SHELLOPTS", "xtrace"}, VariableCase{"shell_noexec", "SHELLOPTS", "noexec"},
        VariableCase{"bash_start_up_file", "BASH_ENV", "<start-up file>"},
        VariableCase{"sh_start_up_file", "ENV", "<start-up file>"}, VariableCase{"field_separators", "IFS", "e "},
        VariableCase{"preload_missing", "LD_PRELOAD", "/nonexistent/kv-preload.so"},
        VariableCase{"loader_debugging", "LD_DEBUG", "files"}, VariableCase{"malloc_check", "MALLOC_CHECK_", "3"},
        VariableCase{"time_zone_file", "TZ", "/nonexistent/zone"}),
    [](const testing::TestParamInfo<VariableCase>& info) { return std::string(info.param.name); });

// ---- The host's standard input ----

struct InputCase {
    const char* name;
    std::optional<std::string> stand_in;  // none: the real ps
    const char* zone;                     // TZ, when set
};

class StandardInputOfTheHost : public testing::TestWithParam<InputCase> {};

// The host's standard input is a pipe holding 30 bytes of its own. Neither
// a ps that reads its standard input nor the real ps told to read a zone
// from /dev/stdin takes them: the listing's input is /dev/null.
TEST_P(StandardInputOfTheHost, IsNotTheListings) {
    const InputCase& c = GetParam();
    std::optional<kvtest::StandInPs> ps;
    if (c.stand_in) {
        ps.emplace(*c.stand_in);
    }
    const kvtest::ChildRun child = kvtest::run_in_child([&c] {
        const std::string host_input = "thirty bytes of the host's in\n";
        int fds[2];
        if (::pipe(fds) != 0 || ::write(fds[1], host_input.data(), host_input.size()) != 30 ||
            ::dup2(fds[0], STDIN_FILENO) < 0) {
            return false;
        }
        ::close(fds[0]);
        ::close(fds[1]);
        std::optional<kvtest::ScopedVariable> zone;
        if (c.zone != nullptr) {
            zone.emplace("TZ", std::string(c.zone));
        }
        const kvtest::LookupResult r = kvtest::lookup(0, 0, MODE_NEXT);
        const std::string left = kvtest::read_to_end(STDIN_FILENO);
        std::fprintf(stderr, "first row %d '%s'; the host's input left [%s]\n", r.entry.pid, r.entry.comm,
                     left.c_str());
        return r.status == STATUS_OK && std::string(r.entry.comm) != "read-the-host-input" && left == host_input;
    });
    EXPECT_TRUE(child.passed) << child.ending();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardInputOfTheHost,
    testing::Values(InputCase{"ps_reading_its_input",
                              std::string("name=no-input\n"
                                          "if read -r line; then name=read-the-host-input; fi\n"
                                          "printf '  PID COMMAND TIME START\\n    1 %s 00:00:00 10:00\\n' \"$name\"\n"),
                              nullptr},
                    InputCase{"zone_from_standard_input", std::nullopt, "/dev/stdin"}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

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
    std::vector<const char*> variables;  // set to the locale
    const char* locale;                  // nullptr: the generated vi_VN.UTF-8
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

// Why the system's C.UTF-8 is missing, "" where it is there.
std::string why_no_c_utf8() {
    struct stat c_utf8 {};
    return ::stat("/usr/lib/locale/C.utf8/LC_CTYPE", &c_utf8) == 0
               ? ""
               : std::string("no C.UTF-8 locale here (stat(\"/usr/lib/locale/C.utf8/LC_CTYPE\"): ") +
                     std::strerror(errno) + ")";
}

// vi_VN prints the month as two words ("Thg 01") and numbers with a decimal
// comma: under it the row would lose its name to the start column and the
// values their decimals. Times and numbers come in the C locale's forms;
// the character set stays the host's, found where the system keeps its
// locales: the generated vi_VN lives on the test's LOCPATH, which the
// listing does not get, so its character set there is the C locale's.
TEST_P(LocaleOfTheHost, ListingsReadTheSame) {
    const kvtest::GeneratedLocale& vi = *vi_;
    if (!vi.ok()) {
        GTEST_SKIP() << "no vi_VN locale could be made here (" << vi.why() << ")";
    }
    const std::string no_c_utf8 = GetParam().locale != nullptr ? why_no_c_utf8() : "";
    if (!no_c_utf8.empty()) {
        GTEST_SKIP() << no_c_utf8;
    }
    const kvtest::StandInPs ps(kLocaleAwareListing);
    const kvtest::ScopedVariable path("PATH", ps.dir().path() + ":/usr/bin:/bin");
    std::vector<std::unique_ptr<kvtest::ScopedVariable>> set;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_TIME", "LC_NUMERIC", "LANG"}) {
        set.push_back(std::make_unique<kvtest::ScopedVariable>(name, std::nullopt));
    }
    const std::string locale = GetParam().locale != nullptr ? GetParam().locale : vi.name();
    for (const char* name : GetParam().variables) {
        set.push_back(std::make_unique<kvtest::ScopedVariable>(name, locale));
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
    testing::Values(LocaleCase{"lc_all", {"LC_ALL"}, nullptr, "ANSI_X3.4-1968"},
                    LocaleCase{"lang", {"LANG"}, nullptr, "ANSI_X3.4-1968"},
                    LocaleCase{"lc_time_and_lc_numeric", {"LC_TIME", "LC_NUMERIC"}, nullptr, "ANSI_X3.4-1968"},
                    LocaleCase{"lc_all_system_utf8", {"LC_ALL"}, "C.UTF-8", "UTF-8"},
                    LocaleCase{"lang_system_utf8", {"LANG"}, "C.UTF-8", "UTF-8"},
                    LocaleCase{"lc_ctype_system_utf8", {"LC_CTYPE"}, "C.UTF-8", "UTF-8"}),
    [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

// The real ps keeps a UTF-8 name as it is when the host's character set is
// UTF-8; in the C locale it would print question marks.
TEST(LocaleOfTheHost, RealPsKeepsAUtf8Name) {
    const std::string no_c_utf8 = why_no_c_utf8();
    if (!no_c_utf8.empty()) {
        GTEST_SKIP() << no_c_utf8;
    }
    const kvtest::ScopedVariable all("LC_ALL", std::string("C.UTF-8"));
    const kvtest::NamedSleepers sleeper({"na\xc3\xafve"});
    const kvtest::LookupResult r = kvtest::lookup(1, static_cast<std::uint32_t>(sleeper.pids().at(0)), MODE_EXACT);
    EXPECT_EQ(r.status, STATUS_OK);
    EXPECT_STREQ(r.entry.comm, "na\xc3\xafve");
}

}  // namespace
