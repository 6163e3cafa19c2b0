// What a call must leave as it found it: this process's descriptors and
// children.
#ifndef KV_TESTS_PROCESS_RESOURCES_H
#define KV_TESTS_PROCESS_RESOURCES_H

namespace kvtest {

// Number of open descriptors of this process.
int open_descriptor_count();

// True when this process has a child that has ended but was not reaped, or
// any child at all.
bool has_children();

}  // namespace kvtest

#endif
