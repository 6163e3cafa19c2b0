// Rows of the process listing "ps -eo pid,comm,time,start_time --sort pid".
#ifndef KV_TABLES_PROCESS_LISTING_H
#define KV_TABLES_PROCESS_LISTING_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "common/line_reader.h"
#include "kestro_vantel.h"
#include "tables/request.h"

namespace kv {

struct ProcessRow {
    std::int32_t pid = 0;
    char comm[25] = {};  // mirrors the record
    std::int32_t time = 0;
    std::int32_t start_time = 0;
};

// Parses one listing line, split on white space. The first field is the pid,
// the last the start time, the one before it the CPU time; each is the
// integer of its leading digits (0 when it starts with none, INT32_MAX when
// the digits exceed it). What lies between the first field and the last two,
// trimmed, is the command name, kept whole with its inner spaces and cut to
// 24 bytes. A line of three fields is the row of a process with an empty (or
// blank) name when its last two read as a time ([dd-]hh:mm:ss) and a start
// (hh:mm, MmmDD or YYYY). False, leaving row untouched, when the line is not
// a row: fewer fields, or a first field that starts with no digit.
bool parse_process_line(const char* line, ProcessRow& row) noexcept;

// The rows of a listing stream positioned after its header, in order.
// Lines that are not rows are skipped, and so is the row of the listing's
// own process, whose id is given.
class ProcessRows {
public:
    ProcessRows(std::FILE* listing, pid_t listing_pid) noexcept : lines_(listing), listing_pid_(listing_pid) {}

    // The next row, or false at the end of the listing.
    bool next(ProcessRow& row) noexcept;

private:
    LineReader lines_;
    pid_t listing_pid_;
};

// The lookup part of get_vokProcessEntry, over rows after the header, for
// a request as process_request reads it. Fills entry (which arrives zeroed)
// on STATUS_OK and leaves it zeroed otherwise; returns STATUS_OK,
// ERR_NO_DATA or ERR_BAD_MODE, and ERR_NO_INSTANCE for a request that names
// no row (which the call answers before it starts a listing).
std::uint32_t lookup_process(ProcessRows& rows, ProcessRequest request, std::uint32_t pid,
                             vokProcessEntry& entry) noexcept;

}  // namespace kv

#endif
