#include "common/listing_environment.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> made_from(std::vector<std::string> host) {
    std::vector<char*> pointers;
    for (std::string& entry : host) {
        pointers.push_back(entry.data());
    }
    pointers.push_back(nullptr);
    char** env = pointers.data();
    const kv::ListingEnvironment environment(&env);
    std::vector<std::string> entries;
    for (char* const* e = environment.get(); e != nullptr && *e != nullptr; ++e) {
        entries.emplace_back(*e);
    }
    return entries;
}

std::string default_path() {
    std::string path(::confstr(_CS_PATH, nullptr, 0), '\0');
    ::confstr(_CS_PATH, path.data(), path.size());
    path.pop_back();
    return "PATH=" + path;
}

struct EnvironmentCase {
    const char* name;
    std::vector<std::string> host;
    std::vector<std::string> made;  // "PATH=<default>" stands for confstr's path
};

class ListingEnvironmentOf : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(ListingEnvironmentOf, HostEnvironment) {
    std::vector<std::string> want = GetParam().made;
    for (std::string& entry : want) {
        if (entry == "PATH=<default>") {
            entry = default_path();
        }
    }
    EXPECT_EQ(made_from(GetParam().host), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListingEnvironmentOf,
    testing::Values(
        EnvironmentCase{"others_kept_in_order",
                        {"HOME=/root", "PATH=/usr/bin:/bin", "TERM=xterm"},
                        {"HOME=/root", "TERM=xterm", "PATH=/usr/bin:/bin", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{
            "empty_entries_dropped", {"PATH=:/usr/bin::/bin:"}, {"PATH=/usr/bin:/bin", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"relative_entries_dropped",
                        {"PATH=.:bin:/usr/local/bin:./x:/usr/bin"},
                        {"PATH=/usr/local/bin:/usr/bin", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"no_absolute_entry", {"PATH=.:"}, {"PATH=<default>", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"path_unset", {"HOME=/"}, {"HOME=/", "PATH=<default>", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"empty_environment", {}, {"PATH=<default>", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"lc_all_gives_the_character_set",
                        {"LC_ALL=vi_VN.UTF-8", "LC_CTYPE=C", "PATH=/bin"},
                        {"PATH=/bin", "LC_CTYPE=vi_VN.UTF-8", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"lc_ctype_kept",
                        {"LANG=ja_JP.UTF-8", "LC_CTYPE=C.UTF-8", "PATH=/bin"},
                        {"LANG=ja_JP.UTF-8", "PATH=/bin", "LC_CTYPE=C.UTF-8", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"lang_gives_the_character_set",
                        {"LANG=ja_JP.UTF-8", "LC_ALL=", "PATH=/bin"},
                        {"LANG=ja_JP.UTF-8", "PATH=/bin", "LC_CTYPE=ja_JP.UTF-8", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"host_time_and_numbers_replaced",
                        {"LC_TIME=vi_VN.UTF-8", "LC_NUMERIC=de_DE.UTF-8", "PATH=/bin"},
                        {"PATH=/bin", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{
            "ps_personality_and_format_left_out",
            {"PS_PERSONALITY=bsd", "HOME=/", "CMD_ENV=old", "PS_FORMAT=pid,args", "I_WANT_A_BROKEN_PS=", "PATH=/bin"},
            {"HOME=/", "PATH=/bin", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"names_matched_whole",
                        {"PATHS=x", "LC_ALLX=y", "PATH", "PATH=/bin", "PS_FORMATS=z", "CMD_ENV", "XCMD_ENV=w"},
                        {"PATHS=x", "LC_ALLX=y", "PATH", "PS_FORMATS=z", "CMD_ENV", "XCMD_ENV=w", "PATH=/bin",
                         "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"first_path_wins", {"PATH=/a", "PATH=/b"}, {"PATH=/a", "LC_TIME=C", "LC_NUMERIC=C"}}),
    [](const testing::TestParamInfo<EnvironmentCase>& info) { return std::string(info.param.name); });

TEST(ListingEnvironment, NullHostEnvironment) {
    char** none = nullptr;
    const kv::ListingEnvironment environment(&none);
    ASSERT_NE(environment.get(), nullptr);
    EXPECT_EQ(std::string(environment.get()[0]), default_path());
}

}  // namespace
