#include "common/listing_environment.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace kv {
namespace {

// Host variables the listing's environment leaves out: those it sets itself,
// and those through which procps ps takes a personality or a default format
// (with PS_PERSONALITY or CMD_ENV bsd or old, or I_WANT_A_BROKEN_PS set at
// all, it prints its header alone and exits 1).
constexpr std::array<const char*, 9> kLeftOut = {"PATH",    "LC_ALL",     "LC_CTYPE",
                                                 "LC_TIME", "LC_NUMERIC", "PS_PERSONALITY",
                                                 "CMD_ENV", "PS_FORMAT",  "I_WANT_A_BROKEN_PS"};

// The value of entry when it is name=value, else nullptr.
const char* value_of(const char* entry, const char* name) noexcept {
    const std::size_t n = std::strlen(name);
    return std::strncmp(entry, name, n) == 0 && entry[n] == '=' ? entry + n + 1 : nullptr;
}

// The first value of name in env, as getenv finds it; nullptr when unset.
const char* lookup(char* const* env, const char* name) noexcept {
    for (; env != nullptr && *env != nullptr; ++env) {
        if (const char* value = value_of(*env, name)) {
            return value;
        }
    }
    return nullptr;
}

bool is_left_out(const char* entry) noexcept {
    return std::any_of(kLeftOut.begin(), kLeftOut.end(),
                       [entry](const char* name) { return value_of(entry, name) != nullptr; });
}

// The locale name that decides the character set: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty, as setlocale reads them.
const char* ctype_in_effect(char* const* env) noexcept {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = lookup(env, name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return nullptr;
}

// Writes the absolute entries of path, joined by ':', to out (when out is
// not null) and returns their length.
std::size_t absolute_entries(const char* path, char* out) noexcept {
    std::size_t length = 0;
    while (path != nullptr && *path != '\0') {
        const char* end = std::strchr(path, ':');
        const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - path) : std::strlen(path);
        if (n > 0 && path[0] == '/') {
            const std::size_t sep = length > 0 ? 1 : 0;
            if (out != nullptr) {
                if (sep != 0) {
                    out[length] = ':';
                }
                std::copy_n(path, n, out + length + sep);
            }
            length += sep + n;
        }
        path = end != nullptr ? end + 1 : nullptr;
    }
    return length;
}

// Appends "name=" and value (n bytes) and a terminator at text; returns the
// byte after it.
char* put(char* text, const char* name, const char* value, std::size_t n) noexcept {
    const std::size_t name_length = std::strlen(name);
    std::memcpy(text, name, name_length);
    text[name_length] = '=';
    std::memcpy(text + name_length + 1, value, n);
    text[name_length + 1 + n] = '\0';
    return text + name_length + n + 2;
}

}  // namespace

ListingEnvironment::ListingEnvironment(char* const* host) noexcept {
    std::size_t kept = 0;
    for (char* const* e = host; e != nullptr && *e != nullptr; ++e) {
        if (!is_left_out(*e)) {
            ++kept;
        }
    }
    const char* host_path = lookup(host, "PATH");
    const std::size_t path_length = absolute_entries(host_path, nullptr);
    // confstr counts the terminator; 0 means no default is known.
    const std::size_t default_size = path_length == 0 ? ::confstr(_CS_PATH, nullptr, 0) : 0;
    const char* ctype = ctype_in_effect(host);
    const std::size_t ctype_length = ctype != nullptr ? std::strlen(ctype) : 0;

    constexpr std::size_t kAdded = 4;  // PATH, LC_CTYPE, LC_TIME, LC_NUMERIC
    const std::size_t pointers = (kept + kAdded + 1) * sizeof(char*);
    const std::size_t text_size = sizeof("PATH=") + path_length + default_size + sizeof("LC_CTYPE=") + ctype_length +
                                  sizeof("LC_TIME=C") + sizeof("LC_NUMERIC=C");
    void* block = std::malloc(pointers + text_size);
    if (block == nullptr) {
        return;
    }
    auto** entries = static_cast<char**>(block);
    char* text = static_cast<char*>(block) + pointers;
    std::size_t n = 0;
    for (char* const* e = host; e != nullptr && *e != nullptr; ++e) {
        if (!is_left_out(*e)) {
            entries[n++] = *e;
        }
    }
    entries[n++] = text;
    std::memcpy(text, "PATH=", 5);
    char* value = text + 5;
    std::size_t length = absolute_entries(host_path, value);
    if (length == 0 && default_size > 0 && ::confstr(_CS_PATH, value, default_size) == default_size) {
        length = default_size - 1;
    }
    value[length] = '\0';
    text = value + length + 1;
    if (ctype != nullptr) {
        entries[n++] = text;
        text = put(text, "LC_CTYPE", ctype, ctype_length);
    }
    entries[n++] = text;
    text = put(text, "LC_TIME", "C", 1);
    entries[n++] = text;
    (void)put(text, "LC_NUMERIC", "C", 1);
    entries[n] = nullptr;
    entries_ = entries;
}

ListingEnvironment::~ListingEnvironment() {
    std::free(static_cast<void*>(entries_));
}

}  // namespace kv
