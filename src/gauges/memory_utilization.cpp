#include <cmath>

#include "common/call_guard.h"
#include "common/data_sources.h"
#include "common/listing.h"
#include "gauges/memory_shares.h"
#include "kestro_vantel.h"

namespace {

// The failure value: ERR_NO_DATA converted to float.
constexpr float kFailure = static_cast<float>(ERR_NO_DATA);
static_assert(kFailure == 1079443456.0F, "failure value is ERR_NO_DATA as float");

}  // namespace

extern "C" float get_sysMemoryUtilization(void) {
    const kv::NoCancel no_cancel;
    kv::Listing listing;
    if (listing.start(kv::cmd::kMemoryShares) != STATUS_OK) {
        return kFailure;
    }
    const float sum = kv::sum_memory_shares(listing.stream());
    // A listing not read to its end, or whose ps died part-way or failed,
    // is no measurement; nor is a value beyond the range of a float.
    return listing.finish(std::isfinite(sum)) ? sum : kFailure;
}
