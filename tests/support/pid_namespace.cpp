#include "pid_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "private_mounts.h"
#include "subprocess.h"

namespace kvtest {
namespace {

constexpr int kNamespaceSkip = 77;

[[noreturn]] void give_up(int report_fd, const std::string& why) {
    (void)!::write(report_fd, why.data(), why.size());
    ::_exit(kNamespaceSkip);
}

[[noreturn]] void give_up_at(int report_fd, const char* step) {
    give_up(report_fd, std::string(step) + ": " + std::strerror(errno));
}

// The PID and mount namespaces, with the mount that holds /proc private, so
// that the fresh /proc mounted over it stays in them.
void unshare_pid_and_mounts(int report_fd) {
    std::string why = unshare_namespaces(CLONE_NEWPID | CLONE_NEWNS);
    why = why.empty() ? make_private_mount_holding("/proc") : why;
    if (!why.empty()) {
        give_up(report_fd, why);
    }
}

// The namespace's own /proc, with /proc/meminfo pinned: a copy of it, taken
// now, is bind-mounted over it (the copy's name gone once it is mounted), so
// that every reading of the memory summary in the namespace, the library's
// and a test's own, reads the one snapshot, however the machine's memory
// moves meanwhile.
void mount_own_proc(int report_fd) {
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        give_up_at(report_fd, "mount(\"proc\", \"/proc\", \"proc\")");
    }
    const std::string text = read_to_end(::open("/proc/meminfo", O_RDONLY | O_CLOEXEC));
    if (text.empty()) {
        give_up_at(report_fd, "reading the fresh /proc/meminfo");
    }
    char copy[] = "/tmp/kv-meminfo-XXXXXX";
    const int fd = ::mkostemp(copy, O_CLOEXEC);
    if (fd < 0) {
        give_up_at(report_fd, "mkostemp(\"/tmp/kv-meminfo-XXXXXX\")");
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const std::string why = !written ? "writing " + std::string(copy)
                            : ::mount(copy, "/proc/meminfo", "none", MS_BIND, nullptr) != 0
                                ? "mount(\"" + std::string(copy) + "\", \"/proc/meminfo\", MS_BIND)"
                                : "";
    const int error = errno;
    ::close(fd);
    ::unlink(copy);
    if (!why.empty()) {
        errno = error;
        give_up_at(report_fd, why.c_str());
    }
}

// pid 1 of the fresh namespace: mounts its own /proc, names itself and
// writes what report returns on report_fd.
[[noreturn]] void run_as_init(int report_fd, const std::function<std::string()>& report) {
    mount_own_proc(report_fd);
    ::prctl(PR_SET_NAME, kNamespaceInit);
    const std::string text = report();
    (void)!::write(report_fd, text.data(), text.size());
    ::_exit(0);
}

// The forked child that unshares the namespaces and starts their pid 1.
[[noreturn]] void start_namespace(int report_fd, const std::function<std::string()>& report) {
    unshare_pid_and_mounts(report_fd);
    const pid_t init = ::fork();  // the first child is pid 1 of the namespace
    if (init == 0) {
        run_as_init(report_fd, report);
    }
    int status = 0;
    ::waitpid(init, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// pid 1 of the namespace: reaps every process that ends there and exits
// with the status of the program (pid 2) once nothing is left.
[[noreturn]] void reap_as_init(pid_t program) {
    int program_status = 0;
    int status = 0;
    for (pid_t ended = 0; (ended = ::wait(&status)) > 0 || errno == EINTR;) {
        program_status = ended == program ? status : program_status;
    }
    ::_exit(exit_status(program_status));
}

// In the namespace's first process: its /proc, then the program as pid 2.
// Returns only in pid 2.
void fork_program_as_init(int report_fd) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    mount_own_proc(report_fd);
    ::close(report_fd);
    const pid_t program = ::fork();
    if (program != 0) {
        reap_as_init(program);
    }
}

// The forked child that unshares the namespaces; returns only in pid 2.
void continue_in_namespace(int report_fd) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    unshare_pid_and_mounts(report_fd);
    const pid_t init = ::fork();
    if (init == 0) {
        fork_program_as_init(report_fd);
        return;
    }
    ::close(report_fd);
    int status = 0;
    ::waitpid(init, &status, 0);
    ::_exit(exit_status(status));
}

}  // namespace

std::string continue_in_pid_namespace() {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        continue_in_namespace(pipe_ends[1]);
        return "";
    }
    ::close(pipe_ends[1]);
    const std::string why = read_to_end(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!why.empty()) {
        return "no private PID namespace here (" + why + ")";
    }
    ::_exit(exit_status(status));
}

NamespaceRun run_in_pid_namespace(const std::function<std::string()>& report) {
    NamespaceRun run;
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
