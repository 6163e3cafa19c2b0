#include "tables/process_entry.h"

#include <cstdlib>
#include <cstring>

#include "common/call_guard.h"
#include "common/data_sources.h"
#include "common/listing.h"
#include "common/messages.h"
#include "tables/process_listing.h"
#include "tables/request.h"

namespace kv {

std::uint32_t process_entry(std::uint32_t index_len, std::uint32_t pid, std::int32_t mode, vokProcessEntry** entry_out,
                            AllocFn alloc) noexcept {
    const ProcessRequest request = process_request(index_len, pid, mode);
    if (request == ProcessRequest::kNoInstance) {
        return ERR_NO_INSTANCE;
    }
    Listing listing;
    if (listing.start(cmd::kProcessTable) != STATUS_OK) {
        return ERR_NO_DATA;
    }
    auto* entry = static_cast<vokProcessEntry*>(alloc(sizeof(vokProcessEntry)));
    *entry_out = entry;  // from here on the record is the caller's
    if (entry == nullptr) {
        listing.fail(msg::kMallocFailed);
        return ERR_NO_MEMORY;
    }
    std::memset(entry, 0, sizeof(*entry));
    ProcessRows rows(listing.stream(), listing.pid());
    const std::uint32_t status = lookup_process(rows, request, pid, *entry);
    // No row up to the end of the listing: when the listing itself failed
    // (ps killed or exiting non-zero, a read error), the table only looks
    // empty, and the operator is told.
    if (status == ERR_NO_DATA) {
        (void)listing.finish();
    }
    return status;
}

}  // namespace kv

extern "C" uint32_t get_vokProcessEntry(uint32_t index_len, uint32_t pid, int32_t mode, vokProcessEntry** entry_out) {
    const kv::NoCancel no_cancel;
    return kv::process_entry(index_len, pid, mode, entry_out, std::malloc);
}
