// What every exported call holds for its whole duration.
#ifndef KV_COMMON_CALL_GUARD_H
#define KV_COMMON_CALL_GUARD_H

#include <pthread.h>

namespace kv {

// Defers cancellation of the calling thread until the call has returned.
// The library is built without exceptions, so a cancellation acted on inside
// a call would unwind past its handles without closing the pipe or reaping
// the child. A pending cancellation takes effect at the caller's next
// cancellation point; the thread's cancel state is restored as it was, and
// only when it could be read: should disabling fail, nothing is restored.
class NoCancel {
public:
    NoCancel() noexcept : saved_(::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_state_) == 0) {}
    NoCancel(const NoCancel&) = delete;
    NoCancel& operator=(const NoCancel&) = delete;
    // The cancel state is the calling thread's, restored as the call
    // returns: a moved guard could restore it on another thread or twice.
    NoCancel(NoCancel&&) = delete;
    NoCancel& operator=(NoCancel&&) = delete;
    ~NoCancel() {
        if (saved_) {
            (void)::pthread_setcancelstate(old_state_, nullptr);
        }
    }

private:
    int old_state_ = PTHREAD_CANCEL_ENABLE;
    bool saved_;
};

}  // namespace kv

#endif
