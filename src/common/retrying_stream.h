// Read streams whose reads resume after a signal.
//
// A host may run signal handlers installed without SA_RESTART (timers, a
// SIGCHLD reaper). stdio then sees read() fail with EINTR: getline hands back
// the part of the line read so far, and getc reports end of input. Streams
// made here read through a function that retries instead, so an interrupted
// read is never taken for the end of a listing or cut a line in two.
#ifndef KV_COMMON_RETRYING_STREAM_H
#define KV_COMMON_RETRYING_STREAM_H

#include "common/handles.h"

namespace kv {

// A read stream over fd, which it owns from here on (closed with the stream,
// or at once when the stream cannot be made).
UniqueFile retrying_stream(UniqueFd fd) noexcept;

// Opens path for reading, close-on-exec, as a retrying stream.
UniqueFile open_for_reading(const char* path) noexcept;

}  // namespace kv

#endif
