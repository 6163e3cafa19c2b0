// A read stream holding a fixed text, for the parsers that take a stream.
#ifndef KV_TESTS_STREAM_FIXTURE_H
#define KV_TESTS_STREAM_FIXTURE_H

#include <cstdio>
#include <stdexcept>
#include <string>

namespace kvtest {

class StreamFixture {
public:
    explicit StreamFixture(const std::string& text) : file_(std::tmpfile()) {
        if (file_ == nullptr || std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
            throw std::runtime_error("cannot make a stream fixture");
        }
        std::rewind(file_);
    }
    StreamFixture(const StreamFixture&) = delete;
    StreamFixture& operator=(const StreamFixture&) = delete;
    ~StreamFixture() { std::fclose(file_); }
    [[nodiscard]] std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

}  // namespace kvtest

#endif
