// Scanning routines shared by the /proc readers and the listing readers.
#ifndef KV_COMMON_TEXT_SCAN_H
#define KV_COMMON_TEXT_SCAN_H

#include <cstdint>
#include <cstdio>

namespace kv {

// Steps over the leading label of a line: characters up to the first space
// (0x20) or the end, then a run of spaces. Only the space separates; a tab is
// part of the label. Returns a pointer into line.
const char* skip_first_field(const char* line) noexcept;

// Consumes the stream up to and including its first newline. Returns
// STATUS_OK, or ERR_NO_DATA when input ends (or fails) first. Prints
// nothing: the listing that owns the stream reports, once it is closed. The
// stream stays open.
std::uint32_t skip_header_line(std::FILE* stream) noexcept;

}  // namespace kv

#endif
