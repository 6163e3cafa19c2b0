/*
 * Prints as plain text the facts that the reports and the watch gather from the library. A report
 * arrives in pieces, in the order run_report and walk_table call them: host, gauges, CPU-total
 * row, table heading, rows, walk summary; a lookup or a watch sample is one call by itself. The
 * functions keep nothing between calls: each writes straight to the stream it is given and reads
 * the caller's structures during the call. Walk and lookup share one row printer, so their columns
 * agree.
 */
#include <inttypes.h>
#include <string.h>

#include "render.h"

/* The widths 7, 24, 8 and 8, two spaces apart, are repeated in text_row and in its call of
   text_comm; change them together or the headings drift off their columns. */
#define ROW_HEADER "%7s  %-24s  %8s  %8s\n"

/* Control bytes and the backslash are escaped, so that a name cannot move
 * the terminal; other bytes pass as they are. Padded to width. */
static void text_comm(FILE* out, const char* comm, size_t capacity, int width) {
    /* Counts characters written, not bytes read: an escape adds 4, so a name made of a, tab, b
       counts 6 and gets 18 spaces up to width 24. A longer name runs past the column uncut. */
    int shown = 0;
    size_t i = 0;
    /* The capacity bound ends the scan for a name that fills its array with no terminator. */
    for (i = 0; i < capacity && comm[i] != '\0'; ++i) {
        const unsigned char c = (unsigned char)comm[i];
        if (c < 0x20 || c == 0x7F || c == '\\') {
            shown += fprintf(out, "\\x%02x", c);
        } else {
            fputc(c, out);
            ++shown;
        }
    }
    fprintf(out, "%*s", width > shown ? width - shown : 0, "");
}

static void text_row_header(FILE* out) {
    fprintf(out, ROW_HEADER, "PID", "COMMAND", "TIME", "START");
}

static void text_row(FILE* out, const vokProcessEntry* row) {
    fprintf(out, "%7" PRId32 "  ", row->pid);
    text_comm(out, row->comm, sizeof row->comm, 24);
    fprintf(out, "  %8" PRId32 "  %8" PRId32 "\n", row->time, row->start_time);
}

static void text_gauge(FILE* out, const char* label, double value, const char* remark, const char* note) {
    fprintf(out, "  %-24s %8.2f %%  %s\n", label, value, remark);
    if (note != NULL) {
        fprintf(out, "    %s\n", note);
    }
}

static void text_report_start(FILE* out, const char* library, const struct HostSettings* host) {
    fprintf(out, "Library   %s\n", library);
    fprintf(out, "Host      slot %" PRId32 ", entity index ", host->slot);
    if (host->entity_fixed) {
        fprintf(out, "%" PRIu32 " (--entity)\n\n", host->entity);
    } else {
        fputs("= slot (the mapping's slot argument + 1)\n\n", out);
    }
}

static void text_gauges(FILE* out, const struct Gauges* gauges) {
    char line8[256];
    char remark[300];
    line8_note(&gauges->line8, line8, sizeof line8);
    snprintf(remark, sizeof remark, "memory used; %s", line8);
    fputs("Gauges\n", out);
    text_gauge(out, "get_sysCPUUtilization", gauges->cpu, "CPU busy over a 250 ms window", cpu_note(gauges->cpu));
    text_gauge(out, "mm_get_mem_used_percent", gauges->mem_used, remark, mem_used_note(gauges));
    text_gauge(out, "get_sysMemoryUtilization", gauges->process_memory, "processes' %MEM added up",
               process_memory_note(gauges->process_memory));
}

static void text_cpu_total(FILE* out, const struct CpuTotal* cpu_total) {
    fputs("\nCPU-total row (get_vokCPUTotalEntry, index_len 0, MODE_NEXT, context 0)\n", out);
    fprintf(out, "  %s", status_name(cpu_total->status));
    if (cpu_total->has_row) {
        fprintf(out, ": index %" PRIu32 ", physical_index %" PRIu32, cpu_total->index, cpu_total->physical_index);
    }
    /* has_row and mapped are set independently, so a lookup that gave no row can still show the
       slot argument it passed on. */
    if (cpu_total->mapped) {
        fprintf(out, " (slot %" PRId32 "; the mapping was given slot argument %" PRId32 ")", cpu_total->slot,
                cpu_total->mapping_slot_argument);
    }
    fputc('\n', out);
}

static void text_walk_start(FILE* out) {
    fputs("\nProcess table (get_vokProcessEntry, MODE_NEXT from the start)\n", out);
    text_row_header(out);
}

/* Text rows stand on lines of their own and need no separator, so the row's position goes unused. */
static void text_walk_row(FILE* out, const vokProcessEntry* row, unsigned long rows_before) {
    (void)rows_before;
    text_row(out, row);
}

static void text_walk_end(FILE* out, const struct Walk* walk) {
    fprintf(out, "%lu row%s, %lu listing%s started; ", walk->rows, walk->rows == 1 ? "" : "s", walk->listings,
            walk->listings == 1 ? "" : "s");
    /* The walk makes one lookup more than it shows rows: --rows 5 on a longer table gives 5 rows
       and 6 listings. stalled and more exclude each other, and last_pid is the last row shown, not
       the one that was turned away. */
    if (walk->stalled) {
        fprintf(out, "stopped: the row after pid %" PRIu32 " did not follow it\n", walk->last_pid);
    } else if (walk->more) {
        fprintf(out, "the table goes on after pid %" PRIu32 ", where --rows %" PRIu32 " stopped the walk\n",
                walk->last_pid, walk->limit);
        fputs("(without --rows the probe walks the whole table, one listing per row)\n", out);
    } else {
        fprintf(out, "the last lookup answered %s\n", status_name(walk->final_status));
    }
    fputs("TIME and START are the leading integers of ps's TIME ([dd-]hh:mm:ss) and START columns.\n", out);
}

static void text_report_end(FILE* out) {
    (void)out;
}

static void text_lookup(FILE* out, const char* library, const struct HostSettings* host, const struct Lookup* lookup) {
    (void)library;
    (void)host;
    fprintf(out, "get_vokProcessEntry(index_len 1, pid %" PRIu32 ", %s): %s\n", lookup->pid, mode_name(lookup->mode),
            status_name(lookup->status));
    /* run_lookup frees the row once this returns, so it is read here and not kept. */
    if (lookup->row != NULL) {
        text_row_header(out);
        text_row(out, lookup->row);
    }
}

static void text_sample(FILE* out, const char* when, const struct Gauges* gauges) {
    fprintf(out, "%s  cpu %6.2f %%  mem_used %6.2f %%", when, (double)gauges->cpu, gauges->mem_used);
    if (gauges->mem_used == -1.0) {
        fputs(" (no figure)", out);
    } else if (gauges->mem_used == 0.0) {
        fputs(" (file did not open, or nothing in use)", out);
    }
    if (gauges->line8.found) {
        fprintf(out, " (line 8 \"%s\"%s)", gauges->line8.label,
                strcmp(gauges->line8.label, "MemFree:") == 0 ? "" : ", not MemFree:");
    } else {
        fputs(" (no line 8)", out);
    }
    fprintf(out, "  process_mem %6.2f %%", (double)gauges->process_memory);
    /* The note serves only as a test here, which keeps the failure value defined in one place. */
    if (process_memory_note(gauges->process_memory) != NULL) {
        fputs(" (listing failed)", out);
    }
    fputc('\n', out);
}

const struct Renderer kTextRenderer = RENDERER_OF(text);

void text_probe_version(FILE* out) {
    fprintf(out, "vantel-probe %d.%d.%d\n", KESTRO_VANTEL_VERSION_MAJOR, KESTRO_VANTEL_VERSION_MINOR,
            KESTRO_VANTEL_VERSION_PATCH);
}

void text_library_version(FILE* out, const struct LibraryVersion* version) {
    /* A null version means the file's name did not yield one; the file is then named, so that the
       reader can see what was loaded. */
    if (version->version != NULL) {
        fprintf(out, "library %s (%s%s)\n", version->version, version->file,
                version->major_only ? ", major version only" : "");
    } else {
        fprintf(out, "library of unknown version (%s is not named %sVERSION)\n", version->file, LIBRARY_FILE_PREFIX);
    }
}
