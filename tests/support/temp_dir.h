// Scratch directories for tests.
#ifndef KV_TESTS_TEMP_DIR_H
#define KV_TESTS_TEMP_DIR_H

#include <string>

namespace kvtest {

// A scratch directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    [[nodiscard]] const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& text, bool executable = false) const;
    [[nodiscard]] std::string read(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace kvtest

#endif
