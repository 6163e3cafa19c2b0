#include "subprocess.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvtest {

std::string shell_output(const std::string& command) {
    std::string text;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            text.append(buf, n);
        }
        ::pclose(p);
    }
    return text;
}

std::string read_to_end(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return text;
}

std::string ChildRun::ending() const {
    if (WIFSIGNALED(wait_status)) {
        return std::string("killed by ") + ::strsignal(WTERMSIG(wait_status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(wait_status));
}

ChildRun run_in_child(const std::function<bool()>& check, const ChildSetup& setup) {
    ChildRun run;
    int output[2] = {-1, -1};
    if (setup.capture_output && ::pipe(output) != 0) {
        run.printed = "pipe failed";
        return run;
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        if (setup.capture_output) {
            ::dup2(output[1], STDOUT_FILENO);
            ::close(output[0]);
            ::close(output[1]);
        }
        if (setup.without_descriptors) {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 0;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        const bool ok = check();
        std::fflush(stdout);
        ::_exit(ok ? 0 : 1);
    }
    if (child < 0) {
        if (setup.capture_output) {
            ::close(output[0]);
            ::close(output[1]);
        }
        run.printed = "fork failed";
        return run;
    }
    if (setup.capture_output) {
        ::close(output[1]);
        run.printed = read_to_end(output[0]);
    }
    while (::waitpid(child, &run.wait_status, 0) < 0 && errno == EINTR) {
    }
    run.passed = WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0;
    return run;
}

}  // namespace kvtest
