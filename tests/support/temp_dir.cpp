#include "temp_dir.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kvtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kv-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buf.data();
}

namespace {

int remove_entry(const char* path, const struct stat* /*info*/, int /*type*/, FTW* /*ftw*/) {
    (void)::remove(path);
    return 0;  // go on: what cannot be removed is left, the rest still goes
}

}  // namespace

// Depth first, so every folder is empty when its turn comes; symbolic links
// are removed, never followed.
TempDir::~TempDir() {
    (void)::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void TempDir::write(const std::string& name, const std::string& text, bool executable) const {
    const std::string file = path_ + "/" + name;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            throw std::runtime_error("cannot write " + file);
        }
    }
    if (executable && ::chmod(file.c_str(), 0755) != 0) {
        throw std::runtime_error("chmod failed");
    }
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kvtest
