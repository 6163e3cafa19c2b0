/* mm_get_mem_used_percent beside its floor, one open, one read and one close
 * of /proc/meminfo, as kv_bench pairs them, for a system without Google
 * Benchmark (the booted card):
 *   meminfo_pairs [ROUNDS [PAIRS]]      9 rounds of 3000 pairs by default
 * The call and its floor run back to back, the order swapped each pair. Each
 * round prints the medians of both times and the median of call / floor over
 * its pairs; the last line the median of the rounds' ratios and their range.
 * Exit status 0, or 1 when /proc/meminfo cannot be read. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "kestro_vantel.h"

/* The two host services the library resolves against its host; the memory
 * gauge calls neither. */
int32_t kestro_this_slot_get(void) {
    return 1;
}

int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    (void)context;
    *value = (uint32_t)slot + 1U;
    return 0;
}

static double now_s(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* What kv_bench's read_file_once does. */
static int floor_read(void) {
    char buf[4096];
    const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    ssize_t n = 0;
    if (fd < 0) {
        return -1;
    }
    n = read(fd, buf, sizeof buf);
    (void)close(fd);
    return n > 0 ? 0 : -1;
}

static void floor_once(void) {
    (void)floor_read();
}

static void call_once(void) {
    (void)mm_get_mem_used_percent();
}

static double seconds_of(void (*work)(void)) {
    const double start = now_s();
    work();
    return now_s() - start;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

/* Sorts values in place. */
static double median(double* values, int n) {
    qsort(values, (size_t)n, sizeof *values, by_value);
    return values[n / 2];
}

static int count_of(const char* text, int fallback) {
    const int n = text != NULL ? atoi(text) : fallback;
    return n > 0 ? n : fallback;
}

int main(int argc, char** argv) {
    const int rounds = count_of(argc > 1 ? argv[1] : NULL, 9);
    const int pairs = count_of(argc > 2 ? argv[2] : NULL, 3000);
    double* calls = malloc(sizeof *calls * (size_t)pairs);
    double* floors = malloc(sizeof *floors * (size_t)pairs);
    double* ratios = malloc(sizeof *ratios * (size_t)pairs);
    double* round_ratios = malloc(sizeof *round_ratios * (size_t)rounds);
    double lowest = 0.0;
    double highest = 0.0;
    int r = 0;
    if (calls == NULL || floors == NULL || ratios == NULL || round_ratios == NULL) {
        fputs("meminfo_pairs: out of memory\n", stderr);
        return 1;
    }
    if (floor_read() != 0) {
        perror("meminfo_pairs: /proc/meminfo");
        return 1;
    }
    for (r = 0; r < rounds; ++r) {
        int i = 0;
        for (i = 0; i < pairs; ++i) {
            if (i % 2 == 0) {
                calls[i] = seconds_of(call_once);
                floors[i] = seconds_of(floor_once);
            } else {
                floors[i] = seconds_of(floor_once);
                calls[i] = seconds_of(call_once);
            }
            ratios[i] = floors[i] > 0.0 ? calls[i] / floors[i] : 1.0;
        }
        round_ratios[r] = median(ratios, pairs);
        printf("round %d: call %.3f us, floor %.3f us, ratio %.3f\n", r + 1, median(calls, pairs) * 1e6,
               median(floors, pairs) * 1e6, round_ratios[r]);
        lowest = r == 0 || round_ratios[r] < lowest ? round_ratios[r] : lowest;
        highest = r == 0 || round_ratios[r] > highest ? round_ratios[r] : highest;
    }
    printf("mm_get_mem_used_percent / (open, read, close): %.3f over %d rounds of %d pairs (%.3f to %.3f)\n",
           median(round_ratios, rounds), rounds, pairs, lowest, highest);
    free(calls);
    free(floors);
    free(ratios);
    free(round_ratios);
    return 0;
}
