// The GoogleTest side of pid_namespace.h: a report run in a PID namespace of
// the test's own, which must find no fault.
#ifndef KV_TESTS_IN_PID_NAMESPACE_H
#define KV_TESTS_IN_PID_NAMESPACE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pid_namespace.h"

namespace kvtest {

// Runs report as pid 1 of the namespace: it returns the faults it found, a
// line each, "" for none. Skips the test, with the reason, where no such
// namespace can be made.
inline void expect_no_faults_in_pid_namespace(const std::function<std::string()>& report) {
    const NamespaceRun run = run_in_pid_namespace(report);
    if (!run.skip.empty()) {
        GTEST_SKIP() << run.skip;
    }
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(run.text, "");
}

}  // namespace kvtest

#endif
