#include "common/diag.h"

#include <cstdio>

namespace kv {

void diag(const char* text) noexcept {
    std::puts(text);
    std::fflush(stdout);
}

}  // namespace kv
