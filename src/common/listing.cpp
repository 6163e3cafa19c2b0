#include "common/listing.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <utility>

#include "common/data_sources.h"
#include "common/diag.h"
#include "common/file_stream.h"
#include "common/listing_environment.h"
#include "common/messages.h"
#include "common/text_scan.h"
#include "kestro_vantel.h"

namespace kv {
namespace {

// How long a listing may stay silent before the reader looks whether its
// writer has exited. Only a pipe whose write end is held elsewhere stays
// silent after its writer is gone; otherwise end of file comes first.
constexpr int kQuietMs = 20;

// True when the writer has exited or is already gone (ECHILD: the host
// ignores SIGCHLD, or its reaper took it). WNOWAIT leaves an exited writer
// unreaped: its exit status is the listing's close to read, and a ps that
// failed must still be reported as one.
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
            return read_resuming(source.fd, buf, size);  // data, end of file or an error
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

// A constant of its own, in RELRO: a local table of these pointers would be
// copied from an initializer image that some targets (32-bit PowerPC) keep
// in writable .data.
constexpr cookie_io_functions_t kListingIo = {read_listing, nullptr, nullptr, close_listing};

// A read stream over fd, which it owns from here on (closed with the
// stream, or at once when the stream cannot be made); source must outlive
// the stream.
UniqueFile listing_stream(UniqueFd fd, ListingSource* source) noexcept {
    if (!fd.valid()) {
        return {};
    }
    source->fd = fd.get();
    std::FILE* stream = ::fopencookie(source, "r", kListingIo);
    if (stream != nullptr) {
        fd.release();
    }
    return UniqueFile(stream);
}

// Owns a posix_spawn attribute or file-actions object from init to destroy.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() noexcept : ok_(Init(&object_) == 0) {}
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    // POSIX has these objects initialised and destroyed in place and gives
    // no way to copy or move one (glibc's file actions own an allocation).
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

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// A close-on-exec pipe with both ends at descriptor 3 or above. A host that
// has closed its standard output would otherwise hand out 1 as the write
// end, and the child's dup2 of it onto 1 would be onto itself: before glibc
// 2.29 that leaves close-on-exec set, and the command starts without its
// standard output. Standard descriptors taken meanwhile are held until a
// pair above them is made, then released.
bool make_pipe(Pipe& pipe) noexcept {
    std::array<UniqueFd, 3> low;
    std::size_t held = 0;
    for (;;) {
        std::array<int, 2> fds{};
        if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
            return false;
        }
        Pipe made{UniqueFd(fds[0]), UniqueFd(fds[1])};
        if (fds[0] > STDERR_FILENO && fds[1] > STDERR_FILENO) {
            pipe = std::move(made);
            return true;
        }
        for (UniqueFd* end : {&made.read_end, &made.write_end}) {
            if (end->get() <= STDERR_FILENO) {
                if (held == low.size()) {
                    return false;
                }
                *(low.data() + held++) = std::move(*end);
            }
        }
    }
}

}  // namespace

bool Listing::spawn(const char* command) noexcept {
    std::array<char, 256> script{};
    const int n = std::snprintf(script.data(), script.size(), "exec %s", command);
    if (n < 0 || static_cast<std::size_t>(n) >= script.size()) {
        return false;
    }
    const ListingEnvironment environment(host_settings());
    Pipe pipe;
    if (environment.get() == nullptr || !make_pipe(pipe)) {
        return false;
    }
    UniqueFile stream = listing_stream(std::move(pipe.read_end), &source_);
    if (!stream) {
        return false;
    }

    SpawnActions actions;
    SpawnAttr attr;
    // dup2 onto standard output clears close-on-exec on the copy only. The
    // host's standard input is not the listing's: a command that read it
    // would take the host's input and wait on whatever feeds it.
    if (!actions.ok() || posix_spawn_file_actions_adddup2(actions.get(), pipe.write_end.get(), STDOUT_FILENO) != 0 ||
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, path::kNoInput, O_RDONLY, 0) != 0 ||
        !reset_child_signals(attr)) {
        return false;
    }
    char arg0[] = "sh";
    char arg1[] = "-c";
    std::array<char*, 4> argv = {arg0, arg1, script.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path::kShell, actions.get(), attr.get(), argv.data(), environment.get()) != 0) {
        return false;
    }
    source_.writer = pid;
    stream_ = std::move(stream);
    return true;
}

std::uint32_t Listing::start(const char* command) noexcept {
    if (!spawn(command)) {
        report(msg::kCouldNotCreateFile);
        return ERR_NO_DATA;
    }
    if (skip_header_line(stream_.get()) != STATUS_OK) {
        (void)close();
        report(msg::kNoProcessInfo, msg::kEmptyFile);
        return ERR_NO_DATA;
    }
    return STATUS_OK;
}

bool Listing::finish(bool usable) noexcept {
    const bool read_whole = stream_ && std::feof(stream_.get()) != 0 && std::ferror(stream_.get()) == 0;
    const bool whole = close() && read_whole && usable;
    if (!whole) {
        report(msg::kNoProcessInfo);
    }
    return whole;
}

void Listing::fail(const char* line) noexcept {
    (void)close();
    report(line);
}

void Listing::report(const char* line, const char* second) noexcept {
    if (ended_) {
        return;
    }
    ended_ = true;
    diag(line);
    if (second != nullptr) {
        diag(second);
    }
}

bool Listing::close() noexcept {
    stream_.reset();
    if (source_.writer <= 0) {
        return false;
    }
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(source_.writer, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    source_.writer = -1;
    if (reaped < 0) {
        return errno == ECHILD;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kv
