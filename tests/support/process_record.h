// Process records for the end-to-end tests: the rows expected, and one
// lookup with what it handed out and printed.
#ifndef KV_TESTS_PROCESS_RECORD_H
#define KV_TESTS_PROCESS_RECORD_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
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

// Calls get_vokProcessEntry; frees the record. Standard output is left
// alone (printed stays empty), for callers that capture it around many calls.
inline LookupResult call_lookup(std::uint32_t index_len, std::uint32_t pid, std::int32_t mode) {
    LookupResult r;
    vokProcessEntry* out = kUntouched;
    r.status = get_vokProcessEntry(index_len, pid, mode, &out);
    r.written = out != kUntouched;
    if (r.written && out != nullptr) {
        r.allocated = true;
        r.entry = *out;
        std::free(out);
    }
    return r;
}

// Calls get_vokProcessEntry with standard output captured; frees the record.
inline LookupResult lookup(std::uint32_t index_len, std::uint32_t pid, std::int32_t mode) {
    testing::internal::CaptureStdout();
    LookupResult r = call_lookup(index_len, pid, mode);
    r.printed = testing::internal::GetCapturedStdout();
    return r;
}

// Every byte zero, as a record handed out with a failing status is.
inline bool is_empty(const vokProcessEntry& e) {
    static const vokProcessEntry zero{};
    return std::memcmp(&e, &zero, sizeof e) == 0;
}

// What a lookup is to hand out: a filled record, an empty one, or nothing.
enum class Want { Row, Empty, NotWritten };

// A lookup request and what it is to give.
struct LookupWant {
    std::uint32_t index_len;
    std::uint32_t pid;
    std::int32_t mode;
    std::uint32_t status;
    Want want;
    vokProcessEntry entry;  // the row, for Want::Row
    std::string printed;
};

// What r got wrong against w, described; empty when it is right. The
// printed lines are compared only when with_printed is set.
inline std::string lookup_fault(const LookupWant& w, const LookupResult& r, bool with_printed = true) {
    std::ostringstream fault;
    if (r.status != w.status) {
        fault << "status " << std::hex << r.status << " want " << w.status << std::dec << "; ";
    }
    if (with_printed && r.printed != w.printed) {
        fault << "printed '" << r.printed << "' want '" << w.printed << "'; ";
    }
    if (w.want == Want::NotWritten) {
        return fault.str() + (r.written ? "entry_out written" : "");
    }
    if (!r.allocated) {
        return fault.str() + "no record";
    }
    static const vokProcessEntry kZero{};
    const vokProcessEntry& want = w.want == Want::Row ? w.entry : kZero;
    if (std::memcmp(&r.entry, &want, sizeof want) != 0) {
        fault << "record pid " << r.entry.pid << " comm '"
              << std::string(r.entry.comm, strnlen(r.entry.comm, sizeof r.entry.comm)) << "' time " << r.entry.time
              << " start " << r.entry.start_time;
    }
    return fault.str();
}

}  // namespace kvtest

#endif
