// The text of /proc/meminfo, read with the page sizes of real machines and
// with page sizes no machine has: the result is -1.0 or a percentage. The
// figure read in place from the bytes as one line is the one strtoll reads
// from a NUL-terminated copy (the fuzzer runs in the C locale).
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text_scan.h"
#include "fuzz_input.h"
#include "gauges/meminfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string copy(text);
    kvfuzz::check(kv::parse_meminfo_figure(text) == std::strtoll(kv::skip_first_field(copy.c_str()), nullptr, 10),
                  "the figure read in place is strtoll's of a terminated copy");
    const kv::MeminfoFigures figures = kv::parse_meminfo(text);
    for (const long page_size : {4096L, 65536L, 1L, 0L, -4096L, LONG_MAX}) {
        const double percent = kv::mem_used_percent(figures, page_size);
        kvfuzz::check(!std::isnan(percent), "the memory share is a number");
        kvfuzz::check(percent == -1.0 || (percent >= 0.0 && percent <= 100.0), "the memory share is -1 or in [0, 100]");
        if (page_size <= 0) {
            kvfuzz::check(percent == -1.0, "an unknown page size gives no figure");
        }
    }
    return 0;
}
