#include "stand_in_ps.h"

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

StandInPs::StandInPs(const std::string& script_body) : path_("PATH", dir_.path()) {
    dir_.write("ps", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + dir_.path() + "/arguments'\n" + script_body, true);
}

std::string StandInPs::arguments() const {
    return dir_.read("arguments");
}

}  // namespace kvtest
