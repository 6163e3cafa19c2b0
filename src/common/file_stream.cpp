#include "common/file_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace kv {
namespace {

// The descriptor travels in the cookie pointer itself, so a file stream
// needs no allocation beyond stdio's own.
int fd_of(void* cookie) noexcept {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
}

ssize_t read_file(void* cookie, char* buf, std::size_t size) noexcept {
    return read_resuming(fd_of(cookie), buf, size);
}

// Not retried on EINTR: on Linux the descriptor is released either way.
int close_file(void* cookie) noexcept {
    return ::close(fd_of(cookie));
}

// A constant of its own, in RELRO (as the listing's, listing.cpp).
constexpr cookie_io_functions_t kFileIo = {read_file, nullptr, nullptr, close_file};

}  // namespace

ssize_t read_resuming(int fd, char* buf, std::size_t size) noexcept {
    ssize_t n = 0;
    do {
        n = ::read(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

UniqueFile open_for_reading(const char* path) noexcept {
    UniqueFd fd = open_file(path);
    if (!fd.valid()) {
        return {};
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the cookie is the descriptor
    std::FILE* stream = ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd.get())), "r", kFileIo);
    if (stream != nullptr) {
        fd.release();
    }
    return UniqueFile(stream);
}

}  // namespace kv
