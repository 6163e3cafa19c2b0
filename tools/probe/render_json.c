/*
 * Writes the gathered facts as JSON straight to the stream, with no document held in memory, so
 * the output is valid only if the entries are called in the order Renderer lists them. json_host
 * opens the outer object and leaves it open; each later part of a report begins with its own
 * comma, and json_report_end closes the object. A lookup or a sample is a whole document from one
 * call. Keys stay present when a fact is missing, with null as the value.
 */
#include <inttypes.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "render.h"

/* Every byte is one character: printable ASCII as is, anything else escaped
 * as \u00XX, so the output is ASCII and a name's bytes come back exactly by
 * reading each character as Latin-1. */
static void json_string(FILE* out, const char* text) {
    const unsigned char* p = NULL;
    fputc('"', out);
    for (p = (const unsigned char*)text; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') {
            fprintf(out, "\\%c", *p);
        } else if (*p < 0x20 || *p >= 0x7F) {
            fprintf(out, "\\u%04x", *p);
        } else {
            fputc(*p, out);
        }
    }
    fputc('"', out);
}

static void json_optional_string(FILE* out, const char* text) {
    if (text != NULL) {
        json_string(out, text);
    } else {
        fputs("null", out);
    }
}

/* The shortest decimal that reads back as the same value (as a float when
 * single is set); whole numbers in full, so that a float's failure value
 * reads back the same as a double too. JSON has no infinities: null. */
static void json_number(FILE* out, double value, int single) {
    char text[40];
    int precision = 1;
    if (!isfinite(value)) {
        fputs("null", out);
        return;
    }
    /* The bounds are 2^53 either way, and testing them first keeps the cast to long long in range.
       Without this branch the float -2147483648 would come out as -2.1474836e+09, which is a
       different number when read as a double. */
    if (value > -9007199254740992.0 && value < 9007199254740992.0 && value == (double)(long long)value) {
        fprintf(out, "%.0f", value);
        return;
    }
    /* Tries 1 digit, then 2, until the text reads back equal: 37.25 passes at 4. The float nearest
       0.1 gives "0.1" when single is set, but needs 17 digits as a double. */
    for (precision = 1; precision < 17; ++precision) {
        snprintf(text, sizeof text, "%.*g", precision, value);
        if (single ? strtof(text, NULL) == (float)value : strtod(text, NULL) == value) {
            break;
        }
    }
    /* If no shorter form matched, precision is now 17, which is enough for any double, so this
       last form needs no test. */
    snprintf(text, sizeof text, "%.*g", precision, value);
    fputs(text, out);
}

/* name is written without escaping, so it must be a plain literal as in the calls below. note may
   be null. */
static void json_gauge(FILE* out, const char* name, double value, int single, const char* note) {
    fprintf(out, "\"%s\":{\"value\":", name);
    json_number(out, value, single);
    fputs(",\"unit\":\"%\",\"note\":", out);
    json_optional_string(out, note);
    fputc('}', out);
}

/* "gauges":{...}, without a separator before it. */
static void json_gauges_member(FILE* out, const struct Gauges* gauges) {
    char line8[256];
    char note[512];
    const char* failure = mem_used_note(gauges);
    line8_note(&gauges->line8, line8, sizeof line8);
    /* The two notes share one string, joined by "; " only when there is a failure text. snprintf
       cuts a note that is too long instead of overrunning the buffer. */
    snprintf(note, sizeof note, "%s%s%s", failure != NULL ? failure : "", failure != NULL ? "; " : "", line8);
    fputs("\"gauges\":{", out);
    json_gauge(out, "get_sysCPUUtilization", gauges->cpu, 1, cpu_note(gauges->cpu));
    fputc(',', out);
    json_gauge(out, "mm_get_mem_used_percent", gauges->mem_used, 0, note);
    fputs(",\"meminfo_line8_label\":", out);
    json_optional_string(out, gauges->line8.found ? gauges->line8.label : NULL);
    fputc(',', out);
    json_gauge(out, "get_sysMemoryUtilization", gauges->process_memory, 1, process_memory_note(gauges->process_memory));
    fputc('}', out);
}

static void json_row(FILE* out, const vokProcessEntry* row) {
    /* The copy gets a terminator in its last byte, so json_string stops inside the array even if
       the name fills it. */
    char comm[sizeof row->comm];
    memcpy(comm, row->comm, sizeof comm);
    comm[sizeof comm - 1] = '\0';
    fprintf(out, "{\"pid\":%" PRId32 ",\"comm\":", row->pid);
    json_string(out, comm);
    fprintf(out, ",\"time\":%" PRId32 ",\"start_time\":%" PRId32 "}", row->time, row->start_time);
}

/* Opens the document with the library and the host services' rule. */
static void json_host(FILE* out, const char* library, const struct HostSettings* host) {
    fputs("{\"library\":", out);
    json_string(out, library);
    fprintf(out, ",\"slot\":%" PRId32 ",\"entity\":", host->slot);
    /* entity is a number when --entity fixed it and a string otherwise, so a reader must accept
       both types. */
    if (host->entity_fixed) {
        fprintf(out, "%" PRIu32, host->entity);
    } else {
        fputs("\"slot argument + 1\"", out);
    }
}

static void json_report_start(FILE* out, const char* library, const struct HostSettings* host) {
    json_host(out, library, host);
}

static void json_gauges(FILE* out, const struct Gauges* gauges) {
    fputc(',', out);
    json_gauges_member(out, gauges);
}

static void json_cpu_total(FILE* out, const struct CpuTotal* cpu_total) {
    fprintf(out, ",\"cpu_total\":{\"status\":\"%s\",\"index\":", status_name(cpu_total->status));
    if (cpu_total->has_row) {
        fprintf(out, "%" PRIu32 ",\"physical_index\":%" PRIu32, cpu_total->index, cpu_total->physical_index);
    } else {
        fputs("null,\"physical_index\":null", out);
    }
    fputs(",\"mapping_slot_argument\":", out);
    /* Both branches also write the brace that closes cpu_total. */
    if (cpu_total->mapped) {
        fprintf(out, "%" PRId32 "}", cpu_total->mapping_slot_argument);
    } else {
        fputs("null}", out);
    }
}

static void json_walk_start(FILE* out) {
    fputs(",\"processes\":{\"rows\":[", out);
}

static void json_walk_row(FILE* out, const vokProcessEntry* row, unsigned long rows_before) {
    /* The comma goes before every row but the first, so a walk without rows leaves a valid empty
       array. */
    fputs(rows_before > 0 ? "," : "", out);
    json_row(out, row);
}

static void json_walk_end(FILE* out, const struct Walk* walk) {
    /* The leading bracket ends the array that json_walk_start opened; the brace after more_rows
       ends the processes object. */
    fprintf(out, "],\"count\":%lu,\"listings_started\":%lu,\"final_status\":\"%s\",\"walk_stalled\":%s,", walk->rows,
            walk->listings, status_name(walk->final_status), walk->stalled ? "true" : "false");
    if (walk->limit != 0) {
        fprintf(out, "\"row_limit\":%" PRIu32, walk->limit);
    } else {
        fputs("\"row_limit\":null", out);
    }
    fprintf(out, ",\"more_rows\":%s}", walk->more ? "true" : "false");
}

static void json_report_end(FILE* out) {
    fputs("}\n", out);
}

static void json_lookup(FILE* out, const char* library, const struct HostSettings* host, const struct Lookup* lookup) {
    json_host(out, library, host);
    fprintf(out,
            ",\"lookup\":{\"index_len\":1,\"pid\":%" PRIu32 ",\"mode\":\"%s\",\"status\":\"%s\",\"row\":", lookup->pid,
            mode_name(lookup->mode), status_name(lookup->status));
    if (lookup->row != NULL) {
        json_row(out, lookup->row);
    } else {
        fputs("null", out);
    }
    /* Closes the lookup object and then the one json_host opened. */
    fputs("}}\n", out);
}

static void json_sample(FILE* out, const char* when, const struct Gauges* gauges) {
    fputs("{\"time\":", out);
    json_string(out, when);
    fputc(',', out);
    json_gauges_member(out, gauges);
    /* The only newline in a sample, since json_string escapes control characters; this keeps
       --watch output at one document per line. */
    fputs("}\n", out);
}

/* The functions above are static, so other files reach them only through this table. */
const struct Renderer kJsonRenderer = RENDERER_OF(json);
