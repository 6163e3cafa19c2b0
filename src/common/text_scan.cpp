#include "common/text_scan.h"

#include <cstring>

#include "kestro_vantel.h"

namespace kv {

const char* skip_first_field(const char* line) noexcept {
    return skip_first_field(line, line + std::strlen(line));
}

const char* skip_first_field(const char* line, const char* end) noexcept {
    while (line != end && *line != '\0' && *line != ' ') {
        ++line;
    }
    while (line != end && *line == ' ') {
        ++line;
    }
    return line;
}

std::uint32_t skip_header_line(std::FILE* stream) noexcept {
    for (int c = std::getc(stream); c != EOF; c = std::getc(stream)) {
        if (c == '\n') {
            return STATUS_OK;
        }
    }
    return ERR_NO_DATA;
}

}  // namespace kv
