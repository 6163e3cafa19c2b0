// Where the library reads from: the listing commands and the files it opens.
#ifndef KV_COMMON_DATA_SOURCES_H
#define KV_COMMON_DATA_SOURCES_H

namespace kv::cmd {

inline constexpr const char kProcessTable[] = "ps -eo pid,comm,time,start_time --sort pid";
inline constexpr const char kMemoryShares[] = "ps -eo %mem";

}  // namespace kv::cmd

namespace kv::path {

inline constexpr const char kProcStat[] = "/proc/stat";
inline constexpr const char kProcMeminfo[] = "/proc/meminfo";
inline constexpr const char kShell[] = "/bin/sh";
inline constexpr const char kNoInput[] = "/dev/null";

}  // namespace kv::path

#endif
