#include "tables/process_entry.h"

#include <cstdlib>
#include <cstring>

#include "common/call_guard.h"
#include "common/diag.h"
#include "common/listing.h"
#include "common/messages.h"
#include "common/text_scan.h"
#include "tables/process_listing.h"

namespace kv {

std::uint32_t process_entry(std::uint32_t index_len, std::uint32_t pid, std::int32_t mode, vokProcessEntry** entry_out,
                            AllocFn alloc) noexcept {
    if (index_len > 1 || (index_len == 0 && pid == 0 && mode == MODE_EXACT)) {
        return ERR_NO_INSTANCE;
    }
    Listing listing(cmd::kProcessTable);
    if (!listing.started()) {
        diag(msg::kCouldNotCreateFile);
        return ERR_NO_DATA;
    }
    if (skip_header_line(listing.stream()) != STATUS_OK) {
        diag(msg::kEmptyFile);
        return ERR_NO_DATA;
    }
    auto* entry = static_cast<vokProcessEntry*>(alloc(sizeof(vokProcessEntry)));
    *entry_out = entry;  // from here on the record is the caller's
    if (entry == nullptr) {
        diag(msg::kMallocFailed);
        return ERR_NO_MEMORY;
    }
    std::memset(entry, 0, sizeof(*entry));
    ProcessRows rows(listing.stream(), listing.pid());
    return lookup_process(rows, index_len, pid, mode, *entry);
}

}  // namespace kv

extern "C" uint32_t get_vokProcessEntry(uint32_t index_len, uint32_t pid, int32_t mode, vokProcessEntry** entry_out) {
    const kv::NoCancel no_cancel;
    return kv::process_entry(index_len, pid, mode, entry_out, std::malloc);
}
