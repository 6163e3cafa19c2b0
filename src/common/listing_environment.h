// The environment a listing command runs in.
#ifndef KV_COMMON_LISTING_ENVIRONMENT_H
#define KV_COMMON_LISTING_ENVIRONMENT_H

namespace kv {

// The host's environment with four changes, made so that the host's
// settings cannot change what a listing's rows say or which program prints
// them:
//  - PATH keeps the absolute entries of the host's PATH, in order; empty and
//    relative ones (which name the working directory) are dropped, and when
//    none is left it is the system's default path (confstr _CS_PATH).
//  - Times and numbers are printed in the C locale's forms: LC_TIME=C and
//    LC_NUMERIC=C, and no LC_ALL that would override them.
//  - The character set stays the host's: LC_CTYPE is set to what was in
//    effect (LC_ALL, else LC_CTYPE, else LANG), so a UTF-8 name stays UTF-8.
//  - ps takes no personality or format from the host: PS_PERSONALITY,
//    CMD_ENV, PS_FORMAT and I_WANT_A_BROKEN_PS are left out.
// Everything lives in one allocation, released with the object.
//
// The host's array is read once: counted, then copied, no more entries than
// were counted; the copy is measured, and the block sized and filled from
// it, each added value no longer than measured. A host that changes its
// environment during a call breaks the host contract, as it would for
// getenv (setenv may free the array being read); whatever it changes, no
// entry is ever written past the block.
class ListingEnvironment {
public:
    // host points to the variable that names the host's environment
    // (environ); it is read afresh for the count and for the copy.
    explicit ListingEnvironment(char** const* host) noexcept;
    ListingEnvironment(const ListingEnvironment&) = delete;
    ListingEnvironment& operator=(const ListingEnvironment&) = delete;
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
