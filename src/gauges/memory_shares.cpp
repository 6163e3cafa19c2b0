/*
 * Walks a listing line by line, letting strtof step from number to number.
 */
#include "gauges/memory_shares.h"

#include "common/c_locale.h"
#include "common/line_reader.h"

namespace kv {

float sum_memory_shares(std::FILE* listing) noexcept {
    LineReader lines(listing);
    const CNumericLocale c_locale;
    float sum = 0.0F;
    while (const char* line = lines.next()) {
        for (const char* pos = line;;) {
            char* end = nullptr;
            const float value = c_locale.strtof(pos, &end);
            // strtof sets end to pos when it converts nothing, which also ends the loop at the
            // line's end.
            if (end == pos) {
                break;
            }
            sum += value;
            pos = end;
        }
    }
    return sum;
}

}  // namespace kv
