#include "stand_in_ps.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace kvtest {

std::string StandInPs::listing(const std::string& fixture, bool own_row) {
    // The fixture goes through a quoted here-document, so it is printed as
    // it stands, without a newline the fixture itself lacks.
    std::string body = "/bin/cat <<'KV_FIXTURE_END' | /usr/bin/head -c -1\n" + fixture + "\nKV_FIXTURE_END\n";
    if (own_row) {
        body += "echo \"$$ ps 00:00:00 10:00\"\n";
    }
    return body;
}

std::string StandInPs::listing_then(const std::string& printed, Ending ending, const std::string& never_printed) {
    const char* end = "exit 0\n";
    switch (ending) {
    case Ending::Exit0: break;
    case Ending::Exit3: end = "exit 3\n"; break;
    case Ending::Killed: end = "kill -KILL $$\n"; break;
    case Ending::Terminated: end = "kill -TERM $$\n"; break;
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

StandInPs::StandInPs(const std::string& script_body) : path_("PATH", dir_.path()) {
    dir_.write("ps", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + dir_.path() + "/arguments'\n" + script_body, true);
}

std::string StandInPs::arguments() const {
    return dir_.read("arguments");
}

int StandInPs::runs() const {
    const std::string text = arguments();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace kvtest
