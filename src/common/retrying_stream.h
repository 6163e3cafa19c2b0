// Read streams whose reads resume after a signal.
//
// A host may run signal handlers installed without SA_RESTART (timers, a
// SIGCHLD reaper). stdio then sees read() fail with EINTR: getline hands back
// the part of the line read so far, and getc reports end of input. Streams
// made here read through a function that retries instead, so an interrupted
// read is never taken for the end of a listing or cut a line in two.
#ifndef KV_COMMON_RETRYING_STREAM_H
#define KV_COMMON_RETRYING_STREAM_H

#include <sys/types.h>

#include "common/handles.h"

namespace kv {

// Opens path for reading, close-on-exec, as a retrying stream.
UniqueFile open_for_reading(const char* path) noexcept;

// The read end of a listing's pipe and the process that writes it.
//
// A host thread that forks without exec while a listing starts takes a copy
// of the pipe's write end with it, so the pipe sees no end of file until that
// copy closes, which may be hours later. A listing therefore also ends when
// its writer has exited and the pipe holds nothing more: when no data comes
// for a short while, the reader looks (without reaping) whether the writer
// has exited, and from then on reads only what is already there.
struct ListingSource {
    int fd = -1;
    pid_t writer = -1;  // set once the writer is started
    bool writer_exited = false;
};

// A read stream over source->fd, which it owns from here on (closed with the
// stream, or at once when the stream cannot be made). source must outlive
// the stream.
UniqueFile listing_stream(UniqueFd fd, ListingSource* source) noexcept;

}  // namespace kv

#endif
