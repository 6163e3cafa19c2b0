// Runs a listing command through the shell and hands its output as a stream.
#ifndef KV_COMMON_LISTING_H
#define KV_COMMON_LISTING_H

#include <sys/types.h>

#include <cstdio>

#include "common/handles.h"

namespace kv {

// Starts "/bin/sh -c 'exec <command>'" with the command's standard output on
// a close-on-exec pipe. Because the shell execs the command, the spawned
// process id is the command's own, so readers can recognise the listing
// process in its own output. Its output is read through a retrying stream,
// so a host's signal handlers cannot cut it short. The destructor closes the
// pipe first (a command still writing then gets SIGPIPE instead of blocking)
// and reaps the child.
class Listing {
public:
    explicit Listing(const char* command) noexcept;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    Listing(Listing&&) = delete;
    Listing& operator=(Listing&&) = delete;
    ~Listing() { (void)close(); }

    // False when the pipe, the stream or the process could not be made.
    [[nodiscard]] bool started() const noexcept { return pid_ > 0; }
    [[nodiscard]] std::FILE* stream() const noexcept { return stream_.get(); }
    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

    // Closes the stream and waits for the child, retrying on EINTR. True
    // when the command ended by exiting with status 0. A child that cannot
    // be waited for (ECHILD: the host ignores SIGCHLD, or its own reaper
    // took the child first) counts as a clean end, since nothing says
    // otherwise. A command ended early by this close reports SIGPIPE, so
    // only a caller that has read the whole listing asks.
    bool close() noexcept;

private:
    UniqueFile stream_;
    pid_t pid_ = -1;
};

}  // namespace kv

#endif
