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

// The entries the listing's environment adds: PATH, LC_CTYPE, LC_TIME and
// LC_NUMERIC.
constexpr std::size_t kAdded = 4;

// The value of entry when it is name=value, else nullptr.
const char* value_of(const char* entry, const char* name) noexcept {
    const std::size_t n = std::strlen(name);
    return std::strncmp(entry, name, n) == 0 && entry[n] == '=' ? entry + n + 1 : nullptr;
}

bool is_left_out(const char* entry) noexcept {
    return std::any_of(kLeftOut.begin(), kLeftOut.end(),
                       [entry](const char* name) { return value_of(entry, name) != nullptr; });
}

// Writes the absolute entries of path, joined by ':', to out (when out is
// not null, and no more than capacity bytes) and returns their length.
std::size_t absolute_entries(const char* path, char* out, std::size_t capacity) noexcept {
    std::size_t length = 0;
    while (path != nullptr && *path != '\0') {
        const char* end = std::strchr(path, ':');
        const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - path) : std::strlen(path);
        if (n > 0 && path[0] == '/') {
            const std::size_t sep = length > 0 ? 1 : 0;
            if (out != nullptr) {
                if (length + sep + n > capacity) {
                    break;
                }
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

// Writes "name=" at text; returns where the value goes.
char* put_name(char* text, const char* name) noexcept {
    const std::size_t n = std::strlen(name);
    std::copy_n(name, n, text);
    text[n] = '=';
    return text + n + 1;
}

// Appends "name=", at most n bytes of value and a terminator at text;
// returns the byte after it.
char* put(char* text, const char* name, const char* value, std::size_t n) noexcept {
    char* out = put_name(text, name);
    n = strnlen(value, n);
    std::copy_n(value, n, out);
    out[n] = '\0';
    return out + n + 1;
}

// Entry i of the host's array, loaded once: a host breaking the contract
// may be storing to it meanwhile, and a value read twice could differ.
char* entry_at(char* const* env, std::size_t i) noexcept {
    return __atomic_load_n(&env[i], __ATOMIC_RELAXED);
}

// The number of entries of env.
std::size_t entry_count(char* const* env) noexcept {
    std::size_t n = 0;
    while (env != nullptr && entry_at(env, n) != nullptr) {
        ++n;
    }
    return n;
}

// The host's entries, copied into a new block with room for the added
// pointers and the terminator; *copied says how many. The array is read in
// two short loops that only load pointers, counted, then copied, no more
// entries than were counted. *host is read afresh for each: a host that
// changed its environment in between may have freed the array counted.
char** copy_host_entries(char** const* host, std::size_t* copied) noexcept {
    const std::size_t count = entry_count(__atomic_load_n(host, __ATOMIC_RELAXED));
    auto* entries = static_cast<char**>(std::malloc((count + kAdded + 1) * sizeof(char*)));
    if (entries == nullptr) {
        return nullptr;
    }
    char* const* env = __atomic_load_n(host, __ATOMIC_RELAXED);
    std::size_t n = 0;
    for (; env != nullptr && n < count; ++n) {
        char* entry = entry_at(env, n);
        if (entry == nullptr) {
            break;
        }
        entries[n] = entry;
    }
    *copied = n;
    return entries;
}

// What the listing's environment takes from the host's entries.
struct Measure {
    std::size_t count = 0;              // host entries, each kept or left out
    const char* path = nullptr;         // the host's PATH
    std::size_t path_length = 0;        // of its absolute entries
    std::size_t default_path_size = 0;  // confstr's, terminator included, when there are none
    const char* ctype = nullptr;        // the locale name that decides the character set
    std::size_t ctype_length = 0;

    [[nodiscard]] std::size_t pointers_size() const noexcept { return (count + kAdded + 1) * sizeof(char*); }
    [[nodiscard]] std::size_t block_size() const noexcept {
        return pointers_size() + sizeof("PATH=") + path_length + default_path_size + sizeof("LC_CTYPE=") +
               ctype_length + sizeof("LC_TIME=C") + sizeof("LC_NUMERIC=C");
    }
};

// Finds the values the added entries are made from, each the first of its
// name as getenv finds it. The character set is decided by the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty, as setlocale reads
// them.
Measure measure(char* const* entries, std::size_t count) noexcept {
    struct Found {
        const char* name;
        const char* value;
    };
    std::array<Found, 4> found = {{{"PATH", nullptr}, {"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LANG", nullptr}}};
    for (std::size_t i = 0; i < count; ++i) {
        for (Found& f : found) {
            f.value = f.value != nullptr ? f.value : value_of(entries[i], f.name);
        }
    }
    Measure m;
    m.count = count;
    m.path = found[0].value;
    m.path_length = absolute_entries(m.path, nullptr, 0);
    // confstr counts the terminator; 0 means no default is known.
    m.default_path_size = m.path_length == 0 ? ::confstr(_CS_PATH, nullptr, 0) : 0;
    const auto* ctype = std::find_if(found.begin() + 1, found.end(),
                                     [](const Found& f) { return f.value != nullptr && *f.value != '\0'; });
    m.ctype = ctype != found.end() ? ctype->value : nullptr;
    m.ctype_length = m.ctype != nullptr ? std::strlen(m.ctype) : 0;
    return m;
}

// Fills the block of m.block_size() bytes whose first m.count pointers are
// the host's entries: the kept ones closed up in order, then the added
// entries, each no longer than measured.
void fill(const Measure& m, char** entries) noexcept {
    char* text = reinterpret_cast<char*>(entries) + m.pointers_size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < m.count; ++i) {
        if (!is_left_out(entries[i])) {
            entries[n++] = entries[i];
        }
    }
    entries[n++] = text;
    char* value = put_name(text, "PATH");
    std::size_t length = absolute_entries(m.path, value, m.path_length);
    if (length == 0 && m.default_path_size > 0 &&
        ::confstr(_CS_PATH, value, m.default_path_size) == m.default_path_size) {
        length = m.default_path_size - 1;
    }
    value[length] = '\0';
    text = value + length + 1;
    if (m.ctype != nullptr) {
        entries[n++] = text;
        text = put(text, "LC_CTYPE", m.ctype, m.ctype_length);
    }
    entries[n++] = text;
    text = put(text, "LC_TIME", "C", 1);
    entries[n++] = text;
    (void)put(text, "LC_NUMERIC", "C", 1);
    entries[n] = nullptr;
}

}  // namespace

ListingEnvironment::ListingEnvironment(char** const* host) noexcept {
    std::size_t count = 0;
    char** copy = copy_host_entries(host, &count);
    if (copy == nullptr) {
        return;
    }
    const Measure measured = measure(copy, count);
    void* block = std::realloc(copy, measured.block_size());
    if (block == nullptr) {
        std::free(copy);
        return;
    }
    entries_ = static_cast<char**>(block);
    fill(measured, entries_);
}

ListingEnvironment::~ListingEnvironment() {
    std::free(static_cast<void*>(entries_));
}

}  // namespace kv
