/*
 * Changes process-wide state in constructors and puts it back in destructors, so objects that
 * touch the same variable or directory must be destroyed in reverse order of creation. The locale
 * builder points LOCPATH at its scratch directory before it runs localedef through the shell.
 */
#include "host_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "subprocess.h"

namespace kvtest {

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Copied at once, because a later setenv or unsetenv may invalidate getenv's pointer; a
    // variable set to "" stays distinct from an unset one.
    if (const char* old = std::getenv(name_.c_str())) {
        saved_ = old;
    }
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedVariable::~ScopedVariable() {
    if (saved_) {
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

WorkingDirectory::WorkingDirectory(const std::string& dir) {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr || ::chdir(dir.c_str()) != 0) {
        // cwd is null if getcwd failed, which free accepts.
        std::free(cwd);
        throw std::runtime_error("cannot change the working directory to " + dir);
    }
    saved_ = cwd;
    std::free(cwd);
}

WorkingDirectory::~WorkingDirectory() {
    (void)::chdir(saved_.c_str());
}

namespace {

std::string byte_order_flag(bool for_target) {
    if (!for_target) {
        return "";
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return " --big-endian";
#else
    return " --little-endian";
#endif
}

}  // namespace

GeneratedLocale::GeneratedLocale(const std::string& source, bool for_target)
    : name_(source + ".UTF-8"), locpath_("LOCPATH", dir_.path()) {
    const std::string out = dir_.path() + "/" + name_;
    const std::string command = "localedef -c" + byte_order_flag(for_target) + " -i " + source + " -f UTF-8";
    // localedef's last line and its exit status; nothing else is kept.
    const std::string said =
        shell_output("{ " + command + " '" + out + "'; echo \"exit status $?\"; } 2>&1 | tail -n 2");
    struct stat made {};
    // The file decides, not the exit status: with -c, localedef can report warnings through a
    // nonzero status and still write the locale.
    ok_ = ::stat((out + "/LC_CTYPE").c_str(), &made) == 0;
    // For "exit status 1\n" the last kept index is 12, so 13 characters stay; with no such
    // character, npos + 1 wraps to 0 and gives "".
    why_ = ok_ ? "" : command + " made no LC_CTYPE: " + said.substr(0, said.find_last_not_of('\n') + 1);
}

}  // namespace kvtest
