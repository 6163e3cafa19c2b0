#include "common/retrying_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace kv {
namespace {

// The descriptor travels in the cookie pointer itself, so the stream needs
// no allocation beyond stdio's own.
int fd_of(void* cookie) noexcept {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
}

ssize_t read_retrying(void* cookie, char* buf, std::size_t size) noexcept {
    ssize_t n = 0;
    do {
        n = ::read(fd_of(cookie), buf, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Not retried on EINTR: on Linux the descriptor is released either way.
int close_fd(void* cookie) noexcept {
    return ::close(fd_of(cookie));
}

}  // namespace

UniqueFile retrying_stream(UniqueFd fd) noexcept {
    if (!fd.valid()) {
        return {};
    }
    const cookie_io_functions_t io{read_retrying, nullptr, nullptr, close_fd};
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the cookie is the descriptor
    std::FILE* stream = ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd.get())), "r", io);
    if (stream != nullptr) {
        fd.release();
    }
    return UniqueFile(stream);
}

UniqueFile open_for_reading(const char* path) noexcept {
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    } while (fd < 0 && errno == EINTR);
    return retrying_stream(UniqueFd(fd));
}

}  // namespace kv
