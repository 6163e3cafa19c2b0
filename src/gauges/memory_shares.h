// The summed %MEM column of the listing "ps -eo %mem".
#ifndef KV_GAUGES_MEMORY_SHARES_H
#define KV_GAUGES_MEMORY_SHARES_H

#include <cstdio>

namespace kv {

// Adds, in single precision and in order, every number of a listing stream
// positioned after its header, read with a decimal point whatever the host's
// locale (ps prints one). Numbers are separated by white space; the
// rest of a line from the first text that does not read as a number is
// skipped. Returns 0.0 for an empty stream.
float sum_memory_shares(std::FILE* listing) noexcept;

}  // namespace kv

#endif
