/* The memory-used share read from /proc/meminfo by the tests themselves, to
 * compare mm_get_mem_used_percent with. C, so that the C host test uses it
 * too. */
#ifndef KV_TESTS_MEMINFO_READING_H
#define KV_TESTS_MEMINFO_READING_H

#ifdef __cplusplus
extern "C" {
#endif

/* (total - free) / total * 100 as /proc/meminfo gives it now, where the
 * first line's figure is the total in KiB and the eighth line's a count of
 * free pages of this system's page size. -1.0 when the file gives no such
 * figure (fewer than eight lines, a total of 0 or below, free memory below
 * zero or above the total); 0.0 when it does not open. */
double kvtest_meminfo_used_percent(void);

/* Nonzero when got, a call's result, agrees with readings taken just before
 * and just after the call: -1.0 or 0.0 only when a reading gave the same,
 * otherwise within KVTEST_MEMINFO_TOLERANCE of the readings that gave a
 * share (memory moves a little between one reading and the next). Where
 * free memory sits at the total, a share within the tolerance of 0 and -1.0
 * agree with each other. */
int kvtest_meminfo_agrees(double got, double before, double after);

/* Percentage points. */
#define KVTEST_MEMINFO_TOLERANCE 2.0

#ifdef __cplusplus
}
#endif

#endif
