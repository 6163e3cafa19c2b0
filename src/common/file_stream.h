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

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

#include "common/handles.h"

namespace kv {

// read(2) of fd, resumed after EINTR.
ssize_t read_resuming(int fd, char* buf, std::size_t size) noexcept;

// Opens path for reading, close-on-exec, resuming after EINTR; an invalid
// handle when it does not open. Inline: on the card each call of a function
// of its own costs more bytes than the loop.
inline UniqueFd open_file(const char* path) noexcept {
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

// Opens path as open_file does, as a stream whose reads resume after a
// signal.
UniqueFile open_for_reading(const char* path) noexcept;

}  // namespace kv

#endif
