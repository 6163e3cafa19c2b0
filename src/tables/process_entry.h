#ifndef KV_TABLES_PROCESS_ENTRY_H
#define KV_TABLES_PROCESS_ENTRY_H

#include <cstdint>

#include "kestro_vantel.h"
#include "tables/alloc.h"

namespace kv {

// get_vokProcessEntry with the record allocator as a parameter.
std::uint32_t process_entry(std::uint32_t index_len, std::uint32_t pid, std::int32_t mode, vokProcessEntry** entry_out,
                            AllocFn alloc) noexcept;

}  // namespace kv

#endif
