// Process records for the end-to-end tests: the rows expected, and one
// lookup with what it handed out and printed.
#ifndef KV_TESTS_PROCESS_RECORD_H
#define KV_TESTS_PROCESS_RECORD_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

// What one get_vokProcessEntry call handed out, or that it wrote nothing.
struct LookupResult {
    std::uint32_t status = 0;
    bool written = false;    // entry_out was written
    bool allocated = false;  // ... with a record
    vokProcessEntry entry{};
    std::string printed;  // standard output during the call
};

// Stands in entry_out before the call, so a call that writes nothing shows.
inline vokProcessEntry* const kUntouched = reinterpret_cast<vokProcessEntry*>(0x10);

// Calls get_vokProcessEntry with standard output captured; frees the record.
inline LookupResult lookup(std::uint32_t index_len, std::uint32_t pid, std::int32_t mode) {
    LookupResult r;
    vokProcessEntry* out = kUntouched;
    testing::internal::CaptureStdout();
    r.status = get_vokProcessEntry(index_len, pid, mode, &out);
    r.printed = testing::internal::GetCapturedStdout();
    r.written = out != kUntouched;
    if (r.written && out != nullptr) {
        r.allocated = true;
        r.entry = *out;
        std::free(out);
    }
    return r;
}

// Every byte zero, as a record handed out with a failing status is.
inline bool is_empty(const vokProcessEntry& e) {
    static const vokProcessEntry zero{};
    return std::memcmp(&e, &zero, sizeof e) == 0;
}

}  // namespace kvtest

#endif
