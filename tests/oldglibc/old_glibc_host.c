/* A C host of the library (built against an old glibc by tests/oldglibc,
 * and for the CPU models and the SDK by the build): runs the calls named on
 * its command line in order and prints one line for each result, on
 * standard output (where the library's own lines go too, so their order
 * shows) or, after "close-stdout", on standard error.
 *   mem           get_sysMemoryUtilization, its value
 *   mem-gauge     get_sysMemoryUtilization, whether it is a sum of %MEM
 *                 (not negative, not the failure value)
 *   used          mm_get_mem_used_percent, whether it is a percentage or -1
 *   cpu           get_sysCPUUtilization, whether it is a percentage
 *   exact:PID     get_vokProcessEntry(1, PID, MODE_EXACT)
 *   next:PID      get_vokProcessEntry(1, PID, MODE_NEXT)
 *   first         get_vokProcessEntry(0, 0, MODE_NEXT)
 *   self          get_vokProcessEntry(1, getpid(), MODE_EXACT)
 *   two-indexes   get_vokProcessEntry(2, 1, MODE_EXACT)
 *   bad-mode      get_vokProcessEntry(1, 1, 3)
 *   total-exact   get_vokCPUTotalEntry(1, MODE_EXACT, context 100)
 *   total-first   get_vokCPUTotalEntry(0, MODE_NEXT, context 100)
 *   total-next    get_vokCPUTotalEntry(1, MODE_NEXT, context 100)
 *   close-stdin   closes descriptor 0
 *   close-stdout  closes descriptor 1; later lines go to standard error
 *   glibc         the version of the glibc it runs on */
#define _GNU_SOURCE
#include <gnu/libc-version.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kestro_vantel.h"

int32_t kestro_this_slot_get(void) {
    return 3;
}

int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    *value = context + (uint32_t)slot;
    return 0;
}

#define NAMED(code) \
    { code, #code }
static const struct {
    uint32_t code;
    const char* name;
} statuses[] = {NAMED(STATUS_OK), NAMED(ERR_NO_INSTANCE), NAMED(ERR_NO_DATA), NAMED(ERR_BAD_MODE),
                NAMED(ERR_NO_MEMORY)};

static const char* status_name(uint32_t status) {
    for (size_t i = 0; i < sizeof statuses / sizeof statuses[0]; ++i) {
        if (statuses[i].code == status) {
            return statuses[i].name;
        }
    }
    return "unknown status";
}

static int all_zero(const void* record, size_t size) {
    const unsigned char* bytes = record;
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return 0;
        }
    }
    return 1;
}

static const char* percentage(double value) {
    return value >= 0.0 && value <= 100.0 ? "a percentage" : "not a percentage";
}

/* One lookup; "self" marks the host's own row, whose name and times depend
 * on how it was started. */
static void lookup(FILE* out, const char* what, uint32_t index_len, uint32_t pid, int32_t mode, int self) {
    static vokProcessEntry untouched;
    vokProcessEntry* entry = &untouched;
    const uint32_t status = get_vokProcessEntry(index_len, pid, mode, &entry);
    fprintf(out, "%s: %s", what, status_name(status));
    if (entry == &untouched) {
        fputs(", record not written\n", out);
        return;
    }
    if (entry == NULL) {
        fputs(", no record\n", out);
        return;
    }
    if (all_zero(entry, sizeof *entry)) {
        fputs(", empty record\n", out);
    } else if (self) {
        fprintf(out, ", pid %s\n", entry->pid == (int32_t)pid ? "matches" : "differs");
    } else {
        fprintf(out, ", pid %d comm '%s' time %d start %d\n", (int)entry->pid, entry->comm, (int)entry->time,
                (int)entry->start_time);
    }
    free(entry);
}

static void total(FILE* out, const char* what, uint32_t index_len, int32_t mode) {
    vokCPUTotalEntry* entry = NULL;
    const uint32_t status = get_vokCPUTotalEntry(index_len, mode, &entry, 100u);
    fprintf(out, "%s: %s", what, status_name(status));
    if (entry == NULL) {
        fputs(", no record\n", out);
        return;
    }
    fprintf(out, ", index %u physical_index %u\n", (unsigned)entry->index, (unsigned)entry->physical_index);
    free(entry);
}

int main(int argc, char** argv) {
    FILE* out = stdout;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        unsigned long pid = 0;
        if (strncmp(word, "exact:", 6) == 0 || strncmp(word, "next:", 5) == 0) {
            pid = strtoul(strchr(word, ':') + 1, NULL, 10);
        }
        if (strcmp(word, "mem") == 0) {
            fprintf(out, "get_sysMemoryUtilization %.2f\n", (double)get_sysMemoryUtilization());
        } else if (strcmp(word, "mem-gauge") == 0) {
            const float sum = get_sysMemoryUtilization();
            fprintf(out, "get_sysMemoryUtilization %s\n",
                    sum >= 0.0f && sum != (float)ERR_NO_DATA ? "a sum of %MEM" : "failed");
        } else if (strcmp(word, "used") == 0) {
            const double used = mm_get_mem_used_percent();
            fprintf(out, "mm_get_mem_used_percent %s\n",
                    used == -1.0 || (used >= 0.0 && used <= 100.0) ? "a percentage or -1" : "out of range");
        } else if (strcmp(word, "cpu") == 0) {
            fprintf(out, "get_sysCPUUtilization %s\n", percentage((double)get_sysCPUUtilization()));
        } else if (strncmp(word, "exact:", 6) == 0) {
            lookup(out, word, 1, (uint32_t)pid, MODE_EXACT, 0);
        } else if (strncmp(word, "next:", 5) == 0) {
            lookup(out, word, 1, (uint32_t)pid, MODE_NEXT, 0);
        } else if (strcmp(word, "first") == 0) {
            lookup(out, word, 0, 0, MODE_NEXT, 0);
        } else if (strcmp(word, "self") == 0) {
            lookup(out, word, 1, (uint32_t)getpid(), MODE_EXACT, 1);
        } else if (strcmp(word, "two-indexes") == 0) {
            lookup(out, word, 2, 1, MODE_EXACT, 0);
        } else if (strcmp(word, "bad-mode") == 0) {
            lookup(out, word, 1, 1, 3, 0);
        } else if (strcmp(word, "total-exact") == 0) {
            total(out, word, 1, MODE_EXACT);
        } else if (strcmp(word, "total-first") == 0) {
            total(out, word, 0, MODE_NEXT);
        } else if (strcmp(word, "total-next") == 0) {
            total(out, word, 1, MODE_NEXT);
        } else if (strcmp(word, "close-stdin") == 0) {
            close(0);
        } else if (strcmp(word, "close-stdout") == 0) {
            fflush(stdout);
            close(1);
            out = stderr;
        } else if (strcmp(word, "glibc") == 0) {
            fprintf(out, "glibc %s\n", gnu_get_libc_version());
        } else {
            fprintf(stderr, "unknown call '%s'\n", word);
            return 2;
        }
        fflush(out);
    }
    return 0;
}
