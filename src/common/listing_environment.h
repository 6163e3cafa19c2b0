// The environment a listing command runs in.
#ifndef KV_COMMON_LISTING_ENVIRONMENT_H
#define KV_COMMON_LISTING_ENVIRONMENT_H

namespace kv {

// The few host variables a listing's environment is made from, each the
// value getenv gives, or nullptr when unset.
struct HostSettings {
    const char* path = nullptr;
    const char* lc_all = nullptr;
    const char* lc_ctype = nullptr;
    const char* lang = nullptr;
};

// Reads the four variables, each once, with getenv.
HostSettings host_settings() noexcept;

// A made environment, nothing of the host's carried over but what is named
// here, so that no host variable can change what ps prints, how the shell
// runs it, or what reaches the host's standard error:
//  - PATH: the absolute entries of the host's PATH, in order (empty and
//    relative ones name the working directory); when none is left, the
//    system's default path (confstr _CS_PATH). PATH is never empty: without
//    a default the environment is not made.
//  - LC_CTYPE: the first of LC_ALL, LC_CTYPE and LANG that is set and not
//    empty, as setlocale reads them, so names keep the host's character set.
//  - LC_TIME=C and LC_NUMERIC=C: times and numbers in the C locale's forms.
// Each host value is read once, when copied; the entries, their text and
// the terminating null pointer live in one allocation, released with the
// object.
class ListingEnvironment {
public:
    explicit ListingEnvironment(const HostSettings& host) noexcept;
    ListingEnvironment(const ListingEnvironment&) = delete;
    ListingEnvironment& operator=(const ListingEnvironment&) = delete;
    // A null block means the environment could not be made: a moved-from
    // object would read as a failed one.
    ListingEnvironment(ListingEnvironment&&) = delete;
    ListingEnvironment& operator=(ListingEnvironment&&) = delete;
    ~ListingEnvironment();

    // The NULL-terminated environment, or nullptr when it could not be made.
    [[nodiscard]] char* const* get() const noexcept { return entries_; }

private:
    char** entries_ = nullptr;
};

}  // namespace kv

#endif
