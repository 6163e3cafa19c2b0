/*
 * The fault shim: wrappers of the libc functions a loaded library imports,
 * put into that library's own relocation slots, so that every call the
 * library's code makes (direct calls, tail calls and calls through a taken
 * address alike) passes through a wrapper, while libc's internal calls and the
 * test's own calls do not. A wrapper can fail the N-th such call with an
 * error that call can really return.
 */
#ifndef KV_FAULT_SWEEP_SHIM_H
#define KV_FAULT_SWEEP_SHIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* A fault's target: a function's index in the table, or every function. */
#define KV_SHIM_ANY_HARD (-1) /* the N-th call of any function that can fail hard */
#define KV_SHIM_ANY_SOFT (-2) /* the N-th call of any function that can be interrupted */

/* Besides errno values: a partial write (half the bytes, at least one). */
#define KV_SHIM_SHORT (-100)

#define KV_SHIM_MAX_ERRORS 3
#define KV_SHIM_MAX_FUNCTIONS 160

struct kv_shim_fault {
    int function; /* table index or KV_SHIM_ANY_* ; below KV_SHIM_ANY_SOFT: none */
    int nth;      /* 1 for the first matching call */
    int error;    /* errno value or KV_SHIM_SHORT; ignored for KV_SHIM_ANY_* */
};

/* What a run did, from arming to the report. */
struct kv_shim_report {
    int fired[2];                                /* the first and the second fault fired */
    int fired_function[2];                       /* their table indices */
    int fired_error[2];                          /* and the error each returned */
    int lost_writes;                             /* faults that made an output call write nothing */
    int restore_mask_failed;                     /* a call restoring the signal mask was failed */
    int restore_cancel_failed;                   /* a call restoring the cancel state was failed */
    int without_cloexec;                         /* descriptors opened or piped without close-on-exec */
    unsigned calls[KV_SHIM_MAX_FUNCTIONS];       /* calls per function */
    unsigned calls_after[KV_SHIM_MAX_FUNCTIONS]; /* of them, after the first fault fired */
};

/* Puts the wrappers into the slots of the loaded object whose path is
 * library. Returns 0, or -1 after writing to problems (size bytes) the
 * imports that have no wrapper and are not known to be safe to leave. */
int kv_shim_install(const char* library, char* problems, unsigned size);

/* Imports of the object the shim wraps (they can be failed) and passes
 * through unchanged (they cannot fail in a way the library could see). */
unsigned kv_shim_imports_wrapped(void);
unsigned kv_shim_imports_passed(void);
const char* kv_shim_import_name(unsigned i, int* wrapped);
unsigned kv_shim_import_count(void);

/* The table of wrapped functions. */
unsigned kv_shim_function_count(void);
const char* kv_shim_function_name(int index);
int kv_shim_function_index(const char* name);
/* The errors a function is failed with: the hard one first (0 when it has
 * none), then the interruptions (EINTR, a short write). Returns the count. */
int kv_shim_function_errors(int index, int errors[KV_SHIM_MAX_ERRORS]);
int kv_shim_error_is_soft(int error);

/* Keeps the report of the armed run in live as it goes (memory shared with
 * a parent sees it even when the run dies), or in the shim for NULL. */
void kv_shim_report_to(struct kv_shim_report* live);

/* Sleeps that are not failed last a millisecond at most (see shim.c). */
void kv_shim_quick_sleep(int on);

/* Arms one or two faults (second may be NULL; it counts calls made after
 * the first fired) and clears the report; disarm copies it out. */
void kv_shim_arm(const struct kv_shim_fault* first, const struct kv_shim_fault* second);
void kv_shim_disarm(struct kv_shim_report* report);

#ifdef __cplusplus
}
#endif

#endif
