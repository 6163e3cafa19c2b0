#define _GNU_SOURCE

#include "reports.h"

#include <stdlib.h>
#include <string.h>

#include "errors.h"
#include "render.h"

const char* status_name(uint32_t status) {
    switch (status) {
    case STATUS_OK: return "STATUS_OK";
    case ERR_NO_INSTANCE: return "ERR_NO_INSTANCE";
    case ERR_NO_DATA: return "ERR_NO_DATA";
    case ERR_BAD_MODE: return "ERR_BAD_MODE";
    case ERR_NO_MEMORY: return "ERR_NO_MEMORY";
    default: return "unknown status";
    }
}

const char* mode_name(int32_t mode) {
    return mode == MODE_EXACT ? "MODE_EXACT" : "MODE_NEXT";
}

/* ---- The gauges. ---- */

static void read_meminfo_line8(struct MeminfoLine* line) {
    char* text = NULL;
    size_t size = 0;
    int n = 0;
    FILE* file = fopen("/proc/meminfo", "re");
    memset(line, 0, sizeof *line);
    if (file == NULL) {
        return;
    }
    line->opened = 1;
    while (n < 8 && getline(&text, &size, file) != -1) {
        ++n;
    }
    fclose(file);
    if (n == 8 && text != NULL) {
        line->found = 1;
        text[strcspn(text, " \n")] = '\0';
        snprintf(line->label, sizeof line->label, "%s", text);
    }
    free(text);
}

void line8_note(const struct MeminfoLine* line8, char* text, size_t size) {
    if (line8->found) {
        snprintf(text, size, "free pages read from line 8 of /proc/meminfo, \"%s\"%s", line8->label,
                 strcmp(line8->label, "MemFree:") == 0 ? "" : " (not MemFree:)");
    } else {
        snprintf(text, size, "the probe found no line 8 in /proc/meminfo");
    }
}

void sample_gauges(const struct Calls* calls, struct Gauges* gauges) {
    gauges->cpu = calls->cpu_utilization();
    gauges->mem_used = calls->mem_used_percent();
    read_meminfo_line8(&gauges->line8);
    gauges->process_memory = calls->memory_utilization();
}

const char* cpu_note(float value) {
    return value == 0.0F ? "0.0 is also the answer when no tick passed or /proc/stat could not be read" : NULL;
}

const char* mem_used_note(const struct Gauges* gauges) {
    if (gauges->mem_used == -1.0) {
        return "-1.0 means no figure: total 0 or below, fewer than eight lines, or free above total";
    }
    if (gauges->mem_used == 0.0) {
        return gauges->line8.opened
                   ? "0.0 means /proc/meminfo did not open, or nothing in use (the probe could open it)"
                   : "0.0 means /proc/meminfo did not open, or nothing in use (the probe could not open it either)";
    }
    return NULL;
}

const char* process_memory_note(float value) {
    return value == (float)ERR_NO_DATA ? "1079443456.0 means the listing failed (the library printed why)" : NULL;
}

/* ---- The CPU-total row and the table. ---- */

static void read_cpu_total(const struct Session* session, struct CpuTotal* facts) {
    vokCPUTotalEntry* row = NULL;
    const unsigned long calls_before = host_mapping_record().calls;
    struct MappingRecord mapping;
    memset(facts, 0, sizeof *facts);
    facts->status = session->calls->cpu_total_entry(0, MODE_NEXT, &row, 0);
    mapping = host_mapping_record();
    facts->slot = session->host.slot;
    facts->mapped = mapping.calls != calls_before;
    facts->mapping_slot_argument = mapping.slot_argument;
    if (row != NULL) {
        facts->has_row = 1;
        facts->index = row->index;
        facts->physical_index = row->physical_index;
    }
    free(row);
}

/* One step of a walk as an agent does it: the first row from the start of
 * the table, then the row after the last one. The row found, for the caller
 * to free, or NULL when the walk is over; walk then says why. Every call
 * starts one listing. */
static vokProcessEntry* walk_next(const struct Calls* calls, struct Walk* walk) {
    vokProcessEntry* row = NULL;
    const uint32_t index_len = walk->rows > 0 ? 1U : 0U;
    walk->final_status = calls->process_entry(index_len, walk->last_pid, MODE_NEXT, &row);
    ++walk->listings;
    if (walk->final_status == STATUS_OK && row != NULL) {
        /* A listing out of order could lead a walk back; stop there. */
        walk->stalled = index_len == 1 && (uint32_t)row->pid <= walk->last_pid;
        /* The lookup past the limit is made only to say whether the table goes on. */
        walk->more = !walk->stalled && walk->limit != 0 && walk->rows == walk->limit;
        if (!walk->stalled && !walk->more) {
            ++walk->rows;
            walk->last_pid = (uint32_t)row->pid;
            return row;
        }
    }
    free(row);
    return NULL;
}

/* The rows go to the renderer as the walk finds them, so that a table of
 * any length needs no store and the library's own lines, written during a
 * call, keep their place in the text. */
static void walk_table(const struct Session* session) {
    struct Walk walk;
    vokProcessEntry* row = NULL;
    memset(&walk, 0, sizeof walk);
    walk.limit = session->rows;
    session->render->walk_start(session->out);
    while ((row = walk_next(session->calls, &walk)) != NULL) {
        session->render->walk_row(session->out, row, walk.rows - 1);
        free(row);
    }
    session->render->walk_end(session->out, &walk);
}

/* ---- The reports. ---- */

/* Each part is written as soon as it is gathered, for the same reason as
 * the rows of the walk. */
int run_report(const struct Session* session) {
    struct Gauges gauges;
    struct CpuTotal cpu_total;
    const struct Renderer* render = session->render;
    render->report_start(session->out, session->library, &session->host);
    sample_gauges(session->calls, &gauges);
    render->gauges(session->out, &gauges);
    read_cpu_total(session, &cpu_total);
    render->cpu_total(session->out, &cpu_total);
    walk_table(session);
    render->report_end(session->out);
    return 0;
}

int run_lookup(const struct Session* session, int32_t mode, uint32_t pid) {
    vokProcessEntry* row = NULL;
    struct Lookup lookup;
    int found = 0;
    lookup.pid = pid;
    lookup.mode = mode;
    lookup.status = session->calls->process_entry(1, pid, mode, &row);
    lookup.row = lookup.status == STATUS_OK ? row : NULL;
    found = lookup.row != NULL;
    session->render->lookup(session->out, session->library, &session->host, &lookup);
    free(row);
    return found ? 0 : EXIT_NO_ROW;
}
