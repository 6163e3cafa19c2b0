// A "ps -eo %mem" listing: its header line is skipped, then every number is
// added. A listing of plain decimals gives a sum that is not negative and is
// a number (infinity at most, once the figures overflow a float).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/text_scan.h"
#include "fuzz_input.h"
#include "gauges/memory_shares.h"
#include "kestro_vantel.h"

namespace {

bool plain_decimals(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = data[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == ' ' || c == '\t' || c == '\n')) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kvfuzz::InputStream listing(data, size);
    const std::uint32_t header = kv::skip_header_line(listing.get());
    const bool has_newline = std::memchr(data, '\n', size) != nullptr;
    kvfuzz::check(header == (has_newline ? STATUS_OK : ERR_NO_DATA), "the header ends at the first newline");
    if (header != STATUS_OK) {
        return 0;
    }
    const float sum = kv::sum_memory_shares(listing.get());
    if (plain_decimals(data, size)) {
        kvfuzz::check(!std::isnan(sum) && sum >= 0.0F, "plain decimals sum to a number that is not negative");
    }
    return 0;
}
