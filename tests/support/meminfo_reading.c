/* sysconf under a strict C99 build. */
#define _POSIX_C_SOURCE 200809L

#include "meminfo_reading.h"

#include <stdio.h>
#include <unistd.h>

double kvtest_meminfo_used_percent(void) {
    FILE* in = fopen("/proc/meminfo", "re");
    char line[256];
    long long figures[8];
    int n;
    long long total;
    long long free_kib;
    if (in == NULL) {
        return 0.0;
    }
    for (n = 0; n < 8; ++n) {
        if (fgets(line, sizeof line, in) == NULL) {
            fclose(in);
            return -1.0;
        }
        /* A line with no number after its first word counts as 0, so a first line without a figure
           is rejected below. */
        if (sscanf(line, "%*s %lld", &figures[n]) != 1) {
            figures[n] = 0;
        }
    }
    fclose(in);
    total = figures[0];
    /* Pages become KiB: with 4096-byte pages, 1000 free pages are 4000 KiB, and a total of 16000
       KiB then gives 75.0. */
    free_kib = figures[7] * (sysconf(_SC_PAGESIZE) / 1024);
    if (total <= 0 || free_kib < 0 || free_kib > total) {
        return -1.0;
    }
    return (double)(total - free_kib) / (double)total * 100.0;
}

static int is_share(double reading) {
    return reading != -1.0 && reading != 0.0;
}

/* Free memory passing the total between two readings turns a share near 0
 * into -1.0: on a machine whose eighth line sits at the total, a call and
 * the readings around it may fall on either side. */
static int near_the_edge(double share) {
    return share >= 0.0 && share <= KVTEST_MEMINFO_TOLERANCE;
}

int kvtest_meminfo_agrees(double got, double before, double after) {
    double low = 1e9;
    double high = -1e9;
    if (got == -1.0 && ((is_share(before) && near_the_edge(before)) || (is_share(after) && near_the_edge(after)))) {
        return 1;
    }
    if (!is_share(got)) {
        return got == before || got == after;
    }
    if ((before == -1.0 || after == -1.0) && near_the_edge(got)) {
        return 1;
    }
    if (is_share(before)) {
        low = before;
        high = before;
    }
    if (is_share(after)) {
        low = after < low ? after : low;
        high = after > high ? after : high;
    }
    return got >= low - KVTEST_MEMINFO_TOLERANCE && got <= high + KVTEST_MEMINFO_TOLERANCE;
}
