// Process listings the tests print through a stand-in ps or read as streams,
// and the records their rows make.
#ifndef KV_TESTS_PROCESS_LISTINGS_H
#define KV_TESTS_PROCESS_LISTINGS_H

#include <string>

#include "kestro_vantel.h"
#include "process_record.h"
#include "test_files.h"

namespace kvtest {

inline const std::string kTableHeader = file::table_header;

// Processes 1, 2, 7 and 9, rows only, with the column forms ps prints.
inline const std::string kFourRows = file::four_rows;
inline const std::string kFourRowListing = kTableHeader + kFourRows;
inline const vokProcessEntry kInit = row(1, "init", 0, 0);
inline const vokProcessEntry kKthreadd = row(2, "kthreadd", 0, 0);
inline const vokProcessEntry kSshd = row(7, "sshd", 1, 13);
inline const vokProcessEntry kAgent = row(9, "agent", 0, 2025);

// A stand-in script: a header, the row of process 1, then rows of process 7
// without end. Only a listing the library closes early ends.
inline constexpr const char* kEndlessRows =
    "echo 'PID COMMAND TIME START'\n"
    "echo '1 init 00:00:01 10:00'\n"
    "while :; do echo '7 filler 00:00:00 10:00'; done\n";

}  // namespace kvtest

#endif
