// The ways a listing ends, each once, for both listing calls: the end-to-end
// tests of each call check every row exactly, and the leak proof
// (faults_test.cpp) calls each a thousand times over.
#ifndef KV_TESTS_LISTING_ENDINGS_H
#define KV_TESTS_LISTING_ENDINGS_H

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "expected_output.h"
#include "kestro_vantel.h"
#include "process_listings.h"
#include "process_record.h"
#include "signal_disposition.h"
#include "stand_in_ps.h"

namespace kvtest {

// The stand-in ps of a case, or none on PATH at all.
class ListingSource {
public:
    explicit ListingSource(const std::optional<std::string>& script) {
        if (script) {
            ps_.emplace(*script);
        } else {
            no_ps_.emplace();
        }
    }

    // The stand-in's arguments, a line per run; "" without one.
    [[nodiscard]] std::string arguments() const { return ps_ ? ps_->arguments() : ""; }

private:
    std::optional<StandInPs> ps_;
    std::optional<NoPsOnPath> no_ps_;
};

// Suppresses SIGCHLD's default for the host while a case runs, when asked.
class HostSigchld {
public:
    explicit HostSigchld(bool ignore) {
        if (ignore) {
            ignore_.emplace(SIGCHLD, SIG_IGN);
        }
    }

private:
    std::optional<SignalDisposition> ignore_;
};

struct MemoryEnding {
    const char* name;
    std::optional<std::string> script;  // none: no ps on PATH
    bool sigchld_ignored;
    float want;  // compared bit for bit
    std::string printed;
};

// The ways a memory listing ends, each once.
inline const std::vector<MemoryEnding> kMemoryEndings = {
    {"values", StandInPs::listing("%MEM\n 0.5\n 1.5\n"), false, 2.0F, ""},
    {"header_only", StandInPs::listing("%MEM\n"), false, 0.0F, ""},
    {"partial_last_line", StandInPs::listing("%MEM\n 0.5\n 1.5"), false, 2.0F, ""},
    {"no_header_newline", StandInPs::listing("%MEM"), false, kMemoryFailure, kNoInfoEmpty},
    {"empty", StandInPs::listing(""), false, kMemoryFailure, kNoInfoEmpty},
    {"ps_missing", std::nullopt, false, kMemoryFailure, kNoInfoEmpty},
    {"killed_after_two_of_three", StandInPs::listing_then("%MEM\n 10\n 10\n", Ending::Killed, " 10\n"), false,
     kMemoryFailure, kNoInfo},
    {"terminated_after_header", StandInPs::listing_then("%MEM\n", Ending::Terminated), false, kMemoryFailure, kNoInfo},
    {"exit_status_3_after_one", StandInPs::listing_then("%MEM\n 10\n", Ending::Exit3), false, kMemoryFailure, kNoInfo},
    {"exit_status_0_is_a_measurement", StandInPs::listing_then("%MEM\n 10\n 10\n", Ending::Exit0), false, 20.0F, ""},
    {"sigchld_ignored", StandInPs::listing("%MEM\n 1.5\n 2.5\n"), true, 4.0F, ""},
    // With SIGCHLD ignored the kernel discards the exit status, so a ps
    // that failed after its first value cannot be told from one that
    // succeeded: the values read are the result.
    {"sigchld_ignored_hides_exit_status", StandInPs::listing_then("%MEM\n 10\n", Ending::Exit3), true, 10.0F, ""},
    {"sigchld_ignored_ps_missing", std::nullopt, true, kMemoryFailure, kNoInfoEmpty},
};

struct ProcessEnding {
    const char* name;
    std::optional<std::string> script;  // none: no ps on PATH
    LookupWant lookup;
};

inline const std::string kFourRowsWithOwn = StandInPs::listing(kFourRowListing, true);
inline const std::string kInitRow = kTableHeader + "      1 init            00:00:01 10:00\n";

// The ways a process listing ends and the requests over it, each once.
inline const std::vector<ProcessEnding> kProcessEndings = {
    {"exact_row", kFourRowsWithOwn, exact(7).finds(kvtest::kSshd)},
    {"exact_missing", kFourRowsWithOwn, exact(5).empty(ERR_NO_DATA)},
    {"next_row", kFourRowsWithOwn, next(2).finds(kvtest::kSshd)},
    {"bad_mode", kFourRowsWithOwn, request(1, 7, 3).empty(ERR_BAD_MODE)},
    {"index_len_2_rejected", kFourRowsWithOwn, request(2, 7, MODE_EXACT).unwritten(ERR_NO_INSTANCE)},
    {"exact_pid_0_rejected", kFourRowsWithOwn, request(0, 0, MODE_EXACT).unwritten(ERR_NO_INSTANCE)},
    {"ps_missing", std::nullopt, exact(7).unwritten(ERR_NO_DATA).prints(kNoInfoEmpty)},
    // The listing starts before the mode is looked at, so its failure is
    // what a bad mode reports.
    {"ps_missing_bad_mode", std::nullopt, request(1, 1, 3).unwritten(ERR_NO_DATA).prints(kNoInfoEmpty)},
    {"no_header_newline", StandInPs::listing("    PID COMMAND"), exact(7).unwritten(ERR_NO_DATA).prints(kNoInfoEmpty)},
    {"endless_listing_closed_early", kEndlessRows, exact(1).finds(row(1, "init", 0, 10))},
    {"killed_before_the_row", StandInPs::listing_then(kInitRow, Ending::Killed, "    7 late 00:00:01 10:00\n"),
     exact(7).empty(ERR_NO_DATA).prints(kNoInfo)},
    // A row found before a failing end stands.
    {"row_before_exit_status_3", StandInPs::listing_then(kInitRow, Ending::Exit3),
     exact(1).finds(row(1, "init", 0, 10))},
    // No row to the end of a listing whose ps failed is no empty table: the
    // operator is told, once, and the status stays ERR_NO_DATA.
    {"header_then_exit_status_3_exact", StandInPs::listing_then(kTableHeader, Ending::Exit3),
     exact(7).empty(ERR_NO_DATA).prints(kNoInfo)},
    {"header_then_exit_status_3_next", StandInPs::listing_then(kTableHeader, Ending::Exit3),
     next(7).empty(ERR_NO_DATA).prints(kNoInfo)},
    {"header_then_exit_status_3_first", StandInPs::listing_then(kTableHeader, Ending::Exit3),
     first().empty(ERR_NO_DATA).prints(kNoInfo)},
    {"header_then_killed_exact", StandInPs::listing_then(kTableHeader, Ending::Killed),
     exact(7).empty(ERR_NO_DATA).prints(kNoInfo)},
    {"header_then_killed_next", StandInPs::listing_then(kTableHeader, Ending::Killed),
     next(7).empty(ERR_NO_DATA).prints(kNoInfo)},
    {"header_then_killed_first", StandInPs::listing_then(kTableHeader, Ending::Killed),
     first().empty(ERR_NO_DATA).prints(kNoInfo)},
    {"header_then_exit_status_0_exact", StandInPs::listing_then(kTableHeader, Ending::Exit0),
     exact(7).empty(ERR_NO_DATA)},
    {"header_then_exit_status_0_next", StandInPs::listing_then(kTableHeader, Ending::Exit0),
     next(7).empty(ERR_NO_DATA)},
    {"header_then_exit_status_0_first", StandInPs::listing_then(kTableHeader, Ending::Exit0),
     first().empty(ERR_NO_DATA)},
};

}  // namespace kvtest

#endif
