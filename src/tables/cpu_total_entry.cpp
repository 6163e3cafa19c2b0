/*
 * Allocates the record before judging the request, so even a refused request hands the caller one
 * to free. For an accepted request, the slot number is turned into the entity index the record
 * carries.
 */
#include "tables/cpu_total_entry.h"

#include <cstdlib>

#include "common/call_guard.h"
#include "common/diag.h"
#include "common/messages.h"
#include "tables/request.h"

namespace kv {

std::uint32_t cpu_total_entry(std::uint32_t index_len, std::int32_t mode, vokCPUTotalEntry** entry_out,
                              std::uint32_t context, AllocFn alloc) noexcept {
    auto* entry = static_cast<vokCPUTotalEntry*>(alloc(sizeof(vokCPUTotalEntry)));
    *entry_out = entry;  // from here on the record is the caller's
    if (entry == nullptr) {
        diag(msg::kMallocFailed);
        return ERR_NO_MEMORY;
    }
    // Set ahead of the request check, so the ERR_NO_INSTANCE return leaves it 0 too.
    entry->physical_index = 0;
    if (!names_table_start(index_len, mode)) {
        entry->index = 0;
        return ERR_NO_INSTANCE;
    }
    entry->index = 1;
    const std::int32_t slot = kestro_this_slot_get();
    std::uint32_t value = 0;
    // Slot 1 is passed as 0 and slot 0 as -1; value stays 0 if nothing is stored.
    orv_slot_num_to_entity_index(context, &value, mapping_slot(slot));
    entry->physical_index = value;
    return STATUS_OK;
}

}  // namespace kv

extern "C" uint32_t get_vokCPUTotalEntry(uint32_t index_len, int32_t mode, vokCPUTotalEntry** entry_out,
                                         uint32_t context) {
    const kv::NoCancel no_cancel;
    return kv::cpu_total_entry(index_len, mode, entry_out, context, std::malloc);
}
