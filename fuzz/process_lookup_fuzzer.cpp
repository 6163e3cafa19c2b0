// The lookup of get_vokProcessEntry over a listing. The first ten bytes are
// the request: index count (1 byte), mode (1 byte, signed), pid (4 bytes,
// big-endian) and the listing's own pid (4 bytes, big-endian); the rest is
// the listing after its header. The status is one of the lookup's codes, a
// record is all zero unless the status is STATUS_OK, and the row found is
// the one the request names among the listing's rows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "kestro_vantel.h"
#include "tables/process_listing.h"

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

bool strictly_ascending(const std::vector<kv::ProcessRow>& rows) {
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (static_cast<std::uint32_t>(rows[i - 1].pid) >= static_cast<std::uint32_t>(rows[i].pid)) {
            return false;
        }
    }
    return true;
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

// The row the request names, or nullptr for none; only asked where the
// answer does not depend on the listing's order.
const kv::ProcessRow* expected_row(const std::vector<kv::ProcessRow>& rows, std::uint32_t index_len, std::uint32_t pid,
                                   std::int32_t mode) {
    const bool first = pid == 0 && ((index_len == 0 && mode == MODE_NEXT) || (index_len == 1 && mode == MODE_EXACT));
    for (const kv::ProcessRow& row : rows) {
        const auto row_pid = static_cast<std::uint32_t>(row.pid);
        if (first || (mode == MODE_EXACT && row_pid == pid) || (mode == MODE_NEXT && row_pid > pid)) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kRequestSize) {
        return 0;
    }
    const std::uint32_t index_len = data[0];
    const std::int32_t mode = static_cast<std::int8_t>(data[1]);
    const std::uint32_t pid = big_endian(data + 2);
    const auto listing_pid = static_cast<pid_t>(big_endian(data + 6));
    const std::uint8_t* text = data + kRequestSize;
    const std::size_t text_size = size - kRequestSize;

    vokProcessEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    std::uint32_t status = 0;
    {
        const kvfuzz::InputStream listing(text, text_size);
        kv::ProcessRows rows(listing.get(), listing_pid);
        status = kv::lookup_process(rows, index_len, pid, mode, entry);
    }
    kvfuzz::check(status == STATUS_OK || status == ERR_NO_DATA || status == ERR_BAD_MODE, "the status is a code");
    if (status != STATUS_OK) {
        kvfuzz::check(all_zero(entry), "a failed lookup leaves the record all zero");
    } else {
        kvfuzz::check(std::memchr(entry.comm, '\0', sizeof(entry.comm)) != nullptr, "the name is terminated");
        kvfuzz::check(entry.pid != listing_pid, "the listing's own row is never found");
    }
    if (mode != MODE_EXACT && mode != MODE_NEXT) {
        kvfuzz::check(status == ERR_BAD_MODE, "an unknown mode gives ERR_BAD_MODE");
        return 0;
    }
    kvfuzz::check(status != ERR_BAD_MODE, "a known mode is never ERR_BAD_MODE");

    const std::vector<kv::ProcessRow> rows = all_rows(text, text_size, listing_pid);
    const bool order_free = mode == MODE_EXACT || (mode == MODE_NEXT && pid == 0 && index_len == 0);
    if (order_free || strictly_ascending(rows)) {
        const kv::ProcessRow* want = expected_row(rows, index_len, pid, mode);
        kvfuzz::check((status == STATUS_OK) == (want != nullptr), "a row is found exactly when one is named");
        kvfuzz::check(want == nullptr || holds_row(entry, *want), "the record holds the row named");
    } else if (status == STATUS_OK) {
        bool from_listing = false;
        for (const kv::ProcessRow& row : rows) {
            from_listing = from_listing || holds_row(entry, row);
        }
        kvfuzz::check(from_listing, "the record holds a row of the listing");
    }
    return 0;
}
