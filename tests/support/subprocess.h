// Running commands and checks outside the test process, and reading what
// they wrote.
#ifndef KV_TESTS_SUBPROCESS_H
#define KV_TESTS_SUBPROCESS_H

#include <functional>
#include <string>

namespace kvtest {

// Runs a shell command in the test and returns its standard output.
std::string shell_output(const std::string& command);

// Reads fd to its end (retrying after a signal) and closes it.
std::string read_to_end(int fd);

// What the child of run_in_child is given.
struct ChildSetup {
    bool capture_output = false;       // its standard output is read into ChildRun::printed
    bool without_descriptors = false;  // its descriptor limit leaves no room for a new one
    int read_pause_us = 0;             // captured output is read 256 bytes at a time, pausing this long after each
};

// How the child of run_in_child ended.
struct ChildRun {
    bool passed = false;  // it exited with status 0: check returned true
    int wait_status = 0;
    std::string printed;  // its standard output, with ChildSetup::capture_output
    std::string report;   // what the report of report_in_child returned

    // "exit status N" or "killed by SIGNAL", for a failure message.
    [[nodiscard]] std::string ending() const;
};

// Runs check in a forked child, so that what it changes in the process (a
// closed standard output, a lowered limit, a blocked signal) ends with the
// child, and a signal that ends it cannot end the test.
ChildRun run_in_child(const std::function<bool()>& check, const ChildSetup& setup = {});

// Runs report in a forked child as run_in_child runs a check, and hands back
// the text it returned in ChildRun::report (passed: the child then exited).
ChildRun report_in_child(const std::function<std::string()>& report, const ChildSetup& setup = {});

}  // namespace kvtest

#endif
