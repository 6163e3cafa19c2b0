// Helpers shared by the fuzzers: the fuzzer's bytes as lines or as a stream.
#ifndef KV_FUZZ_FUZZ_INPUT_H
#define KV_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/handles.h"

namespace kvfuzz {

// A fuzzer's own check failed: abort so libFuzzer records the input.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

// A read stream over a private copy of the bytes. fmemopen refuses an empty
// buffer, so an empty input is read from /dev/null instead.
class InputStream {
public:
    InputStream(const std::uint8_t* data, std::size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {
        file_.reset(size == 0 ? std::fopen("/dev/null", "re") : ::fmemopen(bytes_.data(), bytes_.size(), "r"));
        check(static_cast<bool>(file_), "the input stream opens");
    }
    [[nodiscard]] std::FILE* get() const noexcept { return file_.get(); }

private:
    std::string bytes_;
    kv::UniqueFile file_;
};

}  // namespace kvfuzz

#endif
