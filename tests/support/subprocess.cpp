/*
 * Runs shell commands and forked checks and collects what they write. For a check, run_child makes
 * two pipes, one for standard output and one for a report, and forks; child_side applies the
 * setup, runs the body and exits with its result. The parent reads the pipes to their end and then
 * reaps the child. Both public entry points only wrap their callback into a body that returns an
 * exit status.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvtest {

std::string shell_output(const std::string& command) {
    std::string text;
    // A pipe that cannot be made gives an empty string, the same as a command that prints nothing;
    // the command's exit status is not passed on.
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
        // Only EINTR goes round again. The end of the data and any other error both stop the loop,
        // and what was read so far is returned.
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
    // WEXITSTATUS has a meaning only for a child that exited, so a signal is looked for first.
    if (WIFSIGNALED(wait_status)) {
        return std::string("killed by ") + ::strsignal(WTERMSIG(wait_status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(wait_status));
}

namespace {

// Both ends of a close-on-exec pipe, closed with the object.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int ends[2];
        // When pipe2 fails both ends stay -1, which made() reports and the closing functions pass
        // over.
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read_end = ends[0];
            write_end = ends[1];
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_read();
        close_write();
    }
    [[nodiscard]] bool made() const { return read_end >= 0; }
    // Storing -1 makes a second call do nothing, so the destructor can follow an explicit close
    // without closing a number that has since been reused.
    void close_read() { read_end = read_end >= 0 ? (::close(read_end), -1) : -1; }
    void close_write() { write_end = write_end >= 0 ? (::close(write_end), -1) : -1; }
};

// fd read to its end as read_to_end does, piece by piece with a pause
// after each: a slow reader.
std::string read_slowly(int fd, int pause_us) {
    std::string text;
    char buf[256];
    // A read cut short by a signal gives -1 and is tried again without a pause. Unlike read_to_end
    // this leaves fd open, since the Pipe that owns it closes it.
    for (ssize_t n = 0; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
            ::usleep(static_cast<useconds_t>(pause_us));
        } else if (errno != EINTR) {
            break;
        }
    }
    return text;
}

// In the forked child: the setup, then body, whose result is the exit status.
[[noreturn]] void child_side(const std::function<int(int)>& body, const ChildSetup& setup, Pipe& output, Pipe& report) {
    // dup2 must come before the limit is lowered, as it fails for a target at or above the limit.
    // The copy on standard output stays open when the pipe's own ends are closed below, and it is
    // not close-on-exec.
    if (setup.capture_output) {
        ::dup2(output.write_end, STDOUT_FILENO);
    }
    output.close_read();
    output.close_write();
    report.close_read();
    if (setup.without_descriptors) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // A soft limit of 0 refuses every new descriptor, while those already open, such as
        // standard output and the report pipe, go on working.
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int status = body(report.write_end);
    // _exit does not flush stdio, so text the body printed would be lost without this.
    std::fflush(stdout);
    ::_exit(status);
}

ChildRun run_child(const std::function<int(int)>& body, const ChildSetup& setup) {
    ChildRun run;
    Pipe output;
    Pipe report;
    // On this path and when fork fails, passed stays false and printed names the step that failed.
    if (!output.made() || !report.made()) {
        run.printed = "pipe failed";
        return run;
    }
    // Text still buffered here would be copied into the child and written a second time by its own
    // flush.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        child_side(body, setup, output, report);
    }
    if (child < 0) {
        run.printed = "fork failed";
        return run;
    }
    // The parent's write ends must go before it reads: while one is open, read never reports the
    // end.
    output.close_write();
    report.close_write();
    if (setup.capture_output) {
        run.printed = read_slowly(output.read_end, setup.read_pause_us);
    }
    run.report = read_slowly(report.read_end, 0);
    while (::waitpid(child, &run.wait_status, 0) < 0 && errno == EINTR) {
    }
    run.passed = WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0;
    return run;
}

}  // namespace

ChildRun run_in_child(const std::function<bool()>& check, const ChildSetup& setup) {
    return run_child([&check](int /*report_fd*/) { return check() ? 0 : 1; }, setup);
}

ChildRun report_in_child(const std::function<std::string()>& report, const ChildSetup& setup) {
    return run_child(
        [&report](int report_fd) {
            const std::string text = report();
            // write may take only a part: of 10 bytes, a first write of 6 leaves done at 6 and the
            // next one sends the last 4. EINTR adds 0 and the same piece is sent again; an empty
            // text writes nothing.
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(report_fd, text.data() + done, text.size() - done);
                if (n < 0 && errno != EINTR) {
                    return 1;
                }
                done += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            return 0;
        },
        setup);
}

}  // namespace kvtest
