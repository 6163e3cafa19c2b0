#include "common/retrying_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace kv {
namespace {

// How long a listing may stay silent before the reader looks whether its
// writer has exited. Only a pipe whose write end is held elsewhere stays
// silent after its writer is gone; otherwise end of file comes first.
constexpr int kQuietMs = 20;

ssize_t read_fd(int fd, char* buf, std::size_t size) noexcept {
    ssize_t n = 0;
    do {
        n = ::read(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// The descriptor travels in the cookie pointer itself, so a file stream
// needs no allocation beyond stdio's own.
int fd_of(void* cookie) noexcept {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
}

ssize_t read_file(void* cookie, char* buf, std::size_t size) noexcept {
    return read_fd(fd_of(cookie), buf, size);
}

// Not retried on EINTR: on Linux the descriptor is released either way.
int close_file(void* cookie) noexcept {
    return ::close(fd_of(cookie));
}

// True when the writer has exited (left unreaped for the listing's close) or
// is already gone: a host reaper that took it leaves ECHILD.
bool has_exited(pid_t writer) noexcept {
    siginfo_t info{};
    int rc = 0;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(writer), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 ? errno == ECHILD : info.si_pid == writer;
}

ssize_t read_listing(void* cookie, char* buf, std::size_t size) noexcept {
    auto& source = *static_cast<ListingSource*>(cookie);
    for (;;) {
        pollfd ready{source.fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, source.writer_exited ? 0 : kQuietMs);
        if (n > 0) {
            return read_fd(source.fd, buf, size);  // data, end of file or an error
        }
        if (n < 0 && errno != EINTR) {
            return -1;
        }
        if (source.writer_exited) {
            return 0;  // drained after the writer's exit
        }
        source.writer_exited = source.writer > 0 && has_exited(source.writer);
    }
}

int close_listing(void* cookie) noexcept {
    return ::close(static_cast<ListingSource*>(cookie)->fd);
}

}  // namespace

UniqueFile open_for_reading(const char* path) noexcept {
    int raw = -1;
    do {
        raw = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    UniqueFd fd(raw);
    if (!fd.valid()) {
        return {};
    }
    const cookie_io_functions_t io{read_file, nullptr, nullptr, close_file};
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the cookie is the descriptor
    std::FILE* stream = ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd.get())), "r", io);
    if (stream != nullptr) {
        fd.release();
    }
    return UniqueFile(stream);
}

UniqueFile listing_stream(UniqueFd fd, ListingSource* source) noexcept {
    if (!fd.valid()) {
        return {};
    }
    source->fd = fd.get();
    const cookie_io_functions_t io{read_listing, nullptr, nullptr, close_listing};
    std::FILE* stream = ::fopencookie(source, "r", io);
    if (stream != nullptr) {
        fd.release();
    }
    return UniqueFile(stream);
}

}  // namespace kv
