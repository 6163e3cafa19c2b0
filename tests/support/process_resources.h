// What a call must leave as it found it: this process's descriptors,
// threads and children.
#ifndef KV_TESTS_PROCESS_RESOURCES_H
#define KV_TESTS_PROCESS_RESOURCES_H

#include <set>

namespace kvtest {

// The open descriptors of this process, and their number.
std::set<int> open_descriptors();
int open_descriptor_count();

// Number of threads of this process.
int thread_count();

// thread_count(), given time to come down to want (up to a sanity limit of
// five seconds): a joined thread can stay listed for a while after
// pthread_join returns (its id is cleared before the kernel releases it;
// under user-mode emulation much later).
int thread_count_settled_to(int want);

// True when this process has a child that has ended but was not reaped, or
// any child at all. An ended child is reaped by the question.
bool has_children();

// Number of children of this process, of all its threads, ended ones
// included; none are reaped.
int child_count();

}  // namespace kvtest

#endif
