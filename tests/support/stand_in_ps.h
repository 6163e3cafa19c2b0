// A stand-in "ps", alone on PATH for the lifetime of the object.
#ifndef KV_TESTS_STAND_IN_PS_H
#define KV_TESTS_STAND_IN_PS_H

#include <string>

#include "host_environment.h"
#include "temp_dir.h"

namespace kvtest {

// How a stand-in ps ends after printing its listing.
enum class Ending {
    Exit0,
    Exit3,       // a failure exit status
    Killed,      // by SIGKILL, sent to itself
    Terminated,  // by SIGTERM, sent to itself
};

// The one stand-in ps (tests/support/stand-in-ps, built in), alone on PATH,
// recording its arguments, a line per run, and running script_body: shell
// text, which listing() and listing_then() write from a fixture and an
// ending.
class StandInPs {
public:
    // Prints the fixture exactly; with own_row, appends a row whose pid is
    // the script's own process id, as a real listing holds its own process.
    static std::string listing(const std::string& fixture, bool own_row = false);

    // Prints printed exactly, then ends as told; never_printed is the part
    // of the listing an ending by signal keeps from the reader.
    static std::string listing_then(const std::string& printed, Ending ending, const std::string& never_printed = "");

    // Runs the system's ps (the one first on PATH when called) with the
    // arguments it was given: the stand-in then counts real listings.
    static std::string system_ps();

    explicit StandInPs(const std::string& script_body);
    [[nodiscard]] std::string arguments() const;  // "" when ps never ran
    [[nodiscard]] int runs() const;               // the lines of arguments()
    [[nodiscard]] const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    ScopedVariable path_;
};

// No ps at all: PATH is an empty directory alone, for the lifetime of the
// object.
class NoPsOnPath {
public:
    NoPsOnPath() : path_("PATH", empty_.path()) {}

private:
    TempDir empty_;
    ScopedVariable path_;
};

}  // namespace kvtest

#endif
