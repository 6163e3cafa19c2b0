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

// Runs check in a forked child whose descriptor limit leaves no room for a
// new descriptor, with the child's standard output captured. Returns what
// the child printed; passed tells whether check returned true.
std::string run_without_descriptors(const std::function<bool()>& check, bool& passed);

}  // namespace kvtest

#endif
