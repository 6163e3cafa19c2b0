#include "stand_in_ps.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kvtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kv-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buf.data();
}

namespace {

int remove_entry(const char* path, const struct stat* /*info*/, int /*type*/, FTW* /*ftw*/) {
    (void)::remove(path);
    return 0;  // go on: what cannot be removed is left, the rest still goes
}

}  // namespace

// Depth first, so every folder is empty when its turn comes; symbolic links
// are removed, never followed.
TempDir::~TempDir() {
    (void)::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void TempDir::write(const std::string& name, const std::string& text, bool executable) const {
    const std::string file = path_ + "/" + name;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            throw std::runtime_error("cannot write " + file);
        }
    }
    if (executable && ::chmod(file.c_str(), 0755) != 0) {
        throw std::runtime_error("chmod failed");
    }
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

PathOverride::PathOverride(const std::string& path) {
    const char* old = std::getenv("PATH");
    had_path_ = old != nullptr;
    saved_ = old != nullptr ? old : "";
    ::setenv("PATH", path.c_str(), 1);
}

PathOverride::~PathOverride() {
    if (had_path_) {
        ::setenv("PATH", saved_.c_str(), 1);
    } else {
        ::unsetenv("PATH");
    }
}

std::string StandInPs::listing(const std::string& fixture, bool own_row) {
    // The fixture goes through a quoted here-document, so it is printed as
    // it stands, without a newline the fixture itself lacks.
    std::string body = "/bin/cat <<'KV_FIXTURE_END' | /usr/bin/head -c -1\n" + fixture + "\nKV_FIXTURE_END\n";
    if (own_row) {
        body += "echo \"$$ ps 00:00:00 10:00\"\n";
    }
    return body;
}

StandInPs::StandInPs(const std::string& script_body) : path_(dir_.path()) {
    dir_.write("ps", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + dir_.path() + "/arguments'\n" + script_body, true);
}

std::string StandInPs::arguments() const {
    return dir_.read("arguments");
}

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

std::string run_without_descriptors(const std::function<bool()>& check, bool& passed) {
    passed = false;
    int fds[2];
    if (::pipe(fds) != 0) {
        return "pipe failed";
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        const bool ok = check();
        std::fflush(stdout);
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    const std::string printed = read_to_end(fds[0]);
    int status = 0;
    passed = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return printed;
}

SignalDisposition::SignalDisposition(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;  // no SA_RESTART: interrupted calls see EINTR
    ::sigaction(signal_, &action, &saved_);
}

SignalDisposition::~SignalDisposition() {
    ::sigaction(signal_, &saved_, nullptr);
}

float float_sum_of_tenths(int n) {
    float sum = 0.0F;
    for (int i = 0; i < n; ++i) {
        sum += 0.1F;
    }
    return sum;
}

int open_descriptor_count() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') {
                ++count;
            }
        }
        ::closedir(d);
        --count;  // the directory's own descriptor
    }
    return count;
}

bool has_children() {
    int status = 0;
    const pid_t r = ::waitpid(-1, &status, WNOHANG);
    return !(r < 0 && errno == ECHILD);
}

}  // namespace kvtest
