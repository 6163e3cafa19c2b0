// Whole lines of a stream, of any length.
#ifndef KV_COMMON_LINE_READER_H
#define KV_COMMON_LINE_READER_H

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>

namespace kv {

// Reads whole lines with getline(); the buffer is released with the reader.
// A line keeps its newline, if it had one.
class LineReader {
public:
    explicit LineReader(std::FILE* stream) noexcept : stream_(stream) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    LineReader(LineReader&&) = delete;
    LineReader& operator=(LineReader&&) = delete;
    ~LineReader() { std::free(buf_); }

    // The next line, NUL-terminated, or nullptr at end of input, on a read
    // error, or when the line cannot be held in memory.
    const char* next() noexcept { return ::getline(&buf_, &cap_, stream_) < 0 ? nullptr : buf_; }

private:
    std::FILE* stream_;
    char* buf_ = nullptr;
    std::size_t cap_ = 0;
};

}  // namespace kv

#endif
