// How the row accessors read a table request.
#ifndef KV_COMMON_REQUEST_H
#define KV_COMMON_REQUEST_H

#include <cstdint>

#include "kestro_vantel.h"

namespace kv {

// The request names the table's start: index_len 0 with MODE_NEXT (the row
// after no row), or index_len 1 with MODE_EXACT (for the process table when
// the index is 0; the CPU-total table's one row has no index of its own).
constexpr bool names_table_start(std::uint32_t index_len, std::int32_t mode) noexcept {
    return (index_len == 0 && mode == MODE_NEXT) || (index_len == 1 && mode == MODE_EXACT);
}

}  // namespace kv

#endif
