// One line of the process listing: a row's name is always terminated within
// the record and zero after its end, and a line that is not a row leaves the
// row as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/chars.h"
#include "fuzz_input.h"
#include "tables/process_listing.h"

namespace {

kv::ProcessRow marked_row() {
    kv::ProcessRow row;
    row.pid = -1;
    std::memset(row.comm, 0x5a, sizeof(row.comm));
    row.time = -2;
    row.start_time = -3;
    return row;
}

bool same_row(const kv::ProcessRow& a, const kv::ProcessRow& b) {
    return a.pid == b.pid && std::memcmp(a.comm, b.comm, sizeof(a.comm)) == 0 && a.time == b.time &&
           a.start_time == b.start_time;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const kv::ProcessRow before = marked_row();
    kv::ProcessRow row = before;
    if (!kv::parse_process_line(line.c_str(), row)) {
        kvfuzz::check(same_row(row, before), "a line that is not a row leaves the row untouched");
        return 0;
    }
    const void* nul = std::memchr(row.comm, '\0', sizeof(row.comm));
    kvfuzz::check(nul != nullptr, "the name is terminated within 25 bytes");
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nul) - row.comm);
    kvfuzz::check(length <= 24, "the name has at most 24 bytes");
    for (std::size_t i = length; i < sizeof(row.comm); ++i) {
        kvfuzz::check(row.comm[i] == '\0', "every byte after the name is zero");
    }
    kvfuzz::check(length == 0 || !kv::is_space(row.comm[0]), "the name starts trimmed");
    kvfuzz::check(row.pid >= 0 && row.time >= 0 && row.start_time >= 0, "the numbers are leading digits");
    return 0;
}
