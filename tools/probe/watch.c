#define _GNU_SOURCE

#include "watch.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

#include "errors.h"
#include "render.h"

/* Set by the handler: a signal's only way of reaching the loop. */
static volatile sig_atomic_t stop_requested; /* NOLINT(cppcoreguidelines-avoid-non-const-global-variables) */

static void on_stop(int signal_number) {
    stop_requested = signal_number;
}

static int stop_pending(void) {
    sigset_t pending;
    return stop_requested != 0 ||
           (sigpending(&pending) == 0 && (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1));
}

/* Blocks SIGINT and SIGTERM and installs their handler; waiting is then
 * the mask to wait under, with both let through. */
static int hold_stops(sigset_t* waiting) {
    struct sigaction action;
    sigset_t stops;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stops, waiting) != 0 || sigaction(SIGINT, &action, NULL) != 0 ||
        sigaction(SIGTERM, &action, NULL) != 0) {
        return -1;
    }
    sigdelset(waiting, SIGINT);
    sigdelset(waiting, SIGTERM);
    return 0;
}

/* Sleeps until the monotonic clock reaches next, or a stop arrives. */
static void wait_until(const struct timespec* next, const sigset_t* waiting) {
    for (;;) {
        struct timespec now;
        struct timespec left;
        clock_gettime(CLOCK_MONOTONIC, &now);
        left.tv_sec = next->tv_sec - now.tv_sec;
        left.tv_nsec = next->tv_nsec - now.tv_nsec;
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1000000000L;
            --left.tv_sec;
        }
        if (left.tv_sec < 0 || stop_requested != 0) {
            return;
        }
        (void)pselect(0, NULL, NULL, NULL, &left, waiting);
    }
}

static void timestamp(char* text, size_t size) {
    struct tm local;
    const time_t now = time(NULL);
    if (localtime_r(&now, &local) == NULL || strftime(text, size, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
        snprintf(text, size, "%lld", (long long)now);
    }
}

/* SIGINT and SIGTERM stay blocked while the library works, so a sample is
 * never cut short; they are taken only while waiting for the next one. */
int run_watch(const struct Session* session, uint32_t seconds) {
    sigset_t waiting;
    struct timespec next;
    if (hold_stops(&waiting) != 0 || clock_gettime(CLOCK_MONOTONIC, &next) != 0) {
        return fail(EXIT_FAILED, "cannot set up the signals for --watch: %s", strerror(errno));
    }
    while (!stop_pending()) {
        struct Gauges gauges;
        char when[40];
        sample_gauges(session->calls, &gauges);
        if (stop_pending()) {
            break;
        }
        timestamp(when, sizeof when);
        session->render->sample(session->out, when, &gauges);
        if (fflush(session->out) != 0) {
            return fail(EXIT_FAILED, "cannot write the output: %s", strerror(errno));
        }
        next.tv_sec += (time_t)seconds;
        wait_until(&next, &waiting);
    }
    return 0;
}
