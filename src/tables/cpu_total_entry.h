#ifndef KV_TABLES_CPU_TOTAL_ENTRY_H
#define KV_TABLES_CPU_TOTAL_ENTRY_H

#include <cstdint>

#include "kestro_vantel.h"
#include "tables/alloc.h"

namespace kv {

// get_vokCPUTotalEntry with the record allocator as a parameter.
std::uint32_t cpu_total_entry(std::uint32_t index_len, std::int32_t mode, vokCPUTotalEntry** entry_out,
                              std::uint32_t context, AllocFn alloc) noexcept;

// The slot argument of the entity mapping: the slot number less one, with
// INT32_MIN wrapping to INT32_MAX rather than overflowing.
constexpr std::int32_t mapping_slot(std::int32_t slot) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(slot) - 1U);
}

}  // namespace kv

#endif
