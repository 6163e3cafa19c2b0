#include "common/line_reader.h"

#include <algorithm>
#include <cstring>

namespace kv {
namespace {

// fgets into buf of size bytes. Its last byte is set first: fgets leaves it
// alone unless it fills the whole buffer, which tells a full buffer from a
// short line that holds a NUL byte. *full says which; *length is the bytes
// before the first NUL.
char* read_part(std::FILE* stream, char* buf, std::size_t size, bool* full, std::size_t* length) noexcept {
    buf[size - 1] = '\1';
    char* part = std::fgets(buf, static_cast<int>(size), stream);
    if (part != nullptr) {
        *full = buf[size - 1] == '\0';
        *length = *full ? strnlen(buf, size - 1) : std::strlen(buf);
    }
    return part;
}

// A full part that does not end with a newline leaves its line unfinished.
bool unfinished(const char* buf, std::size_t size, bool full) noexcept {
    return full && buf[size - 2] != '\n';
}

}  // namespace

void LineReader::Tail::add(const char* part, std::size_t n) noexcept {
    if (ended) {
        return;
    }
    if (n >= kTail) {
        std::memcpy(bytes.data(), part + n - kTail, kTail);
        length = kTail;
        return;
    }
    const std::size_t kept = std::min(length, kTail - n);
    std::memmove(bytes.data(), bytes.data() + length - kept, kept);
    std::memcpy(bytes.data() + kept, part, n);
    length = kept + n;
}

void LineReader::read_rest(Tail& tail) noexcept {
    std::array<char, kTail + 1> part{};
    bool full = false;
    std::size_t n = 0;
    do {
        if (read_part(stream_, part.data(), part.size(), &full, &n) == nullptr) {
            return;
        }
        tail.add(part.data(), n);
        tail.ended = tail.ended || (full && n < part.size() - 1);
    } while (unfinished(part.data(), part.size(), full));
}

const char* LineReader::next() noexcept {
    bool full = false;
    std::size_t n = 0;
    constexpr std::size_t kHeadSize = kHead + 1;
    if (read_part(stream_, buf_.data(), kHeadSize, &full, &n) == nullptr) {
        return nullptr;
    }
    if (!unfinished(buf_.data(), kHeadSize, full)) {
        return buf_.data();
    }
    Tail tail;
    tail.ended = n < kHead;  // the line ends, for its reader, inside the head
    read_rest(tail);
    std::memcpy(buf_.data() + kHead, tail.bytes.data(), tail.length);
    *(buf_.data() + kHead + tail.length) = '\0';
    return buf_.data();
}

}  // namespace kv
