/* The two ways of writing what the reports gather: text for a person, or
 * JSON (one document, or one per line while watching). A report calls the
 * entries in the order they are listed; those of the default report write
 * its parts as they are gathered. */
#ifndef VANTEL_PROBE_RENDER_H
#define VANTEL_PROBE_RENDER_H

#include <stdio.h>

#include "host.h"
#include "kestro_vantel.h"
#include "load.h"
#include "reports.h"

struct Renderer {
    /* The default report. */
    void (*report_start)(FILE* out, const char* library, const struct HostSettings* host);
    void (*gauges)(FILE* out, const struct Gauges* gauges);
    void (*cpu_total)(FILE* out, const struct CpuTotal* cpu_total);
    void (*walk_start)(FILE* out);
    void (*walk_row)(FILE* out, const vokProcessEntry* row, unsigned long rows_before);
    void (*walk_end)(FILE* out, const struct Walk* walk);
    void (*report_end)(FILE* out);
    /* --pid and --next. */
    void (*lookup)(FILE* out, const char* library, const struct HostSettings* host, const struct Lookup* lookup);
    /* One --watch sample, taken at when. */
    void (*sample)(FILE* out, const char* when, const struct Gauges* gauges);
};

/* The renderer whose entries are PREFIX_report_start, PREFIX_gauges and so
 * on, each named after its entry, so that every renderer has all of them. */
#define RENDERER_OF(prefix)                                                                                \
    {                                                                                                      \
        .report_start = prefix##_report_start, .gauges = prefix##_gauges, .cpu_total = prefix##_cpu_total, \
        .walk_start = prefix##_walk_start, .walk_row = prefix##_walk_row, .walk_end = prefix##_walk_end,   \
        .report_end = prefix##_report_end, .lookup = prefix##_lookup, .sample = prefix##_sample            \
    }

extern const struct Renderer kTextRenderer;
extern const struct Renderer kJsonRenderer;

/* --version, in text whatever the other options. */
void text_probe_version(FILE* out);
void text_library_version(FILE* out, const struct LibraryVersion* version);

#endif
