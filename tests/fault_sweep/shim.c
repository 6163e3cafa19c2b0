/*
 * The fault shim (see shim.h). The wrappers go into the library's relocation
 * slots (its GOT and PLT slots), not in front of the whole process as a
 * preloaded object would: a call reaches a wrapper exactly when the
 * library's own code made it, whether by a call, a tail call (a jump from
 * the library that returns into libc, as a stream's close function does) or
 * through a function address the library took (malloc handed on as an
 * allocator). libc's calls inside itself, the sanitizer runtimes and the
 * test never pass through. Each wrapper calls what the slot held, that is
 * what the library was bound to (a sanitizer's interceptor included).
 *
 * Every undefined function the object imports must be in one of the two
 * tables below: wrapped (it can be failed) or passed (it has no failure the
 * library could see). A new import in neither makes the install fail, so it
 * is swept from the day it appears. Adding one is a line in KV_WRAPPED and
 * a wrapper, or a line in kv_passed.
 */
#define _GNU_SOURCE 1

#include "shim.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <link.h>
#include <locale.h>
#include <math.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Declared by <unistd.h> only in fortified builds. */
extern ssize_t __read_chk(int fd, void* buf, size_t n, size_t size);

/* name, the hard error (0: none), the interruptions (0: none). */
#define KV_WRAPPED(X)                                  \
    X(pthread_setcancelstate, EINVAL, 0, 0)            \
    X(pthread_setcanceltype, EINVAL, 0, 0)             \
    X(pthread_sigmask, EINVAL, 0, 0)                   \
    X(sigprocmask, EINVAL, 0, 0)                       \
    X(sigtimedwait, EAGAIN, EINTR, 0)                  \
    X(sigwaitinfo, 0, EINTR, 0)                        \
    X(open, EMFILE, EINTR, 0)                          \
    X(open64, EMFILE, EINTR, 0)                        \
    X(openat, EMFILE, EINTR, 0)                        \
    X(openat64, EMFILE, EINTR, 0)                      \
    X(read, EIO, EINTR, 0)                             \
    X(__read_chk, EIO, EINTR, 0)                       \
    X(write, EIO, EINTR, KV_SHIM_SHORT)                \
    X(close, EIO, EINTR, 0)                            \
    X(pipe, EMFILE, 0, 0)                              \
    X(pipe2, EMFILE, 0, 0)                             \
    X(dup, EMFILE, 0, 0)                               \
    X(dup2, EMFILE, 0, 0)                              \
    X(dup3, EMFILE, 0, 0)                              \
    X(poll, ENOMEM, EINTR, 0)                          \
    X(fopencookie, ENOMEM, 0, 0)                       \
    X(fopen, EMFILE, 0, 0)                             \
    X(fopen64, EMFILE, 0, 0)                           \
    X(fdopen, ENOMEM, 0, 0)                            \
    X(fclose, EIO, 0, 0)                               \
    X(fflush, EIO, 0, 0)                               \
    X(ftrylockfile, EBUSY, 0, 0)                       \
    X(puts, EIO, 0, 0)                                 \
    X(fputs, EIO, 0, 0)                                \
    X(fwrite, EIO, 0, 0)                               \
    X(getline, ENOMEM, 0, 0)                           \
    X(getdelim, ENOMEM, 0, 0)                          \
    X(getc, EIO, 0, 0)                                 \
    X(fgetc, EIO, 0, 0)                                \
    X(fgets, EIO, 0, 0)                                \
    X(malloc, ENOMEM, 0, 0)                            \
    X(calloc, ENOMEM, 0, 0)                            \
    X(realloc, ENOMEM, 0, 0)                           \
    X(strdup, ENOMEM, 0, 0)                            \
    X(newlocale, ENOMEM, 0, 0)                         \
    X(duplocale, ENOMEM, 0, 0)                         \
    X(strtof, ERANGE, 0, 0)                            \
    X(strtof_l, ERANGE, 0, 0)                          \
    X(strtod, ERANGE, 0, 0)                            \
    X(strtod_l, ERANGE, 0, 0)                          \
    X(strtol, ERANGE, 0, 0)                            \
    X(strtoll, ERANGE, 0, 0)                           \
    X(strtoul, ERANGE, 0, 0)                           \
    X(strtoull, ERANGE, 0, 0)                          \
    X(posix_spawn, EAGAIN, 0, 0)                       \
    X(posix_spawnp, EAGAIN, 0, 0)                      \
    X(posix_spawn_file_actions_init, ENOMEM, 0, 0)     \
    X(posix_spawn_file_actions_adddup2, ENOMEM, 0, 0)  \
    X(posix_spawn_file_actions_addclose, ENOMEM, 0, 0) \
    X(posix_spawn_file_actions_addopen, ENOMEM, 0, 0)  \
    X(posix_spawnattr_init, ENOMEM, 0, 0)              \
    X(posix_spawnattr_setflags, EINVAL, 0, 0)          \
    X(posix_spawnattr_setsigmask, EINVAL, 0, 0)        \
    X(posix_spawnattr_setsigdefault, EINVAL, 0, 0)     \
    X(posix_spawnattr_setpgroup, EINVAL, 0, 0)         \
    X(waitpid, ECHILD, EINTR, 0)                       \
    X(waitid, ECHILD, EINTR, 0)                        \
    X(nanosleep, 0, EINTR, 0)                          \
    X(clock_nanosleep, 0, EINTR, 0)                    \
    X(clock_gettime, EINVAL, 0, 0)                     \
    X(confstr, EINVAL, 0, 0)

/* Imports with no failure the library could see or act on. */
static const char* const kv_passed[] = {
    "free", "freelocale", "uselocale", "sigemptyset", "sigfillset", "sigaddset", "sigdelset", "sigismember",
    "sigpending", "funlockfile", "__fpending", "__fbufsize", "__flbf", "fwide", "feof", "ferror", "clearerr", "fileno",
    "__errno_location", "__stack_chk_fail", "__assert_fail", "abort", "memcpy", "memmove", "memset", "memcmp", "memchr",
    "strlen", "strnlen", "strchr", "strrchr", "strcmp", "strncmp", "strcpy", "strncpy", "strcat", "strstr", "snprintf",
    "vsnprintf", "sysconf", "getpagesize", "getpid", "getppid",
    /* Its one failure here (ESRCH) needs the process already gone. */
    "kill", "posix_spawn_file_actions_destroy", "posix_spawnattr_destroy", "__cxa_atexit", "__snprintf_chk",
    "__vsnprintf_chk", "__memcpy_chk", "__memmove_chk", "__memset_chk", "__strcpy_chk", "__ctype_b_loc", "pthread_self",
    "pthread_equal",
    /* An unset variable is a setting of the host, not a failure; what the
     * listing's environment makes of each is the unit tests' to show. */
    "getenv", "secure_getenv"};

/* Undefined symbols that are not libc's: the host's services and the
 * sanitizer runtimes. */
static const char* const kv_not_libc_prefixes[] = {"kestro_", "orv_",         "__asan_", "__ubsan_",      "__lsan_",
                                                   "__tsan_", "__sanitizer_", "_ITM_",   "__gmon_start__"};

/* Each function's id is its position in KV_WRAPPED, from 0 to KV_ID_COUNT - 1. The ids index kv_fn
   and also calls and calls_after in the report, so those arrays need room for at least KV_ID_COUNT
   entries whenever a line is added to the list. */
enum {
#define KV_ID(name, hard, soft1, soft2) KV_ID_##name,
    KV_WRAPPED(KV_ID)
#undef KV_ID
        KV_ID_COUNT
};

/* One wrapped function. The errors keep their places: errors[0] is the hard one and the others are
   the interruptions, 0 where there is none, because kv_matches picks by position. real stays NULL
   until kv_relocate meets the first slot that imports the function. */
struct kv_function {
    const char* name;
    void* wrapper;
    void* real;
    int errors[KV_SHIM_MAX_ERRORS];
};

static struct kv_function kv_fn[KV_ID_COUNT];

/* Casts the saved address back to the function's own type; the name is used only for its type and
   is not called. A wrapper is entered through a slot, and kv_relocate fills real before it
   rewrites a slot, so real is set by the time a wrapper uses it. */
#define REAL(name) ((__typeof__(&name))kv_fn[KV_ID_##name].real)

/* ---- The plan of one run. ---- */

static int kv_armed;
/* Up to two faults make a plan, and the second one waits for the first. kv_counter[k] counts the
   calls that match kv_plan[k] and are numbered from 1, so it is not the same as the per-function
   totals in the report. */
static struct kv_shim_fault kv_plan[2];
static unsigned kv_counter[2];
static struct kv_shim_report kv_local_report;
/* Where the counts go while a run is on. It can be pointed at a report of the caller's with
   kv_shim_report_to, and it is not NULL at any time because NULL there selects the local one. */
static struct kv_shim_report* kv_live = &kv_local_report;

/* Tells whether a call of function id counts towards fault f, and with which error it would fail.
   A fault on a named function uses the error given in the plan; the two wildcards take the error
   from the function's own table entry. */
static int kv_matches(const struct kv_shim_fault* f, int id, int* error) {
    if (f->function == id) {
        *error = f->error;
        return 1;
    }
    /* A wildcard passes over functions that lack that kind of error, so their calls do not count
       towards nth. With KV_SHIM_ANY_SOFT and nth 2, the calls read, malloc, close make close the
       one that fails: malloc has no interruption and is not counted. */
    if (f->function == KV_SHIM_ANY_HARD && kv_fn[id].errors[0] != 0) {
        *error = kv_fn[id].errors[0];
        return 1;
    }
    /* Only errors[1] is reached by this wildcard. The short write sits in errors[2], so it has to
       be asked for by naming write with that error. */
    if (f->function == KV_SHIM_ANY_SOFT && kv_fn[id].errors[1] != 0) {
        *error = kv_fn[id].errors[1];
        return 1;
    }
    return 0;
}

/* The error the current call of function id is to fail with, 0 for none. */
static int kv_due(int id) {
    /* Outside a run the wrappers stay in the slots but only pass calls on, and nothing is counted. */
    if (!kv_armed) {
        return 0;
    }
    /* Counted before the plan is looked at, so a call that is made to fail is in the totals too.
       The call that fires the first fault is not in calls_after, since fired[0] is set further
       down. */
    ++kv_live->calls[id];
    if (kv_live->fired[0]) {
        ++kv_live->calls_after[id];
    }
    for (int k = 0; k < 2; ++k) {
        /* The second fault does not even count calls until the first has fired. With read at nth 3
           and close at nth 1, the third read fails and then the first close after it, however many
           closes came before. */
        if (k == 1 && !kv_live->fired[0]) {
            break;
        }
        int error = 0;
        /* A fault fires once: after that its later matches go through. A retry of the same call
           therefore succeeds unless the second fault is aimed at it. */
        if (kv_live->fired[k] || !kv_matches(&kv_plan[k], id, &error)) {
            continue;
        }
        /* The counter is raised before it is compared, so nth 1 is the first matching call and nth
           0 is not met by it. */
        if (++kv_counter[k] == (unsigned)kv_plan[k].nth) {
            kv_live->fired[k] = 1;
            /* The function and error that were really hit are kept, because with a wildcard the
               plan does not say which they are. */
            kv_live->fired_function[k] = id;
            kv_live->fired_error[k] = error;
            /* Leaving here keeps the second fault from seeing the call that fired the first; its
               count starts with the next call. */
            return error;
        }
    }
    return 0;
}

/* For calls that report failure as -1 with errno. The -1 keeps its value when a wrapper returns it
   as ssize_t or pid_t. Wrappers that run the real call first must come here afterwards, or that
   call could overwrite errno. */
static int kv_fail_errno(int error) {
    errno = error;
    return -1;
}

/* A stream's error indicator, as a failed read through it leaves it. */
static void kv_set_stream_error(FILE* stream) {
    /* The standard interface can clear this indicator with clearerr but has no call to set it, so
       glibc's own flag word is written directly. This ties the shim to glibc's FILE layout. */
    stream->_flags |= _IO_ERR_SEEN;
}

/* ---- Wrappers. ---- */

/* Calls that return -1 and set errno. */
#define KV_ERRNO_WRAPPER(ret, name, params, args) \
    static ret w_##name params {                  \
        const int e = kv_due(KV_ID_##name);       \
        if (e != 0) {                             \
            return kv_fail_errno(e);              \
        }                                         \
        return REAL(name) args;                   \
    }
/* Calls that return NULL and set errno. */
#define KV_NULL_WRAPPER(ret, name, params, args) \
    static ret w_##name params {                 \
        const int e = kv_due(KV_ID_##name);      \
        if (e != 0) {                            \
            errno = e;                           \
            return NULL;                         \
        }                                        \
        return REAL(name) args;                  \
    }
/* Calls that return the error number. */
#define KV_CODE_WRAPPER(name, params, args) \
    static int w_##name params {            \
        const int e = kv_due(KV_ID_##name); \
        if (e != 0) {                       \
            return e;                       \
        }                                   \
        return REAL(name) args;             \
    }

/* A call without a place for the old state is taken to be the one that puts an earlier state back.
   The report notes when that call was failed, because the thread is then left in the changed state
   whatever the library does. */
static int w_pthread_setcancelstate(int state, int* old) {
    const int e = kv_due(KV_ID_pthread_setcancelstate);
    if (e != 0) {
        kv_live->restore_cancel_failed |= old == NULL;
        return e;
    }
    return REAL(pthread_setcancelstate)(state, old);
}
/* The pthread calls return the error number itself and leave errno alone, so they use the code
   form rather than the -1 form. */
KV_CODE_WRAPPER(pthread_setcanceltype, (int type, int* old), (type, old))

static int w_pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
    const int e = kv_due(KV_ID_pthread_sigmask);
    if (e != 0) {
        /* SIG_SETMASK is taken as putting a saved mask back, as opposed to SIG_BLOCK or
           SIG_UNBLOCK. When it is failed the real call is skipped and the mask stays as it was,
           which the report records. */
        kv_live->restore_mask_failed |= how == SIG_SETMASK;
        return e;
    }
    return REAL(pthread_sigmask)(how, set, old);
}

/* The same rule as for pthread_sigmask, but this call reports through -1 and errno, not through
   its return value. */
static int w_sigprocmask(int how, const sigset_t* set, sigset_t* old) {
    const int e = kv_due(KV_ID_sigprocmask);
    if (e != 0) {
        kv_live->restore_mask_failed |= how == SIG_SETMASK;
        return kv_fail_errno(e);
    }
    return REAL(sigprocmask)(how, set, old);
}

KV_ERRNO_WRAPPER(int, sigtimedwait, (const sigset_t* set, siginfo_t* info, const struct timespec* t), (set, info, t))
KV_ERRNO_WRAPPER(int, sigwaitinfo, (const sigset_t* set, siginfo_t* info), (set, info))

static mode_t kv_open_mode(int flags, va_list ap) {
    /* O_TMPFILE is made of several bits and shares one with O_DIRECTORY, so all of them must be
       present; a plain test for non-zero would read a mode that was not passed when a directory is
       opened. Without a mode, 0 is handed on. */
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

/* A descriptor the library makes without close-on-exec would pass into
 * every program the host starts meanwhile: the state of each one made is
 * looked at as it comes back. */
static void kv_check_cloexec(int fd) {
    /* The test for fd >= 0 keeps a failed open from reaching fcntl, which would replace the errno
       of the open with EBADF. The fcntl made here is the shim's own and does not pass through a
       wrapper, so it is not counted. */
    if (kv_armed && fd >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) {
        ++kv_live->without_cloexec;
    }
}

/* open and openat: the mode is there only when the flags create a file. */
#define KV_OPEN_WRAPPER(name, params, args)          \
    static int w_##name params {                     \
        va_list ap;                                  \
        va_start(ap, flags);                         \
        const mode_t mode = kv_open_mode(flags, ap); \
        va_end(ap);                                  \
        const int e = kv_due(KV_ID_##name);          \
        if (e != 0) {                                \
            return kv_fail_errno(e);                 \
        }                                            \
        const int fd = REAL(name) args;              \
        kv_check_cloexec(fd);                        \
        return fd;                                   \
    }
/* The macro starts its argument list after a parameter called flags and passes on a local called
   mode, so each use must keep those two names, with flags as the last named parameter. */
KV_OPEN_WRAPPER(open, (const char* path, int flags, ...), (path, flags, mode))
KV_OPEN_WRAPPER(open64, (const char* path, int flags, ...), (path, flags, mode))
KV_OPEN_WRAPPER(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
KV_OPEN_WRAPPER(openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))

KV_ERRNO_WRAPPER(ssize_t, read, (int fd, void* buf, size_t n), (fd, buf, n))
KV_ERRNO_WRAPPER(ssize_t, __read_chk, (int fd, void* buf, size_t n, size_t size), (fd, buf, n, size))

static ssize_t w_write(int fd, const void* buf, size_t n) {
    /* Three outcomes: a short write that really writes part of the data, a failure that writes
       nothing, and the plain call. */
    const int e = kv_due(KV_ID_write);
    if (e == KV_SHIM_SHORT) {
        /* The shortened write is real, so the count returned matches what reached the descriptor:
           of 10 bytes 5 are written and 5 returned. A single byte is written whole, since half of
           it would be 0, which is no progress rather than a short write. */
        return REAL(write)(fd, buf, n > 1 ? n / 2 : n);
    }
    if (e != 0) {
        /* Counts output that may be missing because of the fault. An interrupted write is left
           out, as the caller can repeat it and lose nothing. */
        kv_live->lost_writes += e != EINTR;
        return kv_fail_errno(e);
    }
    return REAL(write)(fd, buf, n);
}

/* On Linux a failing close has released the descriptor all the same. */
static int w_close(int fd) {
    const int e = kv_due(KV_ID_close);
    /* The real close runs even when the call is to fail, EINTR included. Skipping it would leave
       the descriptor open and make a correct library, which does not close twice, look as if it
       leaked. */
    const int rc = REAL(close)(fd);
    return e != 0 ? kv_fail_errno(e) : rc;
}

/* Both ends are looked at only after success, because a failed call leaves the array unfilled. A
   plain pipe sets no close-on-exec on either end, so one such call adds 2 to without_cloexec. The
   array parameter must be called fds. */
#define KV_PIPE_WRAPPER(name, params, args) \
    static int w_##name params {            \
        const int e = kv_due(KV_ID_##name); \
        if (e != 0) {                       \
            return kv_fail_errno(e);        \
        }                                   \
        const int rc = REAL(name) args;     \
        if (rc == 0) {                      \
            kv_check_cloexec(fds[0]);       \
            kv_check_cloexec(fds[1]);       \
        }                                   \
        return rc;                          \
    }
KV_PIPE_WRAPPER(pipe, (int fds[2]), (fds))
KV_PIPE_WRAPPER(pipe2, (int fds[2], int flags), (fds, flags))
KV_ERRNO_WRAPPER(int, dup, (int fd), (fd))
KV_ERRNO_WRAPPER(int, dup2, (int fd, int to), (fd, to))
KV_ERRNO_WRAPPER(int, dup3, (int fd, int to, int flags), (fd, to, flags))
KV_ERRNO_WRAPPER(int, poll, (struct pollfd * fds, nfds_t n, int timeout), (fds, n, timeout))

KV_NULL_WRAPPER(FILE*, fopencookie, (void* cookie, const char* mode, cookie_io_functions_t io), (cookie, mode, io))
KV_NULL_WRAPPER(FILE*, fopen, (const char* path, const char* mode), (path, mode))
KV_NULL_WRAPPER(FILE*, fopen64, (const char* path, const char* mode), (path, mode))
KV_NULL_WRAPPER(FILE*, fdopen, (int fd, const char* mode), (fd, mode))

/* fclose releases the stream even when it fails. */
static int w_fclose(FILE* stream) {
    const int e = kv_due(KV_ID_fclose);
    /* The stream is flushed and freed by the real call first, and errno is set after it so that
       the planned error is what the caller sees. The caller must not touch the stream again in
       either case. */
    const int rc = REAL(fclose)(stream);
    if (e != 0) {
        errno = e;
        return EOF;
    }
    return rc;
}

static int w_fflush(FILE* stream) {
    const int e = kv_due(KV_ID_fflush);
    /* The real flush is skipped, so what was buffered stays in the stream and a later fflush or
       fclose can still write it. That is why lost_writes is not raised here. */
    if (e != 0) {
        errno = e;
        return EOF;
    }
    return REAL(fflush)(stream);
}

/* Another thread holds the stream's lock. */
static int w_ftrylockfile(FILE* stream) {
    return kv_due(KV_ID_ftrylockfile) != 0 ? -1 : REAL(ftrylockfile)(stream);
}

static int w_puts(const char* text) {
    const int e = kv_due(KV_ID_puts);
    if (e != 0) {
        /* The text is not handed to the stream at all, so it is output the fault has lost unless
           the caller repeats it. */
        ++kv_live->lost_writes;
        errno = e;
        return EOF;
    }
    return REAL(puts)(text);
}

static int w_fputs(const char* text, FILE* stream) {
    const int e = kv_due(KV_ID_fputs);
    if (e != 0) {
        ++kv_live->lost_writes;
        errno = e;
        return EOF;
    }
    return REAL(fputs)(text, stream);
}

static size_t w_fwrite(const void* data, size_t size, size_t n, FILE* stream) {
    const int e = kv_due(KV_ID_fwrite);
    if (e != 0) {
        ++kv_live->lost_writes;
        /* fwrite reports failure only as a short count, here 0 items, so the indicator is set as
           well for callers that ask ferror afterwards. */
        kv_set_stream_error(stream);
        errno = e;
        return 0;
    }
    return REAL(fwrite)(data, size, n, stream);
}

/* Reads fail as a read error under them does: the stream's error set. */
static ssize_t w_getline(char** line, size_t* cap, FILE* stream) {
    const int e = kv_due(KV_ID_getline);
    if (e != 0) {
        /* getline returns -1 at the end of the file as well as on an error. The indicator is what
           lets the caller tell the two apart through ferror; without it the fault would look like
           an ordinary end of input. */
        kv_set_stream_error(stream);
        return kv_fail_errno(e);
    }
    return REAL(getline)(line, cap, stream);
}

static ssize_t w_getdelim(char** line, size_t* cap, int delim, FILE* stream) {
    const int e = kv_due(KV_ID_getdelim);
    if (e != 0) {
        kv_set_stream_error(stream);
        return kv_fail_errno(e);
    }
    return REAL(getdelim)(line, cap, delim, stream);
}

/* As with getline, EOF stands for both the end and an error, so the stream's indicator has to be
   set with it. No character is taken from the stream, and a repeated call reads the one that would
   have come. */
#define KV_GETC_WRAPPER(name)               \
    static int w_##name(FILE* stream) {     \
        const int e = kv_due(KV_ID_##name); \
        if (e != 0) {                       \
            kv_set_stream_error(stream);    \
            errno = e;                      \
            return EOF;                     \
        }                                   \
        return REAL(name)(stream);          \
    }
KV_GETC_WRAPPER(getc)
KV_GETC_WRAPPER(fgetc)

static char* w_fgets(char* buf, int n, FILE* stream) {
    const int e = kv_due(KV_ID_fgets);
    if (e != 0) {
        /* NULL alone could also mean the end of the file. buf is left as it was and nothing is
           read. */
        kv_set_stream_error(stream);
        errno = e;
        return NULL;
    }
    return REAL(fgets)(buf, n, stream);
}

/* On a planned failure the real function is not reached. For realloc this keeps the standard's
   rule that the old block stays valid and still belongs to the caller, so a library that drops the
   pointer shows up as a leak. In the same way newlocale leaves base untouched. */
KV_NULL_WRAPPER(void*, malloc, (size_t n), (n))
KV_NULL_WRAPPER(void*, calloc, (size_t n, size_t size), (n, size))
KV_NULL_WRAPPER(void*, realloc, (void* p, size_t n), (p, n))
KV_NULL_WRAPPER(char*, strdup, (const char* s), (s))
KV_NULL_WRAPPER(locale_t, newlocale, (int mask, const char* name, locale_t base), (mask, name, base))
KV_NULL_WRAPPER(locale_t, duplocale, (locale_t l), (l))

/* A range error: the number read is beyond the type's range. The end
 * pointer is the real one; a text with no number cannot overflow. */
#define KV_RANGE_WRAPPER(type, name, huge, params, args) \
    static type w_##name params {                        \
        const int e = kv_due(KV_ID_##name);              \
        const type value = REAL(name) args;              \
        if (e != 0 && (end == NULL || *end != text)) {   \
            errno = e;                                   \
            return value < 0 ? -(huge) : (huge);         \
        }                                                \
        return value;                                    \
    }
KV_RANGE_WRAPPER(float, strtof, HUGE_VALF, (const char* text, char** end), (text, end))
KV_RANGE_WRAPPER(float, strtof_l, HUGE_VALF, (const char* text, char** end, locale_t l), (text, end, l))
KV_RANGE_WRAPPER(double, strtod, HUGE_VAL, (const char* text, char** end), (text, end))
KV_RANGE_WRAPPER(double, strtod_l, HUGE_VAL, (const char* text, char** end, locale_t l), (text, end, l))
KV_RANGE_WRAPPER(long, strtol, LONG_MAX, (const char* text, char** end, int base), (text, end, base))
KV_RANGE_WRAPPER(long long, strtoll, LLONG_MAX, (const char* text, char** end, int base), (text, end, base))

#define KV_URANGE_WRAPPER(type, name, huge)                        \
    static type w_##name(const char* text, char** end, int base) { \
        const int e = kv_due(KV_ID_##name);                        \
        const type value = REAL(name)(text, end, base);            \
        if (e != 0 && (end == NULL || *end != text)) {             \
            errno = e;                                             \
            return huge;                                           \
        }                                                          \
        return value;                                              \
    }
KV_URANGE_WRAPPER(unsigned long, strtoul, ULONG_MAX)
KV_URANGE_WRAPPER(unsigned long long, strtoull, ULLONG_MAX)

KV_CODE_WRAPPER(posix_spawn,
                (pid_t * pid, const char* path, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attr, char* const argv[], char* const envp[]),
                (pid, path, actions, attr, argv, envp))
KV_CODE_WRAPPER(posix_spawnp,
                (pid_t * pid, const char* path, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attr, char* const argv[], char* const envp[]),
                (pid, path, actions, attr, argv, envp))
KV_CODE_WRAPPER(posix_spawn_file_actions_init, (posix_spawn_file_actions_t * a), (a))
KV_CODE_WRAPPER(posix_spawn_file_actions_adddup2, (posix_spawn_file_actions_t * a, int fd, int to), (a, fd, to))
KV_CODE_WRAPPER(posix_spawn_file_actions_addclose, (posix_spawn_file_actions_t * a, int fd), (a, fd))
KV_CODE_WRAPPER(posix_spawn_file_actions_addopen,
                (posix_spawn_file_actions_t * a, int fd, const char* path, int flags, mode_t mode),
                (a, fd, path, flags, mode))
KV_CODE_WRAPPER(posix_spawnattr_init, (posix_spawnattr_t * a), (a))
KV_CODE_WRAPPER(posix_spawnattr_setflags, (posix_spawnattr_t * a, short flags), (a, flags))
KV_CODE_WRAPPER(posix_spawnattr_setsigmask, (posix_spawnattr_t * a, const sigset_t* set), (a, set))
KV_CODE_WRAPPER(posix_spawnattr_setsigdefault, (posix_spawnattr_t * a, const sigset_t* set), (a, set))
KV_CODE_WRAPPER(posix_spawnattr_setpgroup, (posix_spawnattr_t * a, pid_t group), (a, group))

/* ECHILD as a host's own reaper causes it: the child was reaped by someone
 * else, so it is reaped here and the call then fails. A child that has not
 * yet ended cannot have been reaped; the call then goes through. */
static pid_t w_waitpid(pid_t pid, int* status, int options) {
    const int e = kv_due(KV_ID_waitpid);
    /* An interruption comes before the real call, so the child is not reaped and a repeated
       waitpid still finds it. */
    if (e == EINTR) {
        return kv_fail_errno(e);
    }
    const pid_t reaped = REAL(waitpid)(pid, status, options);
    /* Only a result above 0 means a child was taken. With WNOHANG a child still running gives 0,
       and that 0 is returned as it is. The fault counts as fired even then, since kv_due has
       already recorded it. */
    if (e == ECHILD && reaped > 0) {
        return kv_fail_errno(e);
    }
    return reaped;
}

static int w_waitid(idtype_t type, id_t id, siginfo_t* info, int options) {
    const int e = kv_due(KV_ID_waitid);
    if (e == EINTR) {
        return kv_fail_errno(e);
    }
    const int rc = REAL(waitid)(type, id, info, options);
    /* waitid returns 0 both when it found a child and when WNOHANG found none; si_pid is 0 in the
       second case, and there the call goes through unfailed. */
    if (e == ECHILD && rc == 0 && info->si_pid != 0) {
        /* With WNOWAIT the real call leaves the child waitable, so ECHILD would not yet be true
           and a later wait would still succeed. A second call without that flag reaps it. It names
           the child by si_pid, as the first call may have asked for any child, and uses its own
           siginfo so the caller's is not changed. */
        if ((options & WNOWAIT) != 0) {
            siginfo_t taken;
            (void)REAL(waitid)(P_PID, (id_t)info->si_pid, &taken, WEXITED);
        }
        return kv_fail_errno(e);
    }
    return rc;
}

/* With quick sleeps a sleep that is not failed lasts a millisecond at most
 * and then reports that it slept its whole time: the paths are the same,
 * only the CPU window is shorter. */
static int kv_quick_sleep;
static const struct timespec kv_quick = {0, 1000000};

/* The setting is separate from the plan: arming and disarming leave it alone, so it holds over
   several runs until it is changed. */
void kv_shim_quick_sleep(int on) {
    kv_quick_sleep = on;
}

/* The shorter of the request and one millisecond: 2 ms becomes 1 ms, 0.5 ms stays 0.5 ms. A
   request of a second or more is caught by tv_sec, whatever its tv_nsec is. */
static const struct timespec* kv_shorter(const struct timespec* request) {
    return request->tv_sec > 0 || request->tv_nsec > kv_quick.tv_nsec ? &kv_quick : request;
}

/* An interrupted sleep that slept none of its time. */
static int w_nanosleep(const struct timespec* request, struct timespec* remaining) {
    const int e = kv_due(KV_ID_nanosleep);
    if (e != 0) {
        /* None of the time has passed, so the whole request is what remains. A caller that loops
           on the remaining time then sleeps its full time on the next call. */
        if (remaining != NULL) {
            *remaining = *request;
        }
        return kv_fail_errno(e);
    }
    /* The result of the short sleep is dropped, so even one cut off by a signal reports a full
       sleep. remaining is not written, as it has a meaning only after an interruption. */
    if (kv_quick_sleep) {
        (void)REAL(nanosleep)(kv_shorter(request), NULL);
        return 0;
    }
    return REAL(nanosleep)(request, remaining);
}

static int w_clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remaining) {
    const int e = kv_due(KV_ID_clock_nanosleep);
    if (e != 0) {
        /* For an absolute deadline the real call does not fill in a remaining time, because the
           caller repeats with the same deadline; the wrapper leaves it alone too. */
        if (remaining != NULL && (flags & TIMER_ABSTIME) == 0) {
            *remaining = *request;
        }
        /* This call returns the error number directly, unlike nanosleep, and errno is not set. */
        return e;
    }
    /* An absolute request is a point in time and not a length, so it cannot be compared with a
       millisecond. It becomes a relative sleep of one millisecond, which is why the flags are
       passed as 0. */
    if (kv_quick_sleep) {
        (void)REAL(clock_nanosleep)(clock, 0, (flags & TIMER_ABSTIME) != 0 ? &kv_quick : kv_shorter(request), NULL);
        return 0;
    }
    return REAL(clock_nanosleep)(clock, flags, request, remaining);
}

/* When it is failed the real clock is not read and *now keeps whatever it held, so a caller that
   ignores the result works with an old or unset time. */
KV_ERRNO_WRAPPER(int, clock_gettime, (clockid_t clock, struct timespec* now), (clock, now))

static size_t w_confstr(int name, char* buf, size_t size) {
    const int e = kv_due(KV_ID_confstr);
    /* confstr also returns 0 for a name that has no value, and then leaves errno unchanged.
       Setting errno is what makes this a failure. */
    if (e != 0) {
        errno = e;
        return 0;
    }
    return REAL(confstr)(name, buf, size);
}

/* ---- The table. ---- */

static void kv_fill_table(void) {
    /* The first entry's name marks the table as filled. The public functions that read the table
       call this first, so they work before anything is installed. A repeated call must not disturb
       the real addresses, and real is not touched here at all. */
    if (kv_fn[0].name != NULL) {
        return;
    }
#define KV_ENTRY(fname, hard, soft1, soft2)          \
    kv_fn[KV_ID_##fname].name = #fname;              \
    kv_fn[KV_ID_##fname].wrapper = (void*)w_##fname; \
    kv_fn[KV_ID_##fname].errors[0] = hard;           \
    kv_fn[KV_ID_##fname].errors[1] = soft1;          \
    kv_fn[KV_ID_##fname].errors[2] = soft2;
    KV_WRAPPED(KV_ENTRY)
#undef KV_ENTRY
}

unsigned kv_shim_function_count(void) {
    kv_fill_table();
    return KV_ID_COUNT;
}

/* Accepts the wildcards and the value for no function as well as real ids, so whatever a plan or
   report holds can be printed. */
const char* kv_shim_function_name(int index) {
    kv_fill_table();
    if (index == KV_SHIM_ANY_HARD) {
        return "any";
    }
    if (index == KV_SHIM_ANY_SOFT) {
        return "any-interrupted";
    }
    return index >= 0 && index < KV_ID_COUNT ? kv_fn[index].name : "none";
}

int kv_shim_function_index(const char* name) {
    kv_fill_table();
    for (int i = 0; i < KV_ID_COUNT; ++i) {
        if (strcmp(kv_fn[i].name, name) == 0) {
            return i;
        }
    }
    /* One below the soft wildcard, so it is neither that wildcard nor an id. kv_relocate counts on
       it being negative to tell an unlisted import from a wrapped one. */
    return KV_SHIM_ANY_SOFT - 1;
}

/* Fills errors with the non-zero entries packed to the front and returns how many there are. For
   write that is EIO, EINTR, KV_SHIM_SHORT and 3; for sigwaitinfo it is EINTR alone and 1. The
   place in the result thus does not tell hard from soft; kv_shim_error_is_soft does. index must be
   a valid id, not a wildcard. */
int kv_shim_function_errors(int index, int errors[KV_SHIM_MAX_ERRORS]) {
    kv_fill_table();
    int n = 0;
    for (int k = 0; k < KV_SHIM_MAX_ERRORS; ++k) {
        if (kv_fn[index].errors[k] != 0) {
            errors[n++] = kv_fn[index].errors[k];
        }
    }
    return n;
}

/* Soft means that the caller is expected to carry on: repeat the call, or write the rest. */
int kv_shim_error_is_soft(int error) {
    return error == EINTR || error == KV_SHIM_SHORT;
}

/* Call this before kv_shim_arm, which clears the report that is current at that moment. Changing
   it during a run would move the fired flags and so the state of the plan. The report must outlive
   its use here, since only the pointer is kept. */
void kv_shim_report_to(struct kv_shim_report* live) {
    kv_live = live != NULL ? live : &kv_local_report;
}

void kv_shim_arm(const struct kv_shim_fault* first, const struct kv_shim_fault* second) {
    /* Stands in for a fault that was not given. Its function equals no id, so it does not match a
       named call, and a run with two NULLs only counts calls. */
    static const struct kv_shim_fault none = {KV_SHIM_ANY_SOFT - 1, 0, 0};
    memset(kv_live, 0, sizeof *kv_live);
    /* The faults are copied, so the caller's may go out of scope during the run. */
    kv_plan[0] = first != NULL ? *first : none;
    kv_plan[1] = second != NULL ? *second : none;
    kv_counter[0] = kv_counter[1] = 0;
    /* Set last, when the report, the plan and the counters are all fresh. */
    kv_armed = 1;
}

void kv_shim_disarm(struct kv_shim_report* report) {
    /* Stops the counting before the report is copied out. The wrappers stay in the slots, and the
       library can be armed again without a new install. */
    kv_armed = 0;
    *report = *kv_live;
}

/* ---- Installing into the library's slots. ---- */

#define KV_MAX_IMPORTS 256

/* The distinct libc functions found while installing, with wrapped either 0 or 1; kv_count_imports
   compares for equality and needs exactly those values. The names point into the library's own
   string table, so the library must stay loaded while they are in use. */
static struct {
    const char* name;
    int wrapped;
} kv_imports[KV_MAX_IMPORTS];
static unsigned kv_import_total;

unsigned kv_shim_import_count(void) {
    return kv_import_total;
}

/* i must be below kv_shim_import_count; it is not checked. */
const char* kv_shim_import_name(unsigned i, int* wrapped) {
    *wrapped = kv_imports[i].wrapped;
    return kv_imports[i].name;
}

static unsigned kv_count_imports(int wrapped) {
    unsigned n = 0;
    for (unsigned i = 0; i < kv_import_total; ++i) {
        n += kv_imports[i].wrapped == wrapped;
    }
    return n;
}

unsigned kv_shim_imports_wrapped(void) {
    return kv_count_imports(1);
}

unsigned kv_shim_imports_passed(void) {
    return kv_count_imports(0);
}

#if __SIZEOF_POINTER__ == 8
/* The symbol's index shares r_info with the relocation type: the upper 32 bits in 64-bit objects,
   the upper 24 in 32-bit ones. In 64-bit form 0x500000007 is symbol 5 with type 7. */
#define KV_R_SYM(info) ELF64_R_SYM(info)
#else
#define KV_R_SYM(info) ELF32_R_SYM(info)
#endif

/* Carries the request and the outcome through dl_iterate_phdr, which hands its callback a single
   pointer. found and failed are separate because an object can be found and still have imports
   that nobody has sorted into a table. */
struct kv_install {
    const char* path;
    char* problems;
    unsigned size;
    int found;
    int failed;
};

/* Compares only the start of the name, so one prefix covers a whole family of symbols. A name that
   matches is neither recorded nor reported. */
static int kv_is_not_libc(const char* name) {
    for (size_t i = 0; i < sizeof kv_not_libc_prefixes / sizeof kv_not_libc_prefixes[0]; ++i) {
        if (strncmp(name, kv_not_libc_prefixes[i], strlen(kv_not_libc_prefixes[i])) == 0) {
            return 1;
        }
    }
    return 0;
}

/* Compares the whole name, unlike the prefixes, so a new variant of a listed function is still
   reported. */
static int kv_is_passed(const char* name) {
    for (size_t i = 0; i < sizeof kv_passed / sizeof kv_passed[0]; ++i) {
        if (strcmp(name, kv_passed[i]) == 0) {
            return 1;
        }
    }
    return 0;
}

static void kv_note_import(const char* name, int wrapped) {
    for (unsigned i = 0; i < kv_import_total; ++i) {
        /* The same function can have more than one relocation, for instance one for calls and one
           for its address, but it is to be counted once. */
        if (strcmp(kv_imports[i].name, name) == 0) {
            return;
        }
    }
    if (kv_import_total < KV_MAX_IMPORTS) {
        kv_imports[kv_import_total].name = name;
        kv_imports[kv_import_total].wrapped = wrapped;
        ++kv_import_total;
    }
}

/* Adds to the text that is already there, so one failed install names every import at fault as far
   as the buffer goes, as in "no wrapper for a; no wrapper for b". Text that does not fit is cut,
   but failed is set regardless, so the result does not depend on the buffer's size. */
static void kv_problem(struct kv_install* in, const char* what, const char* name) {
    const size_t used = strlen(in->problems);
    if (used + 1 < in->size) {
        (void)snprintf(in->problems + used, in->size - used, "%s%s %s", used > 0 ? "; " : "", what, name);
    }
    in->failed = 1;
}

static void kv_write_slot(void** slot, void* value) {
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    /* Rounds down to the start of the page, as mprotect needs an aligned address: with 4096-byte
       pages 0x5018 becomes 0x5000. The loader may have made the slots read-only after binding, and
       a write would then crash. An aligned slot lies within one page, so one is enough. */
    const uintptr_t start = (uintptr_t)slot & ~(page - 1);
    (void)mprotect((void*)start, page, PROT_READ | PROT_WRITE);
    *slot = value;
}

/* One relocation: an import of a function is put through its wrapper. */
static void kv_relocate(struct kv_install* in, ElfW(Addr) base, const ElfW(Sym) * symbols, const char* strings,
                        ElfW(Addr) offset, size_t symbol) {
    const ElfW(Sym)* sym = &symbols[symbol];
    /* Index 0 means a relocation without a symbol. Symbols the library defines itself are no
       imports, weak ones may rightly be unresolved, and data objects and thread-local variables
       are not called, so none of these belongs in either table. */
    if (symbol == 0 || sym->st_shndx != SHN_UNDEF || ELF64_ST_BIND(sym->st_info) == STB_WEAK ||
        ELF64_ST_TYPE(sym->st_info) == STT_OBJECT || ELF64_ST_TYPE(sym->st_info) == STT_TLS) {
        return;
    }
    const char* name = strings + sym->st_name;
    if (kv_is_not_libc(name)) {
        return;
    }
    const int id = kv_shim_function_index(name);
    if (id < 0) {
        if (kv_is_passed(name)) {
            kv_note_import(name, 0);
        } else {
            /* The search goes on after a problem, so all unlisted imports show up in one attempt. */
            kv_problem(in, "no wrapper for", name);
        }
        return;
    }
    kv_note_import(name, 1);
    void** slot = (void**)(base + offset);
    /* Only the first slot seen supplies the real address. On a second install the slot already
       holds the wrapper, and taking that as real would make the wrapper call itself without end.
       The slot must already be bound by the loader; before lazy binding it holds a stub and not
       the function. */
    if (kv_fn[id].real == NULL) {
        kv_fn[id].real = *slot;
    }
    kv_write_slot(slot, kv_fn[id].wrapper);
}

/* Some loaders replace the addresses in the dynamic section with absolute ones and others leave
   them relative to the load address. A value below base must be relative: with base
   0x7f0000000000, 0x3d8 becomes 0x7f00000003d8, while 0x7f00000003d8 is returned unchanged. */
static ElfW(Addr) kv_address(ElfW(Addr) base, ElfW(Addr) value) {
    return value < base ? base + value : value;
}

static int kv_same_object(const char* a, const char* b) {
    char ra[PATH_MAX];
    char rb[PATH_MAX];
    /* Compares resolved paths, so a symbolic link and its target count as the same library. The
       main program is usually listed with an empty name, and entries with no file behind them fail
       in realpath; both give 0. */
    return a != NULL && *a != '\0' && realpath(a, ra) != NULL && realpath(b, rb) != NULL && strcmp(ra, rb) == 0;
}

static int kv_on_object(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    struct kv_install* in = data;
    if (!kv_same_object(info->dlpi_name, in->path)) {
        /* Returning 0 lets dl_iterate_phdr go on to the next object, and any other value ends the
           walk. So each return after the match is 1, with or without a problem. */
        return 0;
    }
    in->found = 1;
    const ElfW(Addr) base = info->dlpi_addr;
    const ElfW(Dyn)* dyn = NULL;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC) {
            dyn = (const ElfW(Dyn)*)(base + info->dlpi_phdr[i].p_vaddr);
        }
    }
    if (dyn == NULL) {
        kv_problem(in, "no dynamic section in", in->path);
        return 1;
    }
    const ElfW(Sym)* symbols = NULL;
    const char* strings = NULL;
    ElfW(Addr) rela = 0, rel = 0, jmprel = 0;
    size_t rela_size = 0, rel_size = 0, jmprel_size = 0;
    ElfW(Sxword) pltrel = DT_RELA;
    /* The entries can come in any order, so all addresses and sizes are gathered before a
       relocation is read; the tables are useless without the symbols and strings. */
    for (; dyn->d_tag != DT_NULL; ++dyn) {
        switch (dyn->d_tag) {
        case DT_SYMTAB: symbols = (const ElfW(Sym)*)kv_address(base, dyn->d_un.d_ptr); break;
        case DT_STRTAB: strings = (const char*)kv_address(base, dyn->d_un.d_ptr); break;
        case DT_RELA: rela = kv_address(base, dyn->d_un.d_ptr); break;
        case DT_RELASZ: rela_size = dyn->d_un.d_val; break;
        case DT_REL: rel = kv_address(base, dyn->d_un.d_ptr); break;
        case DT_RELSZ: rel_size = dyn->d_un.d_val; break;
        case DT_JMPREL: jmprel = kv_address(base, dyn->d_un.d_ptr); break;
        case DT_PLTRELSZ: jmprel_size = dyn->d_un.d_val; break;
        case DT_PLTREL: pltrel = (ElfW(Sxword))dyn->d_un.d_val; break;
        default: break;
        }
    }
    if (symbols == NULL || strings == NULL) {
        kv_problem(in, "no symbol table in", in->path);
        return 1;
    }
    /* The sizes are in bytes, so they are divided by the entry size: on a 64-bit system 240 bytes
       of 24-byte entries are 10 relocations. A table that is absent has address 0 and is skipped. */
    for (size_t k = 0; rela != 0 && k < rela_size / sizeof(ElfW(Rela)); ++k) {
        const ElfW(Rela)* r = (const ElfW(Rela)*)rela + k;
        kv_relocate(in, base, symbols, strings, r->r_offset, KV_R_SYM(r->r_info));
    }
    for (size_t k = 0; rel != 0 && k < rel_size / sizeof(ElfW(Rel)); ++k) {
        const ElfW(Rel)* r = (const ElfW(Rel)*)rel + k;
        kv_relocate(in, base, symbols, strings, r->r_offset, KV_R_SYM(r->r_info));
    }
    /* The PLT's relocations have either form, and DT_PLTREL says which. The entry size must follow
       it, 24 or 16 bytes on a 64-bit system, or the steps would land in the middle of entries. */
    const size_t entry = pltrel == DT_RELA ? sizeof(ElfW(Rela)) : sizeof(ElfW(Rel));
    for (size_t k = 0; jmprel != 0 && k < jmprel_size / entry; ++k) {
        /* Read through the shorter type in both cases: the longer one begins with the same
           r_offset and r_info and only adds an addend, which is not needed here. */
        const ElfW(Rel)* r = (const ElfW(Rel)*)(jmprel + k * entry);
        kv_relocate(in, base, symbols, strings, r->r_offset, KV_R_SYM(r->r_info));
    }
    return 1;
}

/* The library must already be loaded, since only loaded objects are visited. Returns 0 only if it
   was found and each import was sorted. On -1 the slots of the known functions have been rewritten
   all the same and are not put back. */
int kv_shim_install(const char* library, char* problems, unsigned size) {
    kv_fill_table();
    struct kv_install in = {library, problems, size, 0, 0};
    if (size > 0) {
        problems[0] = '\0';
    }
    (void)dl_iterate_phdr(kv_on_object, &in);
    /* Without this a wrong path would pass as a success, and every run after it would count no
       calls. */
    if (!in.found) {
        kv_problem(&in, "not loaded:", library);
    }
    return in.failed ? -1 : 0;
}
