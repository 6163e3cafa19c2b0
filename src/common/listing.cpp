#include "common/listing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <utility>

#include "common/messages.h"
#include "common/retrying_stream.h"

namespace kv {
namespace {

// Owns a posix_spawn attribute or file-actions object from init to destroy.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() noexcept : ok_(Init(&object_) == 0) {}
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    SpawnObject(SpawnObject&&) = delete;
    SpawnObject& operator=(SpawnObject&&) = delete;
    ~SpawnObject() {
        if (ok_) {
            (void)Destroy(&object_);
        }
    }
    [[nodiscard]] bool ok() const noexcept { return ok_; }
    T* get() noexcept { return &object_; }

private:
    T object_{};
    bool ok_;
};

using SpawnActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// A host that ignores SIGPIPE, or a thread that blocks it, would pass that on
// through exec. The command gets the default action and an empty signal mask
// back, so that closing the pipe early ends it instead of leaving it writing
// into EPIPE until it is done.
bool reset_child_signals(SpawnAttr& attr) noexcept {
    sigset_t defaults;
    sigset_t no_mask;
    return attr.ok() && sigemptyset(&defaults) == 0 && sigaddset(&defaults, SIGPIPE) == 0 &&
           sigemptyset(&no_mask) == 0 && posix_spawnattr_setsigdefault(attr.get(), &defaults) == 0 &&
           posix_spawnattr_setsigmask(attr.get(), &no_mask) == 0 &&
           posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
}

}  // namespace

Listing::Listing(const char* command) noexcept {
    std::array<char, 256> script{};
    const int n = std::snprintf(script.data(), script.size(), "exec %s", command);
    if (n < 0 || static_cast<std::size_t>(n) >= script.size()) {
        return;
    }
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        return;
    }
    const UniqueFd write_end(fds[1]);
    UniqueFile stream = retrying_stream(UniqueFd(fds[0]));
    if (!stream) {
        return;
    }

    SpawnActions actions;
    SpawnAttr attr;
    // dup2 onto standard output clears close-on-exec on the copy only.
    if (!actions.ok() || posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO) != 0 ||
        !reset_child_signals(attr)) {
        return;
    }
    char arg0[] = "sh";
    char arg1[] = "-c";
    std::array<char*, 4> argv = {arg0, arg1, script.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path::kShell, actions.get(), attr.get(), argv.data(), environ) != 0) {
        return;
    }
    stream_ = std::move(stream);
    pid_ = pid;
}

bool Listing::close() noexcept {
    stream_.reset();
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    pid_ = -1;
    if (reaped < 0) {
        return errno == ECHILD;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kv
