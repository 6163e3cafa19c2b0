/*
 * Builds shell text for a fake ps and installs it in a temporary directory that becomes PATH. The
 * static functions only make strings; the constructor writes one of them to the file body, beside
 * the ps script, and the accessors read back the file arguments.
 */
#include "stand_in_ps.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "test_files.h"

namespace kvtest {

std::string StandInPs::listing(const std::string& fixture, bool own_row) {
    // One single-quoted word, printed as it stands, without a newline the
    // fixture itself lacks.
    std::string quoted;
    for (const char c : fixture) {
        // A quote cannot be escaped inside single quotes, so each one closes the word, adds an
        // escaped quote and opens it again: it's becomes it'\''s.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return "printf '%s' '" + quoted + "'\n" + (own_row ? "own_row\n" : "");
}

std::string StandInPs::listing_then(const std::string& printed, Ending ending, const std::string& never_printed) {
    const char* end = "end_as exit 0\n";
    switch (ending) {
    case Ending::Exit0: break;
    case Ending::Exit3: end = "end_as exit 3\n"; break;
    case Ending::Killed: end = "end_as kill KILL\n"; break;
    case Ending::Terminated: end = "end_as kill TERM\n"; break;
    }
    return listing(printed) + end + (never_printed.empty() ? "" : listing(never_printed));
}

std::string StandInPs::system_ps() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string ps = "/usr/bin/ps";
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && dir[0] == '/' && ::access((dir + "/ps").c_str(), X_OK) == 0) {
            ps = dir + "/ps";
            break;
        }
    }
    return "exec '" + ps + "' \"$@\"\n";
}

// dir_ is declared before path_, so the directory exists when PATH is pointed at it, and path_ is
// destroyed before the directory is removed.
StandInPs::StandInPs(const std::string& script_body) : path_("PATH", dir_.path()) {
    dir_.write("body", script_body);
    dir_.write("ps", file::stand_in_ps, true);
}

std::string StandInPs::arguments() const {
    return dir_.read("arguments");
}

int StandInPs::runs() const {
    const std::string text = arguments();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace kvtest
