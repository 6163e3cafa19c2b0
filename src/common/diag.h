#ifndef KV_COMMON_DIAG_H
#define KV_COMMON_DIAG_H

namespace kv {

// Writes text and a newline to standard output as one stdio call, so lines
// printed by concurrent threads never interleave, then flushes the stream so
// the line reaches a log even when stdout is fully buffered.
void diag(const char* text) noexcept;

}  // namespace kv

#endif
