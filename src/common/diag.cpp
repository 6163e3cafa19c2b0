#include "common/diag.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>

namespace kv {
namespace {

bool is_pending(int signal) noexcept {
    sigset_t pending;
    return ::sigpending(&pending) == 0 && ::sigismember(&pending, signal) == 1;
}

// Takes back signal when it became pending after was_pending was read.
void take_back(int signal, bool was_pending) noexcept {
    if (was_pending || !is_pending(signal)) {
        return;
    }
    sigset_t only;
    (void)sigemptyset(&only);
    (void)sigaddset(&only, signal);
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
}

// Keeps a write to standard output from ending the host: SIGPIPE (its
// reader has gone) and SIGXFSZ (a file at the host's RLIMIT_FSIZE) are
// blocked for the write; one it raised is taken back before the mask is
// restored, and one already pending is left alone, as it is not the
// write's. sigprocmask, not pthread_sigmask: with glibc on Linux both change
// the calling thread's mask only, and pthread_sigmask is in libc itself
// only from glibc 2.32.
class OutputSignalsHeld {
public:
    OutputSignalsHeld() noexcept
        : pipe_pending_(is_pending(SIGPIPE)), size_pending_(is_pending(SIGXFSZ)), blocked_(block(&saved_mask_)) {}
    OutputSignalsHeld(const OutputSignalsHeld&) = delete;
    OutputSignalsHeld& operator=(const OutputSignalsHeld&) = delete;
    // The mask is the calling thread's and is restored as this scope ends:
    // a moved guard could restore it on another thread or twice.
    OutputSignalsHeld(OutputSignalsHeld&&) = delete;
    OutputSignalsHeld& operator=(OutputSignalsHeld&&) = delete;
    ~OutputSignalsHeld() {
        if (!blocked_) {
            return;
        }
        take_back(SIGPIPE, pipe_pending_);
        take_back(SIGXFSZ, size_pending_);
        (void)::sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);  // NOLINT(concurrency-mt-unsafe): as below
    }

private:
    static bool block(sigset_t* saved) noexcept {
        sigset_t held;
        return sigemptyset(&held) == 0 && sigaddset(&held, SIGPIPE) == 0 && sigaddset(&held, SIGXFSZ) == 0 &&
               // NOLINTNEXTLINE(concurrency-mt-unsafe): per-thread with glibc on Linux
               ::sigprocmask(SIG_BLOCK, &held, saved) == 0;
    }

    sigset_t saved_mask_{};
    bool pipe_pending_;
    bool size_pending_;
    bool blocked_;
};

// Writes all of line to fd, resuming after a signal and after a partial
// write.
void write_all(int fd, const char* line, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, line, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // nothing useful can be done when standard output fails
        }
        line += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Whether stdio can take line behind the host's buffered text without
// writing: out holds text, is byte-oriented and fully buffered (a line-
// buffered stream writes at the newline), and its put area has room for all
// of it. The room is glibc's own measure, the end of the put area less its
// position (a buffer's size less what is pending can be more: the put area
// need not start at the buffer's start). The caller holds out's lock.
bool joins_host_buffer(std::FILE* out, std::size_t size) noexcept {
    return __fpending(out) > 0 && std::fwide(out, 0) <= 0 && __flbf(out) == 0 &&
           out->_IO_write_end - out->_IO_write_ptr >= static_cast<std::ptrdiff_t>(size);
}

// Puts line behind the host's buffered text when it fits there. Returns the
// descriptor to write it to at once, or -1 when it joined the buffer or the
// stream has none. A stream the host closed has none: glibc's fclose keeps
// the storage of the stdout it made (it is static) and leaves its fileno -1.
// stdout is read once, so a host assigning it meanwhile cannot have one
// stream's lock released on another. Another thread holding the lock may be
// blocked on a full output: the line then does not wait for it, and the
// descriptor is read without the lock (only a close or reopen changes it,
// which the host orders against its own users of the stream).
int add_to_host_buffer(const char* line, std::size_t size) noexcept {
    std::FILE* const out = stdout;
    if (::ftrylockfile(out) != 0) {
        return ::fileno(out);
    }
    const int fd = ::fileno(out);
    const bool joins = fd >= 0 && joins_host_buffer(out, size);
    if (joins) {
        (void)std::fwrite(line, 1, size, out);  // copied into the buffer: there is room
    }
    ::funlockfile(out);
    return joins ? -1 : fd;
}

}  // namespace

void diag(const char* text) noexcept {
    const int saved_errno = errno;
    // The whole line goes out in one piece: lines of concurrent calls never
    // interleave (a pipe takes up to PIPE_BUF bytes at once), and every
    // message fits.
    std::array<char, 128> line{};
    std::size_t size = std::strlen(text);
    if (size > line.size() - 1) {
        size = line.size() - 1;
    }
    std::memcpy(line.data(), text, size);
    *(line.data() + size++) = '\n';
    const int fd = add_to_host_buffer(line.data(), size);
    if (fd >= 0) {
        const OutputSignalsHeld held;
        write_all(fd, line.data(), size);
    }
    errno = saved_errno;
}

}  // namespace kv
