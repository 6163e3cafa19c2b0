/*
 * Forks one idle child per name and holds the parent until that child has named itself, with
 * end-of-file on a pipe as the signal. Started children collect in pids_, which the destructor
 * uses to kill and reap them.
 */
#include "named_sleepers.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "subprocess.h"

namespace kvtest {
namespace {

std::vector<std::string> numbered(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(NamedSleepers::name_of(i));
    }
    return names;
}

}  // namespace

NamedSleepers::NamedSleepers(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        int named[2];
        if (::pipe(named) != 0) {
            return;
        }
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(named[0]);
            ::prctl(PR_SET_NAME, name.c_str());
            ::close(named[1]);  // tells the parent the name is set
            // pause returns after a handled signal; the loop keeps the child from running on into
            // the parent's code.
            for (;;) {
                ::pause();
            }
        }
        ::close(named[1]);
        if (child < 0) {
            ::close(named[0]);
            return;
        }
        (void)read_to_end(named[0]);  // returns once the child closed its end
        pids_.push_back(child);
    }
}

NamedSleepers::NamedSleepers(int count) : NamedSleepers(numbered(count)) {}

NamedSleepers::~NamedSleepers() {
    for (const pid_t p : pids_) {
        ::kill(p, SIGKILL);
    }
    // Waiting begins once SIGKILL has gone to the whole list, and a wait interrupted by a signal
    // is retried so the child is still reaped.
    for (const pid_t p : pids_) {
        while (::waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace kvtest
