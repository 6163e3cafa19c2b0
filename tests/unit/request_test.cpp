/*
 * Checks how index length, pid and mode are sorted into one kind of request before any table is
 * read. The table of cases fixes which argument wins when several are unusual.
 */
#include "tables/request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using kv::ProcessRequest;

struct RequestCase {
    const char* name;
    std::uint32_t index_len;
    std::uint32_t pid;
    std::int32_t mode;
    ProcessRequest want;
};

class ProcessRequestOf : public testing::TestWithParam<RequestCase> {};

TEST_P(ProcessRequestOf, Arguments) {
    const RequestCase& c = GetParam();
    EXPECT_EQ(kv::process_request(c.index_len, c.pid, c.mode), c.want);
}

// A length above 1 wins over everything, even a bad mode; after that a bad mode wins over the pid.
// Length 0 with a pid other than 0 is treated as length 1. Pid 0 is where the two lengths differ:
// length 0 gives kFirstRow for next and kNoInstance for exact, while length 1 gives kNext and
// kFirstRow.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessRequestOf,
    testing::Values(RequestCase{"len_2", 2, 7, MODE_EXACT, ProcessRequest::kNoInstance},
                    RequestCase{"len_max_bad_mode", 0xFFFFFFFFU, 0, 3, ProcessRequest::kNoInstance},
                    RequestCase{"len_0_pid_0_exact", 0, 0, MODE_EXACT, ProcessRequest::kNoInstance},
                    RequestCase{"len_0_pid_0_next", 0, 0, MODE_NEXT, ProcessRequest::kFirstRow},
                    RequestCase{"len_1_pid_0_exact", 1, 0, MODE_EXACT, ProcessRequest::kFirstRow},
                    RequestCase{"len_1_pid_0_next", 1, 0, MODE_NEXT, ProcessRequest::kNext},
                    RequestCase{"len_0_pid_5_exact_as_len_1", 0, 5, MODE_EXACT, ProcessRequest::kExact},
                    RequestCase{"len_0_pid_5_next_as_len_1", 0, 5, MODE_NEXT, ProcessRequest::kNext},
                    RequestCase{"len_1_all_bits_next", 1, 0xFFFFFFFFU, MODE_NEXT, ProcessRequest::kNext},
                    RequestCase{"mode_3", 1, 7, 3, ProcessRequest::kBadMode},
                    RequestCase{"mode_0_len_0_pid_0", 0, 0, 0, ProcessRequest::kBadMode},
                    RequestCase{"mode_minus_1_len_1_pid_0", 1, 0, -1, ProcessRequest::kBadMode}),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

}  // namespace
