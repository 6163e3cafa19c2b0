// A stand-in "ps" first on PATH for the lifetime of the object.
#ifndef KV_TESTS_STAND_IN_PS_H
#define KV_TESTS_STAND_IN_PS_H

#include <csignal>
#include <functional>
#include <string>

namespace kvtest {

// A scratch directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    [[nodiscard]] const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& text, bool executable = false) const;
    [[nodiscard]] std::string read(const std::string& name) const;

private:
    std::string path_;
};

// Puts dir alone on PATH (no other ps can be found) until destruction.
class PathOverride {
public:
    explicit PathOverride(const std::string& path);
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;
    ~PathOverride();

private:
    std::string saved_;
    bool had_path_;
};

// A "ps" script that records its arguments, a line per run, and prints
// script_body's output.
// script_body is shell text; listing() writes a fixture to print verbatim.
class StandInPs {
public:
    // Prints the fixture exactly; with own_row, appends a row whose pid is
    // the script's own process id, as a real listing holds its own process.
    static std::string listing(const std::string& fixture, bool own_row = false);

    explicit StandInPs(const std::string& script_body);
    [[nodiscard]] std::string arguments() const;  // "" when ps never ran
    [[nodiscard]] const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    PathOverride path_;
};

// Runs a shell command in the test and returns its standard output.
std::string shell_output(const std::string& command);

// Reads fd to its end (retrying after a signal) and closes it.
std::string read_to_end(int fd);

// Runs check in a forked child whose descriptor limit leaves no room for a
// new descriptor, with the child's standard output captured. Returns what
// the child printed; passed tells whether check returned true.
std::string run_without_descriptors(const std::function<bool()>& check, bool& passed);

// Sets a signal's disposition until destruction.
class SignalDisposition {
public:
    SignalDisposition(int signal, void (*handler)(int));
    SignalDisposition(const SignalDisposition&) = delete;
    SignalDisposition& operator=(const SignalDisposition&) = delete;
    ~SignalDisposition();

private:
    int signal_;
    struct sigaction saved_ {};
};

// 0.1F added n times in single precision, in order.
float float_sum_of_tenths(int n);

// Number of open descriptors of this process.
int open_descriptor_count();

// True when this process has a child that has ended but was not reaped, or
// any child at all.
bool has_children();

}  // namespace kvtest

#endif
