// get_sysMemoryUtilization with what it printed, for the end-to-end tests.
#ifndef KV_TESTS_MEMORY_TOTAL_H
#define KV_TESTS_MEMORY_TOTAL_H

#include <gtest/gtest.h>

#include <string>

#include "kestro_vantel.h"

namespace kvtest {

struct MemoryTotal {
    float value;
    std::string printed;  // standard output during the call
};

inline MemoryTotal memory_total() {
    testing::internal::CaptureStdout();
    const float value = get_sysMemoryUtilization();
    return {value, testing::internal::GetCapturedStdout()};
}

}  // namespace kvtest

#endif
