// A stand-in "ps", alone on PATH for the lifetime of the object.
#ifndef KV_TESTS_STAND_IN_PS_H
#define KV_TESTS_STAND_IN_PS_H

#include <string>

#include "host_environment.h"
#include "temp_dir.h"

namespace kvtest {

// A "ps" script that records its arguments, a line per run, and prints
// script_body's output.
// script_body is shell text; listing() writes a fixture to print verbatim.
class StandInPs {
public:
    // Prints the fixture exactly; with own_row, appends a row whose pid is
    // the script's own process id, as a real listing holds its own process.
    static std::string listing(const std::string& fixture, bool own_row = false);

    explicit StandInPs(const std::string& script_body);
    [[nodiscard]] std::string arguments() const;  // "" when ps never ran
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
