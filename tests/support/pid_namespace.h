// A report written by pid 1 of a PID namespace of its own, with a fresh
// /proc: a real ps there lists a table of known, bounded size, whatever the
// machine runs.
#ifndef KV_TESTS_PID_NAMESPACE_H
#define KV_TESTS_PID_NAMESPACE_H

#include <functional>
#include <string>

namespace kvtest {

// The name pid 1 of the namespace gives itself.
inline constexpr const char* kNamespaceInit = "walk-init";

struct NamespaceRun {
    std::string skip;  // why no namespace could be made; empty when report ran
    int status = 0;    // pid 1's exit status: 0 once report returned
    std::string text;  // what report returned
};

// Runs report as pid 1 of a new PID namespace with a private mount namespace
// and its own /proc, in a forked child (private_mounts.h). What report starts is
// all the table holds besides pid 1, and ends with it.
NamespaceRun run_in_pid_namespace(const std::function<std::string()>& report);

// Moves the rest of this program into a new PID namespace with its own
// /proc (private_mounts.h). Returns "" in pid 2 of the namespace, whose pid 1 reaps
// what is orphaned there, so the program still has only its own children;
// the calling process (and pid 1) wait for it and exit with its exit status.
// Returns, in the calling process, why no namespace could be made.
std::string continue_in_pid_namespace();

}  // namespace kvtest

#endif
