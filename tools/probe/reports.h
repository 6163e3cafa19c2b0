/* What the calls answer: each report gathers its facts from the library,
 * then hands them to a renderer (render.h) for text or JSON. */
#ifndef VANTEL_PROBE_REPORTS_H
#define VANTEL_PROBE_REPORTS_H

#include <stdint.h>
#include <stdio.h>

#include "host.h"
#include "kestro_vantel.h"
#include "load.h"

struct Renderer;

/* Line 8 of /proc/meminfo, counted in whole lines as mm_get_mem_used_percent
 * counts them, reduced to its label. */
struct MeminfoLine {
    int opened;
    int found;
    char label[128];
};

struct Gauges {
    float cpu;
    double mem_used;
    float process_memory;
    struct MeminfoLine line8;
};

/* The CPU-total row, read with index_len 0, MODE_NEXT and context 0. */
struct CpuTotal {
    uint32_t status;
    int has_row;
    uint32_t index;
    uint32_t physical_index;
    int32_t slot;                  /* what kestro_this_slot_get answered */
    int mapped;                    /* the call asked the mapping */
    int32_t mapping_slot_argument; /* what it asked it, when mapped */
};

/* The table walked by next lookups from the start, to its end or for the
 * first limit rows. */
struct Walk {
    uint32_t limit; /* 0: no limit */
    unsigned long rows;
    unsigned long listings; /* one per call */
    uint32_t last_pid;      /* of the last row shown */
    uint32_t final_status;  /* of the last lookup */
    int stalled;            /* the last row did not follow the one before it */
    int more;               /* stopped at the limit, with a row after the last one shown */
};

/* One lookup with index_len 1. */
struct Lookup {
    uint32_t pid;
    int32_t mode;
    uint32_t status;
    const vokProcessEntry* row; /* NULL when no row was found */
};

/* Everything a report needs: the calls, what is said about the host, and
 * where and how the facts are written. */
struct Session {
    const struct Calls* calls;
    const char* library;
    struct HostSettings host;
    uint32_t rows; /* the walk's limit, 0 for none */
    const struct Renderer* render;
    FILE* out;
};

void sample_gauges(const struct Calls* calls, struct Gauges* gauges);

/* The default report: the gauges, the CPU-total row and the table. 0. */
int run_report(const struct Session* session);

/* One lookup; 0 when it found a row, else EXIT_NO_ROW. */
int run_lookup(const struct Session* session, int32_t mode, uint32_t pid);

/* The meanings both renderers give the facts. */
const char* status_name(uint32_t status);
const char* mode_name(int32_t mode);
/* The in-band meaning of a gauge value, or NULL for a plain measurement. */
const char* cpu_note(float value);
const char* mem_used_note(const struct Gauges* gauges);
const char* process_memory_note(float value);
/* Which line the memory-used gauge took its free pages from. */
void line8_note(const struct MeminfoLine* line8, char* text, size_t size);

#endif
