// What the library prints and returns on failure, as the tests expect it.
#ifndef KV_TESTS_EXPECTED_OUTPUT_H
#define KV_TESTS_EXPECTED_OUTPUT_H

#include <string>

#include "kestro_vantel.h"

namespace kvtest {

// Diagnostic lines as they reach standard output.
inline const std::string kNoInfo = "Process information could not be retrieved\n";
inline const std::string kNoInfoEmpty = kNoInfo + "Empty file\n";
inline const std::string kCouldNotCreate = "Could not create file\n";
inline const std::string kMallocFailed = "malloc failed \n";

// get_sysMemoryUtilization's failure value: ERR_NO_DATA as a float.
inline constexpr float kMemoryFailure = static_cast<float>(ERR_NO_DATA);

}  // namespace kvtest

#endif
