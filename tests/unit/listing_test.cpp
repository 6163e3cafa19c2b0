// The listing's ends: each listing prints its diagnostic once, after it is
// closed, whichever end comes first and whatever follows it.
#include "common/listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "expected_output.h"
#include "kestro_vantel.h"
#include "process_resources.h"
#include "stand_in_ps.h"

namespace {

// Each case runs its ends in order on one listing, so a case with two ends shows that the second
// adds nothing to what the first printed.
struct EndCase {
    const char* name;
    std::string script;  // the stand-in's shell text
    // False for the empty listing: start then gives ERR_NO_DATA, and the ends still run on that
    // listing.
    bool started;        // start gives STATUS_OK
    std::vector<std::function<void(kv::Listing&)>> ends;
    std::string printed;
};

class ListingEnds : public testing::TestWithParam<EndCase> {};

TEST_P(ListingEnds, PrintOnce) {
    const EndCase& c = GetParam();
    const kvtest::StandInPs ps(c.script);
    testing::internal::CaptureStdout();
    {
        // The inner block destroys the listing before the output and the child processes are
        // checked, so whatever the destructor prints or leaves behind counts too.
        kv::Listing listing;
        EXPECT_EQ(listing.start("ps"), c.started ? STATUS_OK : ERR_NO_DATA);
        for (const auto& end : c.ends) {
            end(listing);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    // Ending a listing must also reap its ps, since a process nobody waited for would still be a
    // child here.
    EXPECT_FALSE(kvtest::has_children());
}

// Reads what is left; a listing that has ended has no stream.
void read_all(kv::Listing& listing) {
    // The null test comes first because fgetc needs a stream, and the ends also run after a failed
    // start.
    while (listing.stream() != nullptr && std::fgetc(listing.stream()) != EOF) {
    }
}

const auto kFinish = [](kv::Listing& listing) {
    read_all(listing);
    (void)listing.finish();
};
// The script that prints nothing under kFinish gives kNoInfo here, so the false argument alone
// brings the diagnostic.
const auto kFinishUnusable = [](kv::Listing& listing) {
    read_all(listing);
    (void)listing.finish(false);
};
const auto kFail = [](kv::Listing& listing) { listing.fail("own line"); };
const std::string kWhole = kvtest::StandInPs::listing("HEADER\nrow\n");
const std::string kExit3 = kvtest::StandInPs::listing_then("HEADER\nrow\n", kvtest::Ending::Exit3);

// In failed_exit_then_fail, finish has already printed kNoInfo for the exit status, so "own line"
// must not follow it. In fail_then_finish the order is reversed and only "own line" appears.
INSTANTIATE_TEST_SUITE_P(Cases, ListingEnds,
                         testing::Values(EndCase{"whole_then_destroyed", kWhole, true, {kFinish}, ""},
                                         EndCase{"unusable", kWhole, true, {kFinishUnusable}, kvtest::kNoInfo},
                                         EndCase{"failed_exit", kExit3, true, {kFinish}, kvtest::kNoInfo},
                                         EndCase{
                                             "failed_exit_then_fail", kExit3, true, {kFinish, kFail}, kvtest::kNoInfo},
                                         EndCase{"fail_then_finish", kWhole, true, {kFail, kFinish}, "own line\n"},
                                         EndCase{"fail_twice", kWhole, true, {kFail, kFail}, "own line\n"},
                                         EndCase{"empty_then_finish_and_fail",
                                                 kvtest::StandInPs::listing(""),
                                                 false,
                                                 {kFinish, kFail},
                                                 kvtest::kNoInfoEmpty}),
                         [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
