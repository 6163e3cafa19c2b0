/*
 * Two forward scans that stop at a separator, one over a string, the other over a stream.
 */
#include "common/text_scan.h"

#include "kestro_vantel.h"

namespace kv {

const char* skip_first_field(const char* line) noexcept {
    while (*line != '\0' && *line != ' ') {
        ++line;
    }
    while (*line == ' ') {
        ++line;
    }
    return line;
}

std::uint32_t skip_header_line(std::FILE* stream) noexcept {
    // c is an int so that EOF stays distinct from a 0xFF byte.
    for (int c = std::getc(stream); c != EOF; c = std::getc(stream)) {
        if (c == '\n') {
            return STATUS_OK;
        }
    }
    return ERR_NO_DATA;
}

}  // namespace kv
