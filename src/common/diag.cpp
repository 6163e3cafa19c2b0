#include "common/diag.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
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
// alone, as it is not the write's.
class SigpipeHeld {
public:
    SigpipeHeld() noexcept
        : pipe_only_(sigpipe_only()),
          was_pending_(sigpipe_pending()),
          blocked_(::sigprocmask(SIG_BLOCK, &pipe_only_, &saved_mask_) == 0) {}  // NOLINT(concurrency-mt-unsafe)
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
        (void)::sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);  // NOLINT(concurrency-mt-unsafe): per thread on glibc
    }

private:
    sigset_t pipe_only_;
    sigset_t saved_mask_{};
    bool was_pending_;
    bool blocked_;
};

}  // namespace

void diag(const char* text) noexcept {
    const int saved_errno = errno;
    {
        const SigpipeHeld held;
        // Nothing useful can be done when standard output fails.
        (void)std::puts(text);
        (void)std::fflush(stdout);
    }
    errno = saved_errno;
}

}  // namespace kv
