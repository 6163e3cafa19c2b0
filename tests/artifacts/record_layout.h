/* The row records' layout, as every caller of the library sees it, asserted
 * at compile time in C (C99 and later) and in C++ alike: a false condition
 * declares an array of size -1. Include after kestro_vantel.h. */
#ifndef KV_TESTS_RECORD_LAYOUT_H
#define KV_TESTS_RECORD_LAYOUT_H

#include <stddef.h>

#define KV_LAYOUT(name, condition) typedef char kv_layout_##name[(condition) ? 1 : -1]

KV_LAYOUT(process_entry_size, sizeof(vokProcessEntry) == 40);
KV_LAYOUT(process_entry_pid, offsetof(vokProcessEntry, pid) == 0);
KV_LAYOUT(process_entry_comm, offsetof(vokProcessEntry, comm) == 4);
KV_LAYOUT(process_entry_comm_size, sizeof(((vokProcessEntry*)0)->comm) == 25);
KV_LAYOUT(process_entry_time, offsetof(vokProcessEntry, time) == 32);
KV_LAYOUT(process_entry_start_time, offsetof(vokProcessEntry, start_time) == 36);
KV_LAYOUT(cpu_total_entry_size, sizeof(vokCPUTotalEntry) == 8);
KV_LAYOUT(cpu_total_entry_index, offsetof(vokCPUTotalEntry, index) == 0);
KV_LAYOUT(cpu_total_entry_physical_index, offsetof(vokCPUTotalEntry, physical_index) == 4);

#endif
