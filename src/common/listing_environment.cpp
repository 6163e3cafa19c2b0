#include "common/listing_environment.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kv {
namespace {

// PATH, LC_CTYPE, LC_TIME and LC_NUMERIC.
constexpr std::size_t kEntries = 4;
constexpr char kPathName[] = "PATH=";
constexpr char kCtypeName[] = "LC_CTYPE=";
constexpr char kTime[] = "LC_TIME=C";
constexpr char kNumeric[] = "LC_NUMERIC=C";

// The locale name that decides the character set, as setlocale picks it.
const char* character_set(const HostSettings& host) noexcept {
    for (const char* value : {host.lc_all, host.lc_ctype, host.lang}) {
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return nullptr;
}

// Closes up the absolute entries of the ':'-separated list at path in place
// and returns their length. Writing never overtakes reading: each entry
// kept moves back by at least the separator read before it.
std::size_t keep_absolute(char* path) noexcept {
    std::size_t length = 0;
    const char* in = path;
    while (*in != '\0') {
        const char* end = std::strchr(in, ':');
        const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - in) : std::strlen(in);
        if (n > 0 && in[0] == '/') {
            if (length > 0) {
                path[length++] = ':';
            }
            std::memmove(path + length, in, n);
            length += n;
        }
        in = end != nullptr ? end + 1 : in + n;
    }
    path[length] = '\0';
    return length;
}

// Copies n bytes of text, and a terminator, to out; returns the byte after.
char* put(char* out, const char* text, std::size_t n) noexcept {
    std::memcpy(out, text, n);
    out[n] = '\0';
    return out + n + 1;
}

// What the block is made from, each host value measured once.
struct Sizes {
    std::size_t path = 0;          // the host's PATH
    std::size_t default_path = 0;  // confstr's, terminator included; 0 when none is known
    std::size_t ctype = 0;

    [[nodiscard]] std::size_t path_room() const noexcept { return std::max(path, default_path); }
    [[nodiscard]] std::size_t block() const noexcept {
        return (kEntries + 1) * sizeof(char*) + sizeof(kPathName) + path_room() + sizeof(kCtypeName) + ctype +
               sizeof(kTime) + sizeof(kNumeric);
    }
};

// Writes "PATH=" and the absolute entries of host_path (at most sizes.path
// bytes of it), or the default path when none is left, at text. Returns the
// byte after it, or nullptr when the PATH would be empty.
char* put_path(char* text, const char* host_path, const Sizes& sizes) noexcept {
    char* value = put(text, kPathName, sizeof(kPathName) - 1) - 1;
    const std::size_t copied = host_path != nullptr ? strnlen(host_path, sizes.path) : 0;
    (void)put(value, host_path != nullptr ? host_path : "", copied);
    std::size_t length = keep_absolute(value);
    if (length == 0) {
        if (sizes.default_path <= 1 || ::confstr(_CS_PATH, value, sizes.default_path) != sizes.default_path) {
            return nullptr;
        }
        length = sizes.default_path - 1;
    }
    return value + length + 1;
}

// Fills the block of sizes.block() bytes; false when PATH would be empty.
bool fill(char** entries, const HostSettings& host, const char* ctype, const Sizes& sizes) noexcept {
    char* text = reinterpret_cast<char*>(entries + kEntries + 1);
    std::size_t n = 0;
    entries[n++] = text;
    text = put_path(text, host.path, sizes);
    if (text == nullptr) {
        return false;
    }
    if (ctype != nullptr) {
        entries[n++] = text;
        char* value = put(text, kCtypeName, sizeof(kCtypeName) - 1) - 1;
        text = put(value, ctype, strnlen(ctype, sizes.ctype));
    }
    entries[n++] = text;
    text = put(text, kTime, sizeof(kTime) - 1);
    entries[n++] = text;
    (void)put(text, kNumeric, sizeof(kNumeric) - 1);
    entries[n] = nullptr;
    return true;
}

}  // namespace

HostSettings host_settings() noexcept {
    HostSettings host;
    // NOLINTBEGIN(concurrency-mt-unsafe): the host keeps its environment still during a call
    host.path = std::getenv("PATH");
    host.lc_all = std::getenv("LC_ALL");
    host.lc_ctype = std::getenv("LC_CTYPE");
    host.lang = std::getenv("LANG");
    // NOLINTEND(concurrency-mt-unsafe)
    return host;
}

ListingEnvironment::ListingEnvironment(const HostSettings& host) noexcept {
    const char* ctype = character_set(host);
    Sizes sizes;
    sizes.path = host.path != nullptr ? std::strlen(host.path) : 0;
    // confstr counts the terminator; 0 means no default is known.
    sizes.default_path = ::confstr(_CS_PATH, nullptr, 0);
    sizes.ctype = ctype != nullptr ? std::strlen(ctype) : 0;
    auto* entries = static_cast<char**>(std::malloc(sizes.block()));
    if (entries == nullptr) {
        return;
    }
    if (!fill(entries, host, ctype, sizes)) {
        std::free(static_cast<void*>(entries));
        return;
    }
    entries_ = entries;
}

ListingEnvironment::~ListingEnvironment() {
    std::free(static_cast<void*>(entries_));
}

}  // namespace kv
