// Lines of a stream, each held in a bounded buffer.
#ifndef KV_COMMON_LINE_READER_H
#define KV_COMMON_LINE_READER_H

#include <array>
#include <cstddef>
#include <cstdio>

namespace kv {

// Reads lines into a buffer of its own, so that whatever a stream holds,
// reading it takes no more memory than that. A line of up to kHead + kTail
// bytes is read whole. A longer one is read as its first kHead bytes joined
// to its last kTail bytes; the middle is read and dropped. A row keeps its
// first field and its last ones that way, and a name cut there is longer
// than any record holds. A line keeps its newline, if it had one. A NUL
// byte ends a line for its reader, and the join keeps that: the last kTail
// bytes are those before the first NUL.
class LineReader {
public:
    static constexpr std::size_t kHead = 2048;
    static constexpr std::size_t kTail = 2048;

    explicit LineReader(std::FILE* stream) noexcept : stream_(stream) {}

    // The next line, NUL-terminated, or nullptr at end of input or on a read
    // error.
    const char* next() noexcept;

private:
    // The last bytes of a line's dropped part, up to the line's first NUL.
    struct Tail {
        std::array<char, kTail> bytes{};
        std::size_t length = 0;
        bool ended = false;  // a NUL was read: nothing after it counts

        void add(const char* part, std::size_t n) noexcept;
    };

    // Reads the rest of a line whose first kHead bytes are in buf_ into tail.
    void read_rest(Tail& tail) noexcept;

    std::FILE* stream_;
    std::array<char, kHead + kTail + 1> buf_{};
};

}  // namespace kv

#endif
