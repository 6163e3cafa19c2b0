#ifndef KV_COMMON_DIAG_H
#define KV_COMMON_DIAG_H

namespace kv {

// Writes text and a newline to standard output as one stdio call, so lines
// printed by concurrent threads never interleave, then flushes the stream so
// the line reaches a log even when stdout is fully buffered. A standard
// output that cannot be written (closed, or a pipe nobody reads) makes the
// line fail quietly: SIGPIPE is never raised in the host, and the thread's
// signal mask, its pending signals and errno are left as they were.
void diag(const char* text) noexcept;

}  // namespace kv

#endif
