#include "gauges/process_memory.h"

#include <cmath>

#include "common/c_locale.h"
#include "common/call_guard.h"
#include "common/diag.h"
#include "common/handles.h"
#include "common/listing.h"
#include "common/messages.h"
#include "kestro_vantel.h"

static_assert(kv::kProcessMemoryFailure == 1079443456.0F, "failure value is ERR_NO_DATA as float");

namespace kv {

float sum_memory_shares(std::FILE* listing) noexcept {
    LineReader lines(listing);
    const CNumericLocale c_locale;
    float sum = 0.0F;
    while (const char* line = lines.next()) {
        for (const char* pos = line;;) {
            char* end = nullptr;
            const float value = c_locale.strtof(pos, &end);
            if (end == pos) {
                break;
            }
            sum += value;
            pos = end;
        }
    }
    return sum;
}

}  // namespace kv

extern "C" float get_sysMemoryUtilization(void) {
    const kv::NoCancel no_cancel;
    kv::Listing listing(kv::cmd::kProcessMemory);
    if (listing.skip_header() != STATUS_OK) {
        return kv::kProcessMemoryFailure;
    }
    const float sum = kv::sum_memory_shares(listing.stream());
    // A listing not read to its end, or whose ps died part-way or failed,
    // is no measurement; nor is a value beyond the range of a float.
    if (!listing.close_after_end() || !std::isfinite(sum)) {
        kv::diag(kv::msg::kNoProcessInfo);
        return kv::kProcessMemoryFailure;
    }
    return sum;
}
