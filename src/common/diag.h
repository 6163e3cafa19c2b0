#ifndef KV_COMMON_DIAG_H
#define KV_COMMON_DIAG_H

namespace kv {

// Writes text and a newline to standard output without costing the host
// anything: stdio never writes on the library's behalf, so no flush can fail
// and drop the host's buffered text or set its stream's error indicator.
// When the host has text in stdout's buffer, the stream is fully buffered
// and the line fits in the room left, the line joins the buffer behind that
// text and goes out with the host's own next flush. Otherwise (nothing
// buffered, a line-buffered or unbuffered stream, no room, a wide stream, or
// stdout's lock held by another thread) the line goes out at once with one
// write(2), resumed after a signal or a partial write, ahead of whatever the
// host still holds in its buffer. SIGPIPE and SIGXFSZ are held for the write
// and any it raised taken back, so a reader gone or a file at its size limit
// loses the line quietly; a full non-blocking or closed output loses it too.
// Lines of concurrent calls never interleave. The thread's signal mask, its
// pending signals and errno are left as they were.
void diag(const char* text) noexcept;

}  // namespace kv

#endif
