// %MEM values the tests list, and what the library's sum makes of them.
#ifndef KV_TESTS_MEMORY_LISTINGS_H
#define KV_TESTS_MEMORY_LISTINGS_H

#include <string>

namespace kvtest {

// " 0.1" on each of a thousand lines, without a header.
inline std::string thousand_tenths() {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += " 0.1\n";
    }
    return text;
}

// Their sum in single precision, in order: 99.999046, where a sum in double
// precision rounded to float gives 100.0, so the fixture tells the two apart.
inline constexpr float kThousandTenthsInFloat = 0x1.8fff06p+6F;

}  // namespace kvtest

#endif
