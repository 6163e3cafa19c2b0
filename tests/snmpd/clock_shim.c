/* An LD_PRELOAD shim for the snmpd lanes: the wall clock of the process it
 * is loaded into, shifted by the whole seconds written in the file that
 * KV_CLOCK_OFFSET_FILE names (read at every call, so a test steps the
 * clock by rewriting it). Only CLOCK_REALTIME and its coarse variant move,
 * through clock_gettime, gettimeofday and time: a module whose waits and
 * deadlines are on the monotonic clock sees no step at all, one that
 * computes a deadline from the wall clock sees the step.
 *   cc -shared -fPIC -o clock_shim.so clock_shim.c -ldl */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static long offset(void) {
    const char* path = getenv("KV_CLOCK_OFFSET_FILE");
    char text[32] = {0};
    int fd;
    if (path == NULL || (fd = open(path, O_RDONLY | O_CLOEXEC)) < 0) {
        return 0;
    }
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n > 0 ? strtol(text, NULL, 10) : 0;
}

int clock_gettime(clockid_t clock, struct timespec* now) {
    int (*real)(clockid_t, struct timespec*) = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    const int result = real(clock, now);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        now->tv_sec += offset();
    }
    return result;
}

int gettimeofday(struct timeval* restrict now, void* restrict zone) {
    struct timespec real;
    (void)zone;
    clock_gettime(CLOCK_REALTIME, &real);
    now->tv_sec = real.tv_sec;
    now->tv_usec = real.tv_nsec / 1000;
    return 0;
}

time_t time(time_t* out) {
    struct timespec real;
    clock_gettime(CLOCK_REALTIME, &real);
    if (out != NULL) {
        *out = real.tv_sec;
    }
    return real.tv_sec;
}
