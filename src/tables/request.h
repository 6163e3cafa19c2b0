// How the row accessors read a table request.
#ifndef KV_TABLES_REQUEST_H
#define KV_TABLES_REQUEST_H

#include <cstdint>

#include "kestro_vantel.h"

namespace kv {

// The request names the table's start: index_len 0 with MODE_NEXT (the row
// after no row), or index_len 1 with MODE_EXACT (for the process table when
// the index is 0; the CPU-total table's one row has no index of its own).
constexpr bool names_table_start(std::uint32_t index_len, std::int32_t mode) noexcept {
    return (index_len == 0 && mode == MODE_NEXT) || (index_len == 1 && mode == MODE_EXACT);
}

// What a process-table request asks for.
enum class ProcessRequest {
    kNoInstance,  // index_len > 1, or index_len 0 with pid 0 and MODE_EXACT:
                  // answered before any listing starts
    kFirstRow,    // pid 0 at the table's start: the first row
    kExact,       // MODE_EXACT otherwise: the row whose id is pid
    kNext,        // MODE_NEXT otherwise: the first row past pid
    kBadMode,     // any other mode: no row, once the listing has started
};

// The one reading of a process-table request. index_len 0 with a pid other
// than 0 is read as index_len 1.
constexpr ProcessRequest process_request(std::uint32_t index_len, std::uint32_t pid, std::int32_t mode) noexcept {
    if (index_len > 1 || (index_len == 0 && pid == 0 && mode == MODE_EXACT)) {
        return ProcessRequest::kNoInstance;
    }
    if (pid == 0 && names_table_start(index_len, mode)) {
        return ProcessRequest::kFirstRow;
    }
    if (mode == MODE_EXACT) {
        return ProcessRequest::kExact;
    }
    return mode == MODE_NEXT ? ProcessRequest::kNext : ProcessRequest::kBadMode;
}

}  // namespace kv

#endif
