// %MEM values the tests list, and what the library's sum makes of them.
#ifndef KV_TESTS_MEMORY_LISTINGS_H
#define KV_TESTS_MEMORY_LISTINGS_H

#include <cstdlib>
#include <string>

#include "test_files.h"

namespace kvtest {

// " 0.1" on each of a thousand lines, without a header.
inline std::string thousand_tenths() {
    return file::thousand_tenths;
}

// Their sum in single precision, in order: 99.999046, where a sum in double
// precision rounded to float gives 100.0, so the fixture tells the two apart.
inline const float kThousandTenthsInFloat = std::strtof(file::thousand_tenths_sum, nullptr);

}  // namespace kvtest

#endif
