/*
 * kestro_vantel.h - statistics of the card this process runs on.
 *
 * This header is the manual of the library's calls. Five plain C calls:
 * three gauges (CPU busy percentage, memory-used percentage, summed process
 * memory share) and two table-row accessors (one row of the process table,
 * the one row of the CPU-total table). The host program supplies two
 * services, declared at the end. Usable from C99 and C++.
 *
 * What the library needs: Linux with /proc; for the two calls that run ps
 * (get_sysMemoryUtilization, get_vokProcessEntry), /bin/sh and a ps on PATH
 * that takes -eo column lists and --sort, as procps-ng's does. BusyBox's ps
 * takes neither, and those two calls then fail.
 *
 * Threads, cancellation and signals. The library keeps no state between
 * calls, shares nothing between them and starts no thread; every call may
 * run on several threads at once (the CPU-total row as far as the two host
 * services allow). No call is a cancellation point: each runs with
 * cancellation disabled and restores the caller's cancel state, so a
 * pending pthread_cancel acts at the caller's next cancellation point. Only
 * deferred cancellation is supported: under PTHREAD_CANCEL_ASYNCHRONOUS a
 * cancellation can act inside a call (before it disables cancellation, or as
 * it restores the caller's state), the call does not return, and nothing
 * unwinds through the library, which is built without unwind tables. Signals
 * the host handles during a call, with or without SA_RESTART, do not change
 * its result or its output: every read, wait and sleep resumes after EINTR.
 *
 * The listing. The two calls that run ps start it with posix_spawn as
 * "/bin/sh -c 'exec ps ...'", with SIGPIPE at its default and an empty
 * signal mask in the child, standard input on /dev/null and an environment
 * made, not inherited: PATH of the host's absolute entries (the system
 * default, confstr _CS_PATH, when none is left, so a ps in the working
 * directory never runs), LC_CTYPE from the first non-empty of LC_ALL,
 * LC_CTYPE and LANG (names keep the host's character set), LC_TIME=C and
 * LC_NUMERIC=C, and nothing else, so no other host variable (COLUMNS,
 * PS_PERSONALITY, SHELLOPTS, LD_PRELOAD, TZ, LOCPATH ...) can change a row,
 * a sum or what reaches the host's standard error. TZ is not passed: start
 * times are in the system's local time (/etc/localtime), the zone of the
 * card's own clock and logs, whatever zone the host process set for itself.
 * The library reads those four variables once each with getenv: as for
 * getenv, the host must not change its environment (setenv, unsetenv,
 * putenv, clearenv or environ itself) while one of these calls runs. The
 * child inherits the host's descriptors that are not close-on-exec; every
 * descriptor the library opens is close-on-exec.
 *
 * The library reaps its ps itself, so a host that ignores SIGCHLD or reaps
 * every child in its own handler is served alike; the exit status is then
 * unknown and counts as a clean end (a ps that fails after printing part of
 * its listing then gives the partial sum, or ERR_NO_DATA without a line for
 * a row it did not reach). A host reaper could, after a full
 * wrap-around of process ids, hand the library another process's status.
 * A call leaves no descriptor, pipe, child or zombie behind, and a host
 * thread that forks during a listing cannot hold it open. A listing ends
 * once ps has exited and its pipe holds nothing more: output that processes
 * started by ps write after it exits is not read. A lookup that stops
 * reading early while a helper the host forked holds the pipe waits for that
 * helper when the listing exceeds the pipe's 64 KiB. A call lasts as long as
 * its ps: a ps that hangs, or is blocked on a standard error nobody reads,
 * holds the call. Each of these calls is one ps run over the whole process
 * table, so a walk of the table (get_vokProcessEntry) grows with the square
 * of the table: walk seldom and keep the result.
 *
 * A listing line of more than 4096 bytes is read as its first 2048 and its
 * last 2048 bytes, the middle dropped, so a call takes a few KiB whatever ps
 * writes: a row keeps its id, the start of its name and its two last fields.
 * The listing is taken as ps's word: text in it that parses is a value.
 *
 * Diagnostics are the whole lines named at each call below, printed only once
 * the call's listing is closed and its ps reaped, on the host's stdout stream
 * as it is at the call: the stream stdout names then, written through that
 * stream's descriptor (fileno), read under the stream's lock when no other
 * thread holds it. A stdout the host reopened (freopen) or assigned
 * (stdout = fopen(log, "a")) receives the lines in its file; a stdout the
 * host closed with fclose, or a stream without a descriptor (fopencookie,
 * fmemopen), receives nothing, even when a file the host opened since holds
 * descriptor 1. As for the host's own printf, stdout must name an open
 * stream, or the one glibc made (its storage outlives fclose): a stream the
 * host assigned to stdout and then closed must not be left there. They never
 * cost the host anything: the library never makes stdio write, so no failed
 * flush drops the host's buffered text or sets stdout's error indicator. When
 * the host has text in stdout's buffer, the stream is fully buffered and the
 * line fits in the room left, the line joins that buffer behind the host's
 * text and goes out with the host's own next flush. Otherwise (nothing
 * buffered, a line-buffered or unbuffered stdout, no room, a wide-oriented
 * stdout, or stdout's lock held by another thread) the line is written at
 * once to the stream's descriptor with write(2), ahead of any text the host
 * still buffers. SIGPIPE and SIGXFSZ are held for that write and any it
 * raised taken back: a pipe with no reader, a file at RLIMIT_FSIZE, a full
 * filesystem, a full non-blocking pipe or a descriptor closed under its
 * stream loses the line quietly; a blocking output that is full holds the
 * call for as long as the write itself waits. A daemon that detached onto
 * /dev/null loses them: point its standard output at a log to keep them.
 *
 * The shell adds its own lines on standard error: "sh: 1: exec: ps: not
 * found" when no ps is on PATH, and, in a host whose working directory has
 * been removed, "sh: 0: getcwd() failed: No such file or directory" at
 * every call that runs ps (its rows and sums are unchanged). The library
 * cannot start the shell elsewhere without a newer glibc than it needs; a
 * daemon changes to "/" (chdir("/")) as it detaches, and then never sees
 * the second line.
 */
#ifndef KESTRO_VANTEL_H_INCLUDED_9F3A1C
#define KESTRO_VANTEL_H_INCLUDED_9F3A1C

#include <stdint.h>

/* ---- Version of this header and of the library it came with. ----
 * KESTRO_VANTEL_VERSION_NUMBER orders versions for #if tests:
 * major * 10000 + minor * 100 + patch (1.2.3 is 10203). The major version is
 * the one in the library's SONAME, libkestro_vantel.so.MAJOR. */
#define KESTRO_VANTEL_VERSION_MAJOR 1
#define KESTRO_VANTEL_VERSION_MINOR 0
#define KESTRO_VANTEL_VERSION_PATCH 0
#define KESTRO_VANTEL_VERSION_NUMBER \
    (KESTRO_VANTEL_VERSION_MAJOR * 10000 + KESTRO_VANTEL_VERSION_MINOR * 100 + KESTRO_VANTEL_VERSION_PATCH)

#if defined(__GNUC__) || defined(__clang__)
#define KESTRO_VANTEL_API __attribute__((visibility("default")))
#else
#define KESTRO_VANTEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes (uint32_t), returned by the two row accessors. ---- */

/** The request succeeded; the record is filled. */
#define STATUS_OK ((uint32_t)0x00000000u)
/** No row answers the request: index_len, the index value and the mode
 * together name none (for example index_len > 1). */
#define ERR_NO_INSTANCE ((uint32_t)0x40570000u)
/** The process listing failed to start, was empty, or ended before the row. */
#define ERR_NO_DATA ((uint32_t)0x40570001u)
/** The mode is neither MODE_EXACT nor MODE_NEXT (seen only once the
 * listing has started: see get_vokProcessEntry). */
#define ERR_BAD_MODE ((uint32_t)0x40570002u)
/** The allocation of the row record failed. */
#define ERR_NO_MEMORY ((uint32_t)0x401E0022u)

/* ---- Request modes (int32_t). ---- */

/** Return the row whose index equals the given one. */
#define MODE_EXACT ((int32_t)1)
/** Return the first row whose index follows the given one. */
#define MODE_NEXT ((int32_t)2)

/* ---- Row records. Allocated by the library with malloc(); the caller
 * owns every record whose address the library stored and releases it with
 * free(), whatever the status. ---- */

/** One row of the process table. */
typedef struct vokProcessEntry {
    int32_t pid;        /**< process id */
    char comm[25];      /**< command name, NUL-terminated, at most 24 bytes */
    int32_t time;       /**< leading integer of the cumulative CPU time */
    int32_t start_time; /**< leading integer of the start time */
} vokProcessEntry;

/** The one row of the CPU-total table. */
typedef struct vokCPUTotalEntry {
    uint32_t index;          /**< 1 for the row; 0 when no row was named */
    uint32_t physical_index; /**< physical entity index of this card, or 0 */
} vokCPUTotalEntry;

/* ---- Gauges. ---- */

/**
 * CPU busy percentage (user, nice, system, irq, softirq ticks over all
 * ticks) measured over a 250 ms window between two readings of /proc/stat.
 * Blocks its caller for 250 ms on the monotonic clock (a signal neither
 * cuts the window short nor stretches it).
 * Returns 0.0 when no tick passed in the window or when the second reading
 * fails; the busy share since boot when only the first reading fails.
 * Never more than 100.0. Prints nothing.
 */
KESTRO_VANTEL_API float get_sysCPUUtilization(void);

/**
 * Memory-used percentage from /proc/meminfo: the figure of its first line as
 * total KiB, the figure of its eighth line as a count of free pages of the
 * system page size. Returns 0.0 when the file does not open, and -1.0 when
 * no figure can be given: a total of 0 or below (or of 2^63 - 1 KiB or more),
 * fewer than eight lines, or free memory above the total (or below zero).
 * Prints nothing. The eighth line is taken by position: on current kernels
 * it is "Inactive:" (in KiB, read as pages), so the result is
 * 100 * (1 - Inactive * page size / total), not the memory in use: a quiet
 * system with little inactive memory reads high, and where Inactive * page
 * size exceeds the total the call returns -1.0.
 */
KESTRO_VANTEL_API double mm_get_mem_used_percent(void);

/**
 * Sum, in single precision and listing order, of the %MEM column of
 * "ps -eo %mem", read with a decimal point whatever the host's locale; lines
 * that are not numbers are skipped. Returns 0.0 for a listing of only its
 * header. On failure returns 1079443456.0f (ERR_NO_DATA converted to float)
 * after printing "Could not create file" (the listing could not be
 * started), "Process information could not be retrieved" then "Empty
 * file" (the listing ended before its first newline), or "Process
 * information could not be retrieved" alone (ps was killed or did not exit
 * with status 0, the listing could not be read, or the sum is beyond float
 * range).
 */
KESTRO_VANTEL_API float get_sysMemoryUtilization(void);

/* ---- Row accessors. ---- */

/**
 * One row of the process table, from a fresh "ps" listing sorted by process
 * id. MODE_EXACT returns the first row whose id equals pid; MODE_NEXT the
 * first row whose id is greater than pid (ids compared as unsigned), except
 * that the row right after a row whose id is pid is returned whatever its own
 * id: in ps's listing, sorted by id, both name the same row. index_len 0 with
 * pid 0 and MODE_NEXT (or index_len 1, pid 0, MODE_EXACT) returns the first
 * row. The listing's own process is never a row, so a walk by MODE_NEXT
 * from index_len 0, pid 0 visits each process once and ends, in n + 1 calls
 * for n processes.
 * A process with an empty or blank name is a row with an empty comm.
 *
 * Returns STATUS_OK with *entry_out filled, or:
 *  ERR_NO_INSTANCE  index_len > 1, or index_len 0 with pid 0 and MODE_EXACT;
 *                   *entry_out not written
 *  ERR_NO_DATA      listing could not start ("Could not create file") or
 *                   ended before its first newline ("Process information
 *                   could not be retrieved", "Empty file"): *entry_out not
 *                   written; or no such row: *entry_out holds an empty
 *                   record, and when ps was killed, exited non-zero or the
 *                   listing could not be read, "Process information could
 *                   not be retrieved" is printed
 *  ERR_NO_MEMORY    "malloc failed ": *entry_out set to NULL
 *  ERR_BAD_MODE     mode is neither MODE_EXACT nor MODE_NEXT: *entry_out
 *                   holds an empty record, nothing printed. A bad mode is
 *                   seen only once the listing has started and its header
 *                   is read: when ps cannot start or its listing is empty,
 *                   the call returns ERR_NO_DATA and prints its lines, as
 *                   for any mode
 * An empty record has every byte zero. entry_out must not be NULL; as
 * *entry_out is left unwritten on the early failures, preset it to NULL and
 * free it with free() after the call, whatever the status.
 */
KESTRO_VANTEL_API uint32_t get_vokProcessEntry(uint32_t index_len, uint32_t pid, int32_t mode,
                                               vokProcessEntry** entry_out);

/**
 * The one row (index 1) of the CPU-total table. The record is allocated
 * first and its address stored in *entry_out (NULL and ERR_NO_MEMORY, after
 * "malloc failed ", when the allocation fails). index_len 0 with MODE_NEXT
 * and index_len 1 with MODE_EXACT name the row: STATUS_OK with index 1 and
 * physical_index from the host services below, context passed to the
 * mapping unchanged. Every other combination returns ERR_NO_INSTANCE with
 * both fields 0 and calls no host service. entry_out must not be NULL; the
 * caller frees *entry_out with free().
 */
KESTRO_VANTEL_API uint32_t get_vokCPUTotalEntry(uint32_t index_len, int32_t mode, vokCPUTotalEntry** entry_out,
                                                uint32_t context);

/* ---- Services the host supplies. ----
 * The library calls these two functions and defines neither: the host
 * program that loads the library must export them. Define them in a unit
 * that includes this header (the declarations carry default visibility, so
 * -fvisibility=hidden does not hide the definitions). They are the library's
 * only undefined symbols outside libc, and it names no library for them: the
 * dynamic linker binds them to the host's definitions.
 *  - An executable that links the library needs nothing more: the linker
 *    exports what a linked shared library refers to. Without them it fails
 *    to link (undefined reference to `kestro_this_slot_get').
 *  - An executable that opens the library with dlopen must export them
 *    itself: -rdynamic, -Wl,--dynamic-list=FILE naming the two, or CMake's
 *    ENABLE_EXPORTS.
 *  - A plug-in of an agent that defines them and links the library is
 *    served by its own definitions, even when the agent opens the plug-in
 *    with RTLD_NOW and without RTLD_GLOBAL. A plug-in that opens the library
 *    with dlopen itself must first reopen itself with dlopen(its own path,
 *    RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL), the path from dladdr.
 * The library is linked with -z now: a host without them cannot load it
 * (dlopen with RTLD_NOW or RTLD_LAZY alike fails with "libkestro_vantel.so.1:
 * undefined symbol: kestro_this_slot_get"). They are called only by
 * get_vokCPUTotalEntry, only on the two requests that name its row, the slot
 * query first, possibly from several threads at once, always with
 * cancellation disabled.
 */

/** This card's slot number in the chassis. */
KESTRO_VANTEL_API int32_t kestro_this_slot_get(void);

/**
 * Map slot (the slot number less one, wrapping at INT32_MIN) to this card's
 * physical entity index, stored in *value (preset to 0 by the library). The
 * result is not examined; context is what the caller of
 * get_vokCPUTotalEntry passed.
 */
KESTRO_VANTEL_API int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot);

#ifdef __cplusplus
}
#endif

#endif /* KESTRO_VANTEL_H_INCLUDED_9F3A1C */
