// The lookup of get_vokProcessEntry over a listing. The first ten bytes are
// the request: index count (1 byte), mode (1 byte, signed), pid (4 bytes,
// big-endian) and the listing's own pid (4 bytes, big-endian); the rest is
// the listing after its header. The status is one of the lookup's codes, a
// record is all zero unless the status is STATUS_OK, and the row found is
// the one the request names among the listing's rows, in whatever order
// they come.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "kestro_vantel.h"
#include "tables/process_listing.h"
#include "tables/request.h"

namespace {

constexpr std::size_t kRequestSize = 10;

std::uint32_t big_endian(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24U | static_cast<std::uint32_t>(p[1]) << 16U |
           static_cast<std::uint32_t>(p[2]) << 8U | static_cast<std::uint32_t>(p[3]);
}

std::vector<kv::ProcessRow> all_rows(const std::uint8_t* data, std::size_t size, pid_t listing_pid) {
    const kvfuzz::InputStream listing(data, size);
    kv::ProcessRows rows(listing.get(), listing_pid);
    std::vector<kv::ProcessRow> found;
    kv::ProcessRow row;
    while (rows.next(row)) {
        found.push_back(row);
    }
    return found;
}

bool holds_row(const vokProcessEntry& entry, const kv::ProcessRow& row) {
    return entry.pid == row.pid && std::memcmp(entry.comm, row.comm, sizeof(entry.comm)) == 0 &&
           entry.time == row.time && entry.start_time == row.start_time;
}

bool all_zero(const vokProcessEntry& entry) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&entry);
    for (std::size_t i = 0; i < sizeof(entry); ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// The row the request names, or nullptr for none, whatever the listing's
// order: the first row for the table's start; for an exact lookup the first
// row of the pid; for a next lookup the first row past the pid (unsigned),
// except that the row after a row of the pid is named whatever its own id.
const kv::ProcessRow* expected_row(const std::vector<kv::ProcessRow>& rows, std::uint32_t index_len, std::uint32_t pid,
                                   std::int32_t mode) {
    if (pid == 0 && kv::names_table_start(index_len, mode)) {
        return rows.empty() ? nullptr : &rows.front();
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto row_pid = static_cast<std::uint32_t>(rows[i].pid);
        if (mode == MODE_NEXT && row_pid == pid) {
            return i + 1 < rows.size() ? &rows[i + 1] : nullptr;
        }
        if ((mode == MODE_EXACT && row_pid == pid) || (mode == MODE_NEXT && row_pid > pid)) {
            return &rows[i];
        }
    }
    return nullptr;
}

struct Request {
    std::uint32_t index_len;
    std::int32_t mode;
    std::uint32_t pid;
    pid_t listing_pid;
};

Request request_of(const std::uint8_t* data) {
    return {data[0], static_cast<std::int8_t>(data[1]), big_endian(data + 2), static_cast<pid_t>(big_endian(data + 6))};
}

// A request that names no row: index_len above 1, or 0 with pid 0 and
// MODE_EXACT.
bool names_no_row(const Request& r) {
    return r.index_len > 1 || (r.index_len == 0 && r.pid == 0 && r.mode == MODE_EXACT);
}

// What holds whatever the listing: a status of the lookup's codes, a record
// all zero unless found, a terminated name, never the listing's own row.
void check_result_shape(const Request& r, std::uint32_t status, const vokProcessEntry& entry) {
    kvfuzz::check(names_no_row(r) == (status == ERR_NO_INSTANCE), "ERR_NO_INSTANCE exactly for a request of no row");
    if (names_no_row(r)) {
        kvfuzz::check(all_zero(entry), "a request of no row leaves the record all zero");
        return;
    }
    kvfuzz::check(status == STATUS_OK || status == ERR_NO_DATA || status == ERR_BAD_MODE, "the status is a code");
    if (status != STATUS_OK) {
        kvfuzz::check(all_zero(entry), "a failed lookup leaves the record all zero");
    } else {
        kvfuzz::check(std::memchr(entry.comm, '\0', sizeof(entry.comm)) != nullptr, "the name is terminated");
        kvfuzz::check(entry.pid != r.listing_pid, "the listing's own row is never found");
    }
    const bool known_mode = r.mode == MODE_EXACT || r.mode == MODE_NEXT;
    kvfuzz::check(known_mode == (status != ERR_BAD_MODE), "ERR_BAD_MODE exactly for an unknown mode");
}

// The row found against the listing's rows: the one the request names.
void check_against_rows(const Request& r, std::uint32_t status, const vokProcessEntry& entry,
                        const std::vector<kv::ProcessRow>& rows) {
    const kv::ProcessRow* want = expected_row(rows, r.index_len, r.pid, r.mode);
    kvfuzz::check((status == STATUS_OK) == (want != nullptr), "a row is found exactly when one is named");
    kvfuzz::check(want == nullptr || holds_row(entry, *want), "the record holds the row named");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kRequestSize) {
        return 0;
    }
    const Request r = request_of(data);
    const std::uint8_t* text = data + kRequestSize;
    const std::size_t text_size = size - kRequestSize;

    vokProcessEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    std::uint32_t status = 0;
    {
        const kvfuzz::InputStream listing(text, text_size);
        kv::ProcessRows rows(listing.get(), r.listing_pid);
        status = kv::lookup_process(rows, kv::process_request(r.index_len, r.pid, r.mode), r.pid, entry);
    }
    check_result_shape(r, status, entry);
    if (!names_no_row(r) && (r.mode == MODE_EXACT || r.mode == MODE_NEXT)) {
        check_against_rows(r, status, entry, all_rows(text, text_size, r.listing_pid));
    }
    return 0;
}
