// Expected process records for the end-to-end tests.
#ifndef KV_TESTS_PROCESS_RECORD_H
#define KV_TESTS_PROCESS_RECORD_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kestro_vantel.h"

namespace kvtest {

// A filled record is exactly the row: no stray bytes after the name.
inline vokProcessEntry row(std::int32_t pid, const char* comm, std::int32_t time, std::int32_t start_time) {
    vokProcessEntry e{};
    e.pid = pid;
    std::memcpy(e.comm, comm, std::min(std::strlen(comm), sizeof e.comm - 1));
    e.time = time;
    e.start_time = start_time;
    return e;
}

}  // namespace kvtest

#endif
