#include <unistd.h>

#include <array>
#include <string_view>

#include "common/call_guard.h"
#include "common/data_sources.h"
#include "common/file_stream.h"
#include "gauges/meminfo.h"
#include "kestro_vantel.h"

namespace {

// The text of /proc/meminfo as one read brings it (the kernel makes it all
// on the first read); empty when the read fails.
std::string_view read_meminfo(const kv::UniqueFd& fd, std::array<char, kv::kMeminfoTextBytes>& buffer) noexcept {
    const ssize_t n = kv::read_resuming(fd.get(), buffer.data(), buffer.size());
    return {buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0};
}

}  // namespace

extern "C" double mm_get_mem_used_percent(void) {
    const kv::NoCancel no_cancel;
    const kv::UniqueFd meminfo = kv::open_file(kv::path::kProcMeminfo);
    if (!meminfo.valid()) {
        return 0.0;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): only the bytes read are parsed
    std::array<char, kv::kMeminfoTextBytes> buffer;
    const kv::MeminfoFigures figures = kv::parse_meminfo(read_meminfo(meminfo, buffer));
    return kv::mem_used_percent(figures, ::sysconf(_SC_PAGESIZE));
}
