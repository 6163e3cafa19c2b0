#include "common/diag.h"

#include <cstdio>

namespace kv {

void diag(const char* text) noexcept {
    // Nothing useful can be done when standard output fails.
    (void)std::puts(text);
    (void)std::fflush(stdout);
}

}  // namespace kv
