// The diagnostic lines of the library, the only texts it prints.
#ifndef KV_COMMON_MESSAGES_H
#define KV_COMMON_MESSAGES_H

namespace kv::msg {

// Diagnostic lines, printed without their newline here; see diag.h.
inline constexpr const char kMallocFailed[] = "malloc failed ";  // trailing space is part of the text
inline constexpr const char kNoProcessInfo[] = "Process information could not be retrieved";
inline constexpr const char kCouldNotCreateFile[] = "Could not create file";
inline constexpr const char kEmptyFile[] = "Empty file";

}  // namespace kv::msg

#endif
