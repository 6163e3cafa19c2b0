// Process records for the tests: the rows expected, how a record prints in
// a failure message, and one lookup with what it handed out and printed.
#ifndef KV_TESTS_PROCESS_RECORD_H
#define KV_TESTS_PROCESS_RECORD_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

#include "kestro_vantel.h"

// Records are equal byte for byte, the bytes after the name included.
inline bool operator==(const vokProcessEntry& a, const vokProcessEntry& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// How GoogleTest prints a record (testing::PrintToString too): its fields,
// and whether a byte after the name is not zero.
inline void PrintTo(const vokProcessEntry& e, std::ostream* os) {
    const std::size_t length = strnlen(e.comm, sizeof e.comm);
    *os << "{pid " << e.pid << ", comm '" << std::string(e.comm, length) << "', time " << e.time << ", start "
        << e.start_time;
    if (std::any_of(e.comm + length, e.comm + sizeof e.comm, [](char c) { return c != '\0'; })) {
        *os << ", bytes after the name";
    }
    *os << "}";
}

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
    return e == vokProcessEntry{};
}

// What a lookup is to hand out: a filled record, an empty one, or nothing.
enum class Want { Row, Empty, NotWritten };

// A lookup request and what it is to give, built by name:
// exact(7).finds(kSshd), next(9).empty(ERR_NO_DATA),
// request(2, 7, MODE_EXACT).unwritten(ERR_NO_INSTANCE), each .prints(lines)
// when the call prints.
struct LookupWant {
    std::uint32_t index_len = 1;
    std::uint32_t pid = 0;
    std::int32_t mode = MODE_EXACT;
    std::uint32_t status = STATUS_OK;
    Want want = Want::Row;
    vokProcessEntry entry{};  // the row, for Want::Row
    std::string printed{};    // the lines the call prints

    [[nodiscard]] LookupWant finds(const vokProcessEntry& row) const { return gives(STATUS_OK, Want::Row, row); }
    [[nodiscard]] LookupWant empty(std::uint32_t failure) const { return gives(failure, Want::Empty); }
    [[nodiscard]] LookupWant unwritten(std::uint32_t failure) const { return gives(failure, Want::NotWritten); }
    [[nodiscard]] LookupWant prints(const std::string& lines) const {
        LookupWant w = *this;
        w.printed = lines;
        return w;
    }

private:
    [[nodiscard]] LookupWant gives(std::uint32_t s, Want kind, const vokProcessEntry& row = {}) const {
        LookupWant w = *this;
        w.status = s;
        w.want = kind;
        w.entry = row;
        return w;
    }
};

inline LookupWant request(std::uint32_t index_len, std::uint32_t pid, std::int32_t mode) {
    LookupWant w;
    w.index_len = index_len;
    w.pid = pid;
    w.mode = mode;
    return w;
}
inline LookupWant exact(std::uint32_t pid) {
    return request(1, pid, MODE_EXACT);
}
inline LookupWant next(std::uint32_t pid) {
    return request(1, pid, MODE_NEXT);
}
inline LookupWant first() {  // index_len 0, pid 0, MODE_NEXT
    return request(0, 0, MODE_NEXT);
}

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
    const vokProcessEntry want = w.want == Want::Row ? w.entry : vokProcessEntry{};
    if (!(r.entry == want)) {
        fault << "record " << testing::PrintToString(r.entry) << " want " << testing::PrintToString(want);
    }
    return fault.str();
}

}  // namespace kvtest

#endif
