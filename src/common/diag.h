#ifndef KV_COMMON_DIAG_H
#define KV_COMMON_DIAG_H

namespace kv {

// Prints text and a newline as a diagnostic line: what a host sees (where
// the line goes, when it joins the host's buffer, what is lost quietly) is
// the public header's. Inside, stdio never writes on the library's behalf:
// the line is copied into the buffer only when it fits without a flush, so
// no flush can fail and drop the host's text or set its error indicator;
// otherwise it is one write(2) to the stream's descriptor (diag.cpp gives
// why the lock is only tried). The whole line goes out in one piece, so
// lines of concurrent calls never interleave. The thread's signal mask, its
// pending signals and errno are left as they were.
void diag(const char* text) noexcept;

}  // namespace kv

#endif
