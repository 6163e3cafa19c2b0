/*
 * Checks the environment made for the listing from four host settings. PATH is expected to keep
 * its absolute entries or fall back to the system's default, LC_CTYPE to carry the host's
 * character set if it names one, and LC_TIME and LC_NUMERIC to be C. The table compares complete
 * lists, and the last test checks how the settings are read from the process.
 */
#include "common/listing_environment.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> made_from(const kv::HostSettings& host) {
    const kv::ListingEnvironment environment(host);
    std::vector<std::string> entries;
    // The array ends with a null pointer. A null array gives an empty list, so a case fails in the
    // comparison and not by a crash here.
    for (char* const* e = environment.get(); e != nullptr && *e != nullptr; ++e) {
        // Copied into a string because the environment object is gone once the function returns.
        entries.emplace_back(*e);
    }
    return entries;
}

std::string default_path() {
    // Called with no buffer, confstr returns the size it needs, the final NUL included: 14 for a
    // path of 13 characters. The second call fills a string of that size.
    std::string path(::confstr(_CS_PATH, nullptr, 0), '\0');
    ::confstr(_CS_PATH, path.data(), path.size());
    // Drops that NUL, which std::string would otherwise keep as a character and which would make
    // the comparison fail.
    path.pop_back();
    return "PATH=" + path;
}

struct EnvironmentCase {
    const char* name;
    // Null and "" are separate inputs, for a variable that is unset and one that is empty. Either
    // is passed over when the character set is chosen, in the order LC_ALL, LC_CTYPE, LANG: with
    // the first two empty and LANG ja_JP.UTF-8, the entry made is LC_CTYPE=ja_JP.UTF-8.
    kv::HostSettings host;
    std::vector<std::string> made;  // "PATH=<default>" stands for confstr's path
};

class ListingEnvironmentOf : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(ListingEnvironmentOf, HostSettings) {
    // A copy, since the parameter is const and the marker has to be replaced. The default path
    // differs between systems, so it is looked up when the test runs.
    std::vector<std::string> want = GetParam().made;
    for (std::string& entry : want) {
        if (entry == "PATH=<default>") {
            entry = default_path();
        }
    }
    // Order counts as well as content: PATH first, then LC_CTYPE when there is one, then LC_TIME
    // and LC_NUMERIC. An extra variable let through from the host fails too.
    EXPECT_EQ(made_from(GetParam().host), want);
}

// Fields: PATH, LC_ALL, LC_CTYPE, LANG, as getenv gives them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingEnvironmentOf,
    testing::Values(
        EnvironmentCase{"absolute_path", {"/usr/bin:/bin"}, {"PATH=/usr/bin:/bin", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{
            "empty_entries_dropped", {":/usr/bin::/bin:"}, {"PATH=/usr/bin:/bin", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"relative_entries_dropped",
                        {".:bin:/usr/local/bin:./x:/usr/bin"},
                        {"PATH=/usr/local/bin:/usr/bin", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"relative_first_then_long_absolute",
                        {"a:/a/very/long/entry:b:/c"},
                        {"PATH=/a/very/long/entry:/c", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"no_absolute_entry", {".:"}, {"PATH=<default>", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"separators_only", {":::"}, {"PATH=<default>", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"empty_path", {""}, {"PATH=<default>", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"path_unset", {}, {"PATH=<default>", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"lc_all_gives_the_character_set",
                        {"/bin", "vi_VN.UTF-8", "C", nullptr},
                        {"PATH=/bin", "LC_CTYPE=vi_VN.UTF-8", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"lc_ctype_before_lang",
                        {"/bin", nullptr, "C.UTF-8", "ja_JP.UTF-8"},
                        {"PATH=/bin", "LC_CTYPE=C.UTF-8", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"lang_when_the_others_are_empty",
                        {"/bin", "", "", "ja_JP.UTF-8"},
                        {"PATH=/bin", "LC_CTYPE=ja_JP.UTF-8", "LC_TIME=C", "LC_NUMERIC=C"}},
        EnvironmentCase{"all_empty_gives_none", {"/bin", "", "", ""}, {"PATH=/bin", "LC_TIME=C", "LC_NUMERIC=C"}}),
    [](const testing::TestParamInfo<EnvironmentCase>& info) { return std::string(info.param.name); });

// What getenv gives here is what the listing's environment is made from.
TEST(ListingEnvironment, HostSettingsReadThroughGetenv) {
    // The last argument 1 overwrites a value already there, so the result does not depend on the
    // environment the test was started with.
    ASSERT_EQ(::setenv("PATH", "rel:/kv/bin", 1), 0);
    ASSERT_EQ(::setenv("LC_ALL", "", 1), 0);
    ASSERT_EQ(::setenv("LC_CTYPE", "kv_KV.UTF-8", 1), 0);
    // Read after all three are set, because a later setenv may invalidate a pointer that getenv
    // returned.
    const kv::HostSettings host = kv::host_settings();
    // The relative entry is still there and the empty LC_ALL is "", not null: reading the settings
    // filters nothing, and entries are dropped only when the environment is made.
    EXPECT_STREQ(host.path, "rel:/kv/bin");
    EXPECT_STREQ(host.lc_all, "");
    EXPECT_STREQ(host.lc_ctype, "kv_KV.UTF-8");
}

}  // namespace
