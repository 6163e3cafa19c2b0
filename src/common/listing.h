// Runs a listing command through the shell and hands its output as a stream.
#ifndef KV_COMMON_LISTING_H
#define KV_COMMON_LISTING_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "common/handles.h"

namespace kv {

// The read end of a listing's pipe and the process that writes it.
//
// A host thread that forks without exec while a listing starts takes a copy
// of the pipe's write end with it, so the pipe sees no end of file until that
// copy closes, which may be hours later. A listing therefore also ends when
// its writer has exited and the pipe holds nothing more: when no data comes
// for a short while, the reader looks (without reaping) whether the writer
// has exited, and from then on reads only what is already there. Its reads
// resume after a signal, as a file stream's do (file_stream.h).
struct ListingSource {
    int fd = -1;
    pid_t writer = -1;  // set once the writer is started
    bool writer_exited = false;
};

// Starts "/bin/sh -c 'exec <command>'" with the command's standard output on
// a close-on-exec pipe; what the child is given and what a host sees of a
// listing are the public header's. Because the shell execs the command, the
// spawned process id is the command's own, so readers can recognise the
// listing process in its own output. The destructor closes the pipe first
// (a command still writing then gets SIGPIPE instead of blocking) and reaps
// the child.
//
// The listing owns its end as well as its start: its diagnostics are
// printed by start, finish and fail, always after it is closed and its child
// reaped, so a line that waits for a full standard output never keeps a
// finished child or its pipe. No caller that holds a listing prints. Each
// listing ends once: after a failed start, finish or fail, a further finish
// or fail prints nothing.
class Listing {
public:
    Listing() noexcept = default;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    // The stream's cookie is the address of source_: a moved listing would
    // leave its stream reading through the object it was moved from.
    Listing(Listing&&) = delete;
    Listing& operator=(Listing&&) = delete;
    ~Listing() { (void)close(); }

    // Starts command and consumes its column header. STATUS_OK leaves the
    // stream at the first row; otherwise the listing is closed, the lines
    // the header gives for a listing that did not start or ended before its
    // first newline are printed, and the result is ERR_NO_DATA. Called once.
    std::uint32_t start(const char* command) noexcept;

    [[nodiscard]] std::FILE* stream() const noexcept { return stream_.get(); }
    [[nodiscard]] pid_t pid() const noexcept { return source_.writer; }

    // For a caller that has read to the end: closes the listing, reaps its
    // child, and tells whether the listing was whole, that is the stream
    // reached its end without a read error, the command exited with status
    // 0 (or was reaped by the host first) and the caller found what it read
    // usable. When it was not, prints "Process information could not be
    // retrieved".
    bool finish(bool usable = true) noexcept;

    // Closes the listing and reaps its child, then prints line.
    void fail(const char* line) noexcept;

private:
    // Starts the command; false when it did not start.
    bool spawn(const char* command) noexcept;

    // Prints line and, when given, second, unless the listing has ended.
    void report(const char* line, const char* second = nullptr) noexcept;

    // Closes the stream and waits for the child, retrying on EINTR. True
    // when the command ended by exiting with status 0, or cannot be waited
    // for (ECHILD: the host ignores SIGCHLD or reaped it first, and nothing
    // says it failed). A command ended early by this close reports SIGPIPE,
    // so only a caller that has read the whole listing asks.
    bool close() noexcept;

    ListingSource source_;  // its writer is the child, until it is reaped
    UniqueFile stream_;
    bool ended_ = false;
};

}  // namespace kv

#endif
