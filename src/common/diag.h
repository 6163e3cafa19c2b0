#ifndef KV_COMMON_DIAG_H
#define KV_COMMON_DIAG_H

namespace kv {

// Writes text and a newline to standard output. stdio's buffered standard
// output is flushed first, so the host's own pending output keeps its place,
// unless descriptor 1 is closed, not open for writing or non-blocking: a
// flush that cannot complete would cost the host its buffered text, which
// then stays in its buffer for its own next flush (and may follow the line);
// the line itself goes out with write(2), in one piece, resumed after a
// signal or a partial write (stdio drops a buffered line when a write fails
// with EINTR). Lines printed by concurrent threads never interleave. A
// standard output that cannot be written (closed, or a pipe nobody reads)
// makes the line fail quietly: SIGPIPE is never raised in the host, and the
// thread's signal mask, its pending signals and errno are left as they were.
void diag(const char* text) noexcept;

}  // namespace kv

#endif
