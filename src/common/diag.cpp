#include "common/diag.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kv {
namespace {

bool sigpipe_pending() noexcept {
    sigset_t pending;
    return ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE) == 1;
}

sigset_t sigpipe_only() noexcept {
    sigset_t set;
    (void)sigemptyset(&set);
    (void)sigaddset(&set, SIGPIPE);
    return set;
}

// Keeps a write to a standard output whose reader has gone from ending the
// host with SIGPIPE. SIGPIPE is blocked for the write; one it raised is taken
// back before the mask is restored. One that was already pending is left
// alone, as it is not the write's. sigprocmask, not pthread_sigmask: with
// glibc on Linux both change the calling thread's mask only, and
// pthread_sigmask is in libc itself only from glibc 2.32.
class SigpipeHeld {
public:
    SigpipeHeld() noexcept
        : pipe_only_(sigpipe_only()),
          was_pending_(sigpipe_pending()),
          // NOLINTNEXTLINE(concurrency-mt-unsafe): per-thread with glibc on Linux
          blocked_(::sigprocmask(SIG_BLOCK, &pipe_only_, &saved_mask_) == 0) {}
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;
    SigpipeHeld(SigpipeHeld&&) = delete;
    SigpipeHeld& operator=(SigpipeHeld&&) = delete;
    ~SigpipeHeld() {
        if (!blocked_) {
            return;
        }
        if (!was_pending_ && sigpipe_pending()) {
            const timespec no_wait{0, 0};
            while (::sigtimedwait(&pipe_only_, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        (void)::sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);  // NOLINT(concurrency-mt-unsafe): as above
    }

private:
    sigset_t pipe_only_;
    sigset_t saved_mask_{};
    bool was_pending_;
    bool blocked_;
};

// Whether a flush of stdio's standard output can complete: descriptor 1 is
// open for writing and blocks. On a closed or non-blocking descriptor a
// flush that fails makes stdio drop the host's buffered text and set the
// stream's error indicator, so the host would lose its own output to the
// library's line. fcntl through the raw system call: a 32-bit build with
// 64-bit file offsets binds fcntl to fcntl64, which glibc has only from 2.28.
bool stdout_flush_completes() noexcept {
    const long flags = ::syscall(SYS_fcntl, static_cast<long>(STDOUT_FILENO), static_cast<long>(F_GETFL));
    return flags >= 0 && (flags & O_NONBLOCK) == 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// Writes all of line, resuming after a signal and after a partial write.
void write_all(const char* line, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, line, size);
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

}  // namespace

void diag(const char* text) noexcept {
    const int saved_errno = errno;
    // The whole line goes out in one write: lines of concurrent calls never
    // interleave (a pipe takes up to PIPE_BUF bytes at once), and every
    // message fits.
    std::array<char, 128> line{};
    std::size_t size = std::strlen(text);
    if (size > line.size() - 1) {
        size = line.size() - 1;
    }
    std::memcpy(line.data(), text, size);
    *(line.data() + size++) = '\n';
    {
        const SigpipeHeld held;
        // What the host has buffered goes first, so its output keeps its
        // order; where that cannot be done, it stays in the host's buffer.
        if (stdout_flush_completes()) {
            (void)std::fflush(stdout);
        }
        write_all(line.data(), size);
    }
    errno = saved_errno;
}

}  // namespace kv
