// get_sysMemoryUtilization through the shared object, with a stand-in ps
// first on PATH and against the system's own ps in a PID namespace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "expected_output.h"
#include "in_pid_namespace.h"
#include "kestro_vantel.h"
#include "listing_endings.h"
#include "memory_listings.h"
#include "memory_total.h"
#include "named_sleepers.h"
#include "process_resources.h"
#include "stand_in_ps.h"
#include "subprocess.h"

namespace {

using kvtest::kNoInfo;
// Every failing call in these tests is expected to give this value, so the real-ps check treats a
// sum equal to it as a failure.
constexpr float kFailure = kvtest::kMemoryFailure;

struct ListingCase {
    const char* name;
    std::string listing;
    float want;  // compared bit for bit
    std::string printed;
};

class ProcessMemory : public testing::TestWithParam<ListingCase> {};

TEST_P(ProcessMemory, SumsTheListing) {
    const ListingCase& c = GetParam();
    const kvtest::StandInPs ps(kvtest::StandInPs::listing(c.listing));
    const kvtest::MemoryTotal s = kvtest::memory_total();
    // Hexfloat shows the exact bits on failure, where decimal output could print two neighbouring
    // floats alike.
    EXPECT_EQ(s.value, c.want) << std::hexfloat << s.value;
    EXPECT_EQ(s.printed, c.printed);
    EXPECT_EQ(ps.arguments(), "-eo %mem\n");
    EXPECT_FALSE(kvtest::has_children());
}

// In junk_lines only 0.5 and 1.5 count, giving 2.0; the question marks, the blank line and the
// word add nothing. The last two cases pass the float maximum of about 3.4e38, one with a single
// value (1e39) and one only in the sum (3e38 + 3e38 = 6e38).
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessMemory,
    testing::Values(ListingCase{"three_values", "%MEM\n 0.5\n 1.0\n 2.5\n", 4.0F, ""},
                    ListingCase{"single_precision_sum", "%MEM\n" + kvtest::thousand_tenths(),
                                kvtest::kThousandTenthsInFloat, ""},
                    ListingCase{"junk_lines", "%MEM\n 0.5\n??\n\n 1.5\nlast\n", 2.0F, ""},
                    ListingCase{"value_beyond_float_range", "%MEM\n 0.5\n 1e39\n", kFailure, kNoInfo},
                    ListingCase{"sum_beyond_float_range", "%MEM\n 3e38\n 3e38\n", kFailure, kNoInfo}),
    [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

class MemoryEnding : public testing::TestWithParam<kvtest::MemoryEnding> {};

TEST_P(MemoryEnding, ExactResultAndOutput) {
    const kvtest::MemoryEnding& c = GetParam();
    const kvtest::ListingSource ps(c.script);
    kvtest::MemoryTotal total{};
    {
        // The host's SIGCHLD handling is held for the call alone; the scope ends before
        // has_children looks for leftovers.
        const kvtest::HostSigchld sigchld(c.sigchld_ignored);
        total = kvtest::memory_total();
    }
    EXPECT_EQ(total.value, c.want) << std::hexfloat << total.value;
    EXPECT_EQ(total.printed, c.printed);
    EXPECT_EQ(ps.arguments(), c.script ? "-eo %mem\n" : "");
    EXPECT_FALSE(kvtest::has_children());
}

INSTANTIATE_TEST_SUITE_P(Endings, MemoryEnding, testing::ValuesIn(kvtest::kMemoryEndings),
                         [](const testing::TestParamInfo<kvtest::MemoryEnding>& info) {
                             return std::string(info.param.name);
                         });

TEST(ProcessMemoryFailure, ListingCannotStart) {
    const kvtest::StandInPs ps(kvtest::StandInPs::listing("%MEM\n 1.0\n"));
    // The call runs in a child because it has to be left without descriptors, which would cripple
    // the test process itself. The empty argument record then shows that ps never ran.
    const kvtest::ChildRun child = kvtest::run_in_child([] { return get_sysMemoryUtilization() == kFailure; },
                                                        {.capture_output = true, .without_descriptors = true});
    EXPECT_TRUE(child.passed) << child.ending();
    EXPECT_EQ(child.printed, kvtest::kCouldNotCreate);
    EXPECT_EQ(ps.arguments(), "");
}

// In a PID namespace of its own (pid 1, three sleepers, the listings'
// own processes) no process of the rest of the machine can start or end
// between the two listings, and each costs the same on any machine.
std::string sum_report() {
    const int before = kvtest::open_descriptor_count();
    std::ostringstream report;
    {
        // The inner scope ends the sleepers before the check for leftover children, which would
        // otherwise count them.
        const kvtest::NamedSleepers sleepers(3);
        // The trailing = in %mem= drops the header, so the stream holds only numbers and the loop
        // ends at end of input.
        std::istringstream values(kvtest::shell_output("ps -eo %mem="));
        double independent = 0.0;
        double value = 0.0;
        while (values >> value) {
            independent += value;
        }
        // The tolerance is 5 plus a tenth of the independent sum: at 10.0 a difference of up to
        // 6.0 passes. The negated comparison with zero also rejects NaN, which an ordinary "less
        // than" test would let through.
        const kvtest::MemoryTotal s = kvtest::memory_total();
        // The listings' own processes differ; each holds a few percent at most.
        if (!s.printed.empty() || s.value == kFailure || !(s.value >= 0.0F) ||
            std::fabs(s.value - independent) > 5.0 + independent * 0.1) {
            report << "sum " << s.value << " printing '" << s.printed << "', independent sum " << independent << "\n";
        }
    }
    if (kvtest::open_descriptor_count() != before || kvtest::has_children()) {
        report << "a descriptor or a child left behind\n";
    }
    return report.str();
}

TEST(ProcessMemoryRealPs, CloseToAnIndependentSum) {
    kvtest::expect_no_faults_in_pid_namespace(sum_report);
}

}  // namespace
