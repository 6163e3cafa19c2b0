#include "pid_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "subprocess.h"

namespace kvtest {
namespace {

constexpr int kNamespaceSkip = 77;

[[noreturn]] void give_up(int report_fd, const char* step) {
    const std::string why = std::string(step) + ": " + std::strerror(errno);
    (void)!::write(report_fd, why.data(), why.size());
    ::_exit(kNamespaceSkip);
}

// pid 1 of the fresh namespace: mounts its own /proc, names itself and
// writes what report returns on report_fd.
[[noreturn]] void run_as_init(int report_fd, const std::function<std::string()>& report) {
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        give_up(report_fd, "mounting a fresh /proc");
    }
    ::prctl(PR_SET_NAME, kNamespaceInit);
    const std::string text = report();
    (void)!::write(report_fd, text.data(), text.size());
    ::_exit(0);
}

// The forked child that unshares the namespaces and starts their pid 1.
[[noreturn]] void start_namespace(int report_fd, const std::function<std::string()>& report) {
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
        give_up(report_fd, "unshare(CLONE_NEWPID | CLONE_NEWNS)");
    }
    if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
        give_up(report_fd, "making / private");
    }
    const pid_t init = ::fork();  // the first child is pid 1 of the namespace
    if (init == 0) {
        run_as_init(report_fd, report);
    }
    int status = 0;
    ::waitpid(init, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

NamespaceRun run_in_pid_namespace(const std::function<std::string()>& report) {
    NamespaceRun run;
    if (::geteuid() != 0) {
        run.skip = "a private PID namespace with its own /proc needs root";
        return run;
    }
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        run.skip = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        start_namespace(pipe_ends[1], report);
    }
    ::close(pipe_ends[1]);
    run.text = read_to_end(pipe_ends[0]);
    int status = 0;
    run.status = ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (run.status == kNamespaceSkip) {
        run.skip = "no private PID namespace here (" + run.text + ")";
    }
    return run;
}

}  // namespace kvtest
