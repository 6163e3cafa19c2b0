// The "C" numeric locale as an object, for parsing numbers the way /proc and
// ps print them (a decimal point), whatever locale the host has set.
#ifndef KV_COMMON_C_LOCALE_H
#define KV_COMMON_C_LOCALE_H

#include <cstdlib>

#include <locale.h>  // NOLINT(modernize-deprecated-headers): newlocale and strtof_l are POSIX/glibc

namespace kv {

class CNumericLocale {
public:
    CNumericLocale() noexcept : locale_(::newlocale(LC_NUMERIC_MASK, "C", nullptr)) {}
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;
    // A null locale means it could not be made, and strtof then parses in
    // the host's locale: a moved-from object would do so silently.
    CNumericLocale(CNumericLocale&&) = delete;
    CNumericLocale& operator=(CNumericLocale&&) = delete;
    ~CNumericLocale() {
        if (locale_ != nullptr) {
            ::freelocale(locale_);
        }
    }

    // strtof in the "C" locale; in the host's locale should the locale
    // object have been impossible to make (out of memory).
    float strtof(const char* text, char** end) const noexcept {
        return locale_ != nullptr ? ::strtof_l(text, end, locale_) : std::strtof(text, end);
    }

private:
    locale_t locale_;
};

}  // namespace kv

#endif
