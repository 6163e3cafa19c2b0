// Read streams over files whose reads resume after a signal.
//
// A host may run signal handlers installed without SA_RESTART (timers, a
// SIGCHLD reaper). stdio then sees read() fail with EINTR: fgets hands back
// the part of the line read so far, and getc reports end of input. The
// library's streams (these, and the listing's) read through a function that
// retries instead, so an interrupted read is never taken for the end of the
// input or cuts a line in two.
#ifndef KV_COMMON_FILE_STREAM_H
#define KV_COMMON_FILE_STREAM_H

#include <sys/types.h>

#include <cstddef>

#include "common/handles.h"

namespace kv {

// read(2) of fd, resumed after EINTR.
ssize_t read_resuming(int fd, char* buf, std::size_t size) noexcept;

// Opens path for reading, close-on-exec, resuming after EINTR; an invalid
// handle when it does not open.
UniqueFd open_file(const char* path) noexcept;

// Opens path as open_file does, as a stream whose reads resume after a
// signal.
UniqueFile open_for_reading(const char* path) noexcept;

}  // namespace kv

#endif
