// The fixed texts of the library: diagnostic lines, listing commands, paths.
#ifndef KV_COMMON_MESSAGES_H
#define KV_COMMON_MESSAGES_H

namespace kv::msg {

// Diagnostic lines, printed without their newline here; see diag.h.
inline constexpr const char kMallocFailed[] = "malloc failed ";  // trailing space is part of the text
inline constexpr const char kNoProcessInfo[] = "Process information could not be retrieved";
inline constexpr const char kCouldNotCreateFile[] = "Could not create file";
inline constexpr const char kEmptyFile[] = "Empty file";

}  // namespace kv::msg

namespace kv::cmd {

inline constexpr const char kProcessTable[] = "ps -eo pid,comm,time,start_time --sort pid";
inline constexpr const char kProcessMemory[] = "ps -eo %mem";

}  // namespace kv::cmd

namespace kv::path {

inline constexpr const char kProcStat[] = "/proc/stat";
inline constexpr const char kProcMeminfo[] = "/proc/meminfo";
inline constexpr const char kShell[] = "/bin/sh";

}  // namespace kv::path

#endif
