#include "tables/process_listing.h"

#include <climits>
#include <cstring>

#include "common/chars.h"

namespace kv {
namespace {

struct Span {
    const char* begin = nullptr;
    const char* end = nullptr;
};

// The fields of a line split on white space that a row is read from.
struct LineFields {
    Span first;
    Span before_last;
    Span last;
    int count = 0;
};

LineFields split_fields(const char* line) noexcept {
    LineFields fields;
    for (const char* p = line; *p != '\0';) {
        while (is_space(*p)) {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        const char* begin = p;
        while (*p != '\0' && !is_space(*p)) {
            ++p;
        }
        const Span found{begin, p};
        if (fields.count == 0) {
            fields.first = found;
        }
        fields.before_last = fields.last;
        fields.last = found;
        ++fields.count;
    }
    return fields;
}

// True when every character of field is a digit or one of also, and the
// first is a digit.
bool digits_and(Span field, const char* also) noexcept {
    if (!is_digit(*field.begin)) {
        return false;
    }
    for (const char* p = field.begin; p != field.end; ++p) {
        if (!is_digit(*p) && std::strchr(also, *p) == nullptr) {
            return false;
        }
    }
    return true;
}

// The CPU time column: [dd-]hh:mm:ss.
bool reads_as_time(Span field) noexcept {
    return digits_and(field, ":-");
}

// The start column in the C locale: hh:mm (today), MmmDD (this year) or
// YYYY.
bool reads_as_start(Span field) noexcept {
    if (digits_and(field, ":")) {
        return true;
    }
    const char* p = field.begin;
    return field.end - p == 5 && is_alpha(p[0]) && is_alpha(p[1]) && is_alpha(p[2]) && is_digit(p[3]) && is_digit(p[4]);
}

// The integer of the leading digits of a field, saturating at INT32_MAX.
std::int32_t leading_int(Span field) noexcept {
    std::int64_t value = 0;
    for (const char* p = field.begin; p != field.end && is_digit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) {
            return INT32_MAX;
        }
    }
    return static_cast<std::int32_t>(value);
}

// Process ids compare as unsigned 32-bit values.
constexpr std::uint32_t id_of(const ProcessRow& row) noexcept {
    return static_cast<std::uint32_t>(row.pid);
}

void copy_row(const ProcessRow& row, vokProcessEntry& entry) noexcept {
    entry.pid = row.pid;
    std::memcpy(entry.comm, row.comm, sizeof(entry.comm));
    entry.time = row.time;
    entry.start_time = row.start_time;
}

std::uint32_t first_row(ProcessRows& rows, vokProcessEntry& entry) noexcept {
    ProcessRow row;
    if (!rows.next(row)) {
        return ERR_NO_DATA;
    }
    copy_row(row, entry);
    return STATUS_OK;
}

std::uint32_t exact_row(ProcessRows& rows, std::uint32_t pid, vokProcessEntry& entry) noexcept {
    ProcessRow row;
    while (rows.next(row)) {
        if (id_of(row) == pid) {
            copy_row(row, entry);
            return STATUS_OK;
        }
    }
    return ERR_NO_DATA;
}

// The first row past pid: prev is the row looked at, cur the one after it.
// A prev equal to pid hands back cur, whatever its id; otherwise the first
// of them whose id is greater (unsigned). Relies on the listing's ascending
// order and stops at the first row past pid.
std::uint32_t next_row(ProcessRows& rows, std::uint32_t pid, vokProcessEntry& entry) noexcept {
    ProcessRow prev;
    ProcessRow cur;
    if (!rows.next(prev)) {
        return ERR_NO_DATA;
    }
    for (;; prev = cur) {
        const bool prev_past = id_of(prev) > pid;
        if (!prev_past && !rows.next(cur)) {
            return ERR_NO_DATA;
        }
        if (prev_past || id_of(prev) == pid || id_of(cur) > pid) {
            copy_row(prev_past ? prev : cur, entry);
            return STATUS_OK;
        }
    }
}

}  // namespace

bool parse_process_line(const char* line, ProcessRow& row) noexcept {
    const LineFields fields = split_fields(line);
    if (fields.count < 3 || !is_digit(*fields.first.begin)) {
        return false;
    }
    // Three fields are a row only as a process whose name is empty or blank:
    // ps then prints nothing between the pid and the time.
    if (fields.count == 3 && !(reads_as_time(fields.before_last) && reads_as_start(fields.last))) {
        return false;
    }
    ProcessRow parsed;
    parsed.pid = leading_int(fields.first);
    parsed.time = leading_int(fields.before_last);
    parsed.start_time = leading_int(fields.last);
    // The name is everything between the pid and the CPU time, trimmed.
    const char* name = fields.first.end;
    while (is_space(*name)) {
        ++name;
    }
    const char* name_end = fields.before_last.begin;
    while (name_end > name && is_space(name_end[-1])) {
        --name_end;
    }
    const auto length = name_end > name ? static_cast<std::size_t>(name_end - name) : 0;
    std::memcpy(parsed.comm, name, length < sizeof(parsed.comm) - 1 ? length : sizeof(parsed.comm) - 1);
    row = parsed;
    return true;
}

bool ProcessRows::next(ProcessRow& row) noexcept {
    while (const char* line = lines_.next()) {
        ProcessRow parsed;
        if (parse_process_line(line, parsed) && parsed.pid != listing_pid_) {
            row = parsed;
            return true;
        }
    }
    return false;
}

std::uint32_t lookup_process(ProcessRows& rows, ProcessRequest request, std::uint32_t pid,
                             vokProcessEntry& entry) noexcept {
    switch (request) {
    case ProcessRequest::kFirstRow: return first_row(rows, entry);
    case ProcessRequest::kExact: return exact_row(rows, pid, entry);
    case ProcessRequest::kNext: return next_row(rows, pid, entry);
    case ProcessRequest::kBadMode: return ERR_BAD_MODE;
    case ProcessRequest::kNoInstance: break;
    }
    return ERR_NO_INSTANCE;
}

}  // namespace kv
