/* vantel-probe: loads libkestro_vantel.so.1 the way an agent does (dlopen
 * with RTLD_NOW, no link-time dependency) and shows what each call answers
 * on this machine. It stands in for the agent, so it exports the two host
 * services itself; see --help for the slot and entity rule. */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <math.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include "kestro_vantel.h"

#ifndef KV_PROBE_LIBDIR_FROM_BINDIR
/* Leads from the executable's directory to the library's. It has no slash at either end, because
   open_library puts one on both sides: /usr/bin/ becomes /usr/bin/../lib/ and the library's name.
   A build may define another value, which must be a string literal since kUsage pastes it into its
   text. */
#define KV_PROBE_LIBDIR_FROM_BINDIR "../lib"
#endif

#define LIBRARY_NAME "libkestro_vantel.so.1"
/* fail hands its code back, so these statuses travel unchanged through the callers up to main,
   which also compares against EXIT_FAILED to avoid reporting one output failure twice. */
#define EXIT_FAILED 1
#define EXIT_USAGE 2
#define EXIT_NO_ROW 3
/* One day. The help text spells the limit out by hand, so both must change together; the unsigned
   suffix matches the %u in apply_option's message. */
#define WATCH_MAX_SECONDS 86400u

static const char kUsage[] =
    "Usage: vantel-probe [OPTION]...\n"
    "Loads " LIBRARY_NAME
    " as an agent does and shows what each call answers.\n"
    "Without --pid, --next or --watch: the three gauges, the CPU-total row and the\n"
    "process table walked by next lookups from the start.\n"
    "\n"
    "  --pid N          exact lookup of process N (get_vokProcessEntry, MODE_EXACT)\n"
    "  --next N         next lookup after process N (MODE_NEXT)\n"
    "  --watch SECONDS  the gauges every SECONDS (1-86400), one line per sample,\n"
    "                   until SIGINT or SIGTERM\n"
    "  --json           the same facts as one JSON document (one per line with --watch)\n"
    "  --library PATH   load this file instead of searching (a name without a slash\n"
    "                   goes through the loader's search path)\n"
    "  --slot N         what kestro_this_slot_get answers (default 1)\n"
    "  --entity N       what orv_slot_num_to_entity_index stores (default: its slot\n"
    "                   argument + 1, i.e. the entity index equals the slot number)\n"
    "  --version        the probe's version and the loaded library's\n"
    "  --help           this text\n"
    "\n"
    "Without --library the library is looked for beside the probe's executable,\n"
    "then in " KV_PROBE_LIBDIR_FROM_BINDIR
    "/ from there (an installed tree), then by the loader's search.\n"
    "Exit status: 0 done; 1 the library could not be loaded or output failed;\n"
    "2 bad option or value; 3 --pid or --next found no row.\n";

/* ---- The two host services. The library binds to these at load time. ---- */

static int32_t host_slot = 1;
/* A separate flag is needed because any 32-bit value, 0 included, is a valid --entity; while it is
   0, host_entity is not used. */
static int host_entity_fixed;
static uint32_t host_entity;
/* Counts the library's requests, so that report_cpu_total can tell whether one particular call
   asked the mapping. Without it, mapping_slot_argument could not be told from a leftover or from
   its initial 0. */
static unsigned long mapping_calls;
static int32_t mapping_slot_argument;

/* External linkage is required: the loader resolves the library's references to these two names
   from the executable. Made static or renamed, they would leave the library unresolved, and dlopen
   with RTLD_NOW would fail. */
int32_t kestro_this_slot_get(void) {
    return host_slot;
}

/* Without --entity, slot argument 0 stores 1. The argument is converted to unsigned before 1 is
   added, so 2147483647 gives 2147483648 and -1 wraps to 0, with no signed overflow. The context
   plays no part, and the answer is 0 for any argument. */
int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    (void)context;
    ++mapping_calls;
    mapping_slot_argument = slot;
    *value = host_entity_fixed ? host_entity : (uint32_t)slot + 1u;
    return 0;
}

/* ---- Errors. ---- */

static int fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

/* Writes one line to standard error and returns code, so that callers can print and leave in a
   single statement. Arguments such as strerror(errno) are evaluated before the writes here can
   change errno. */
static int fail(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("vantel-probe: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    return code;
}

/* ---- Options. ---- */

enum Action { ACTION_REPORT, ACTION_EXACT, ACTION_NEXT, ACTION_WATCH };

/* main clears this to zero, and the zeros are the defaults: ACTION_REPORT, text output, and a null
   library that makes open_library search. The library string points into argv and is not copied.
   --slot and --entity are kept outside, in the variables the host services read. */
struct Options {
    enum Action action;
    uint32_t pid;
    uint32_t watch_seconds;
    int json;
    int help;
    int version;
    const char* library;
};

/* Digits only, no sign, no white space, nothing after them. */
static int parse_u32(const char* text, uint32_t* out) {
    char* end = NULL;
    unsigned long long value;
    /* strtoull would skip white space and accept a sign, even turning -18446744073709551615 into
       1, so the first character must be a digit. The empty string fails here too. */
    if (text[0] < '0' || text[0] > '9') {
        return 0;
    }
    /* strtoull sets errno on overflow but does not clear it on success, so an older error would be
       taken for this one. Values that fit 64 bits but not 32, such as 4294967296, are caught by
       the range test, and out is left untouched on failure. */
    errno = 0;
    value = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > UINT32_MAX) {
        return 0;
    }
    *out = (uint32_t)value;
    return 1;
}

static int parse_i32(const char* text, int32_t* out) {
    char* end = NULL;
    long long value;
    /* One minus sign is let through and the character after it must be a digit, which refuses a
       lone minus, a plus sign, a double minus and white space. The conversion still starts at
       text, so the sign counts. */
    const char* digits = text[0] == '-' ? text + 1 : text;
    if (digits[0] < '0' || digits[0] > '9') {
        return 0;
    }
    errno = 0;
    value = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return 0;
    }
    *out = (int32_t)value;
    return 1;
}

enum OptionId { OPT_PID, OPT_NEXT, OPT_WATCH, OPT_JSON, OPT_LIBRARY, OPT_SLOT, OPT_ENTITY, OPT_HELP, OPT_VERSION };

/* The list parse_options searches. A new option needs a row here, an OptionId, a case in
   apply_option and a line in kUsage; takes_value decides whether apply_option receives a string or
   a null pointer. */
static const struct {
    const char* name;
    enum OptionId id;
    int takes_value;
} kOptions[] = {
    {"--pid", OPT_PID, 1},       {"--next", OPT_NEXT, 1},       {"--watch", OPT_WATCH, 1},
    {"--json", OPT_JSON, 0},     {"--library", OPT_LIBRARY, 1}, {"--slot", OPT_SLOT, 1},
    {"--entity", OPT_ENTITY, 1}, {"--help", OPT_HELP, 0},       {"--version", OPT_VERSION, 0},
};

static int set_action(struct Options* options, enum Action action, const char* name) {
    /* ACTION_REPORT doubles as "none chosen yet", so a second choice is refused even when it
       repeats the same option, as in --pid 1 --pid 2. By then the second pid has overwritten the
       first, which does not matter because the run ends. */
    if (options->action != ACTION_REPORT) {
        return fail(EXIT_USAGE, "%s: only one of --pid, --next and --watch may be given", name);
    }
    options->action = action;
    return 0;
}

/* parse_options guarantees a non-null value for the options that take one, so the cases below read
   it without a test. A repeated --slot, --entity or --library simply replaces the earlier value. */
static int apply_option(struct Options* options, enum OptionId id, const char* name, const char* value) {
    switch (id) {
    case OPT_PID:
    case OPT_NEXT:
        if (!parse_u32(value, &options->pid)) {
            return fail(EXIT_USAGE, "%s: '%s' is not a process id (0 to 4294967295)", name, value);
        }
        return set_action(options, id == OPT_PID ? ACTION_EXACT : ACTION_NEXT, name);
    case OPT_WATCH:
        if (!parse_u32(value, &options->watch_seconds) || options->watch_seconds == 0 ||
            options->watch_seconds > WATCH_MAX_SECONDS) {
            return fail(EXIT_USAGE, "%s: '%s' is not a whole number of seconds from 1 to %u", name, value,
                        WATCH_MAX_SECONDS);
        }
        return set_action(options, ACTION_WATCH, name);
    case OPT_LIBRARY:
        if (value[0] == '\0') {
            return fail(EXIT_USAGE, "%s: empty path", name);
        }
        options->library = value;
        return 0;
    case OPT_SLOT:
        /* Stored straight into the variable kestro_this_slot_get returns, because the host
           services have no parameter through which an Options could reach them. */
        if (!parse_i32(value, &host_slot)) {
            return fail(EXIT_USAGE, "%s: '%s' is not a slot number (-2147483648 to 2147483647)", name, value);
        }
        return 0;
    case OPT_ENTITY:
        if (!parse_u32(value, &host_entity)) {
            return fail(EXIT_USAGE, "%s: '%s' is not an entity index (0 to 4294967295)", name, value);
        }
        /* Set after the value has parsed, since from here on the mapping stores host_entity
           whatever slot it is given. */
        host_entity_fixed = 1;
        return 0;
    case OPT_JSON: options->json = 1; return 0;
    case OPT_HELP: options->help = 1; return 0;
    case OPT_VERSION: options->version = 1; return 0;
    }
    /* No OptionId gets this far. The switch has no default, so that a compiler can warn about an
       enumerator without a case, and this return covers the path that is left. */
    return 0;
}

/* Accepts "--name VALUE" and "--name=VALUE". */
static int parse_options(int argc, char** argv, struct Options* options) {
    int i;
    for (i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* equals = strchr(arg, '=');
        /* The split is at the first equals sign, so --library=/a=b names --library and passes
           /a=b. Without one, the whole argument is the name. */
        const size_t name_length = equals != NULL ? (size_t)(equals - arg) : strlen(arg);
        const char* value = equals != NULL ? equals + 1 : NULL;
        size_t k;
        int code;
        for (k = 0; k < sizeof kOptions / sizeof kOptions[0]; ++k) {
            /* Length and bytes must both match: comparing name_length bytes alone would let --p
               pass for --pid. */
            if (strlen(kOptions[k].name) == name_length && strncmp(arg, kOptions[k].name, name_length) == 0) {
                break;
            }
        }
        if (k == sizeof kOptions / sizeof kOptions[0]) {
            return fail(EXIT_USAGE, "%s '%s' (see --help)", arg[0] == '-' ? "unknown option" : "unexpected argument",
                        arg);
        }
        /* The test is on the pointer, not on the text, so --json= is refused although its value is
           empty. */
        if (!kOptions[k].takes_value && value != NULL) {
            return fail(EXIT_USAGE, "%s takes no value", kOptions[k].name);
        }
        /* The next argument is taken as it stands, even with a leading dash; --slot -5 depends on
           that. Advancing i keeps the loop from reading the value again as an option. */
        if (kOptions[k].takes_value && value == NULL) {
            if (i + 1 == argc) {
                return fail(EXIT_USAGE, "%s needs a value (see --help)", kOptions[k].name);
            }
            value = argv[++i];
        }
        code = apply_option(options, kOptions[k].id, kOptions[k].name, value);
        if (code != 0) {
            return code;
        }
    }
    return 0;
}

/* ---- Loading the library and its five calls. ---- */

struct Calls {
    /* dlsym checks no types, so these signatures must agree with the library's own or the calls
       have undefined behaviour. The pointers lead into the loaded library and are valid until main
       calls dlclose. */
    float (*cpu_utilization)(void);
    double (*mem_used_percent)(void);
    float (*memory_utilization)(void);
    /* The arguments are index_len, pid, mode and the place for the row; cpu_total_entry takes
       index_len, mode, the place for the row and the context. A row handed back belongs to the
       probe, which releases it with free. */
    uint32_t (*process_entry)(uint32_t, uint32_t, int32_t, vokProcessEntry**);
    uint32_t (*cpu_total_entry)(uint32_t, int32_t, vokCPUTotalEntry**, uint32_t);
};

/* The directory of this executable, with its trailing slash; "" if unknown. */
static void own_directory(char* dir, size_t size) {
    /* readlink adds no terminator, so one byte is held back for it and the length returned says
       where it goes. A failure returns -1 and ends as an empty string. */
    const ssize_t n = readlink("/proc/self/exe", dir, size - 1);
    char* slash;
    dir[n > 0 ? n : 0] = '\0';
    slash = strrchr(dir, '/');
    if (slash != NULL) {
        /* Cutting after the slash lets callers append a file name directly: /usr/bin/vantel-probe
           becomes /usr/bin/. */
        slash[1] = '\0';
    } else {
        dir[0] = '\0';
    }
}

/* A library that is found but does not load is reported as it is, rather
 * than passed over for another copy. */
static void* open_library(const char* requested, char* loaded, size_t size, int* code) {
    char dir[4096];
    /* dir holds at most 4095 characters, so 4200 bytes leave room for the default ../lib/ and the
       library's 21-character name. */
    char candidates[2][4200];
    void* lib;
    int i;
    if (requested != NULL) {
        snprintf(loaded, size, "%s", requested);
        /* RTLD_NOW makes a missing function fail here, with a message from dlerror, rather than at
           its first call. RTLD_LOCAL keeps the library's symbols out of the resolution of objects
           loaded later. In each branch code is written only when the handle is null. */
        lib = dlopen(requested, RTLD_NOW | RTLD_LOCAL);
        if (lib == NULL) {
            *code = fail(EXIT_FAILED, "cannot load the library: %s", dlerror());
        }
        return lib;
    }
    own_directory(dir, sizeof dir);
    snprintf(candidates[0], sizeof candidates[0], "%s%s", dir, LIBRARY_NAME);
    snprintf(candidates[1], sizeof candidates[1], "%s%s/%s", dir, KV_PROBE_LIBDIR_FROM_BINDIR, LIBRARY_NAME);
    for (i = 0; i < 2; ++i) {
        /* With an unknown directory the candidates would be relative: access would look in the
           current directory while dlopen searched its path for the bare name. Both are skipped
           then. F_OK asks for existence alone, so a file that is present but unusable goes on to
           dlopen and its error is reported. */
        if (dir[0] != '\0' && access(candidates[i], F_OK) == 0) {
            snprintf(loaded, size, "%s", candidates[i]);
            lib = dlopen(candidates[i], RTLD_NOW | RTLD_LOCAL);
            if (lib == NULL) {
                *code = fail(EXIT_FAILED, "cannot load the library: %s", dlerror());
            }
            return lib;
        }
    }
    /* The bare name sends dlopen through the loader's search. Having no slash, it also tells
       describe_loaded that the real path is still to be found. */
    snprintf(loaded, size, "%s", LIBRARY_NAME);
    lib = dlopen(LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        *code = fail(EXIT_FAILED, "%s not found beside the probe (%s) nor in %s%s/, and the loader says: %s",
                     LIBRARY_NAME, dir, dir, KV_PROBE_LIBDIR_FROM_BINDIR, dlerror());
    }
    return lib;
}

static int resolve_calls(void* lib, struct Calls* calls) {
    /* Pairs each exported name with the address of the pointer it fills. All five are required:
       the first one missing ends the run, leaving the later pointers unset. */
    const struct {
        const char* name;
        void* target;
    } table[] = {
        {"get_sysCPUUtilization", &calls->cpu_utilization},       {"mm_get_mem_used_percent", &calls->mem_used_percent},
        {"get_sysMemoryUtilization", &calls->memory_utilization}, {"get_vokProcessEntry", &calls->process_entry},
        {"get_vokCPUTotalEntry", &calls->cpu_total_entry},
    };
    size_t i;
    for (i = 0; i < sizeof table / sizeof table[0]; ++i) {
        void* symbol;
        (void)dlerror();
        symbol = dlsym(lib, table[i].name);
        if (symbol == NULL) {
            /* A symbol can legally have a null address, and then dlerror has nothing to say. The
               call before dlsym cleared any older error, so a message found here belongs to this
               lookup. */
            const char* error = dlerror();
            return fail(EXIT_FAILED, "%s", error != NULL ? error : "a call resolves to a null address");
        }
        /* ISO C has no cast from an object pointer to a function pointer;
         * POSIX guarantees both have the same representation. */
        memcpy(table[i].target, &symbol, sizeof symbol);
    }
    return 0;
}

/* The file the loader actually opened, for a library found by its search. */
static void describe_loaded(const struct Calls* calls, char* loaded, size_t size) {
    Dl_info info;
    void* address;
    /* Any address inside the library would do, since dladdr names the object that contains it;
       resolve_calls must have succeeded first. memcpy is used because ISO C has no cast from a
       function pointer to an object pointer. */
    memcpy(&address, &calls->cpu_utilization, sizeof address);
    /* A name that already has a slash is the path that was opened and is kept. A name from dladdr
       is copied only if it has a slash, otherwise it would say no more than the bare one. */
    if (strchr(loaded, '/') == NULL && dladdr(address, &info) != 0 && info.dli_fname != NULL &&
        strchr(info.dli_fname, '/') != NULL) {
        snprintf(loaded, size, "%s", info.dli_fname);
    }
}

/* ---- What the calls answer. ---- */

static const char* status_name(uint32_t status) {
    /* Returns constants that callers do not free. The JSON reports put them between quotes without
       escaping, so a new name must contain no quote or backslash. */
    switch (status) {
    case STATUS_OK: return "STATUS_OK";
    case ERR_NO_INSTANCE: return "ERR_NO_INSTANCE";
    case ERR_NO_DATA: return "ERR_NO_DATA";
    case ERR_BAD_MODE: return "ERR_BAD_MODE";
    case ERR_NO_MEMORY: return "ERR_NO_MEMORY";
    default: return "unknown status";
    }
}

/* Line 8 of /proc/meminfo, counted in whole lines as mm_get_mem_used_percent
 * counts them, reduced to its label. */
struct MeminfoLine {
    /* opened is set as soon as fopen succeeds and found once eight lines were read, so a short
       file has the first without the second. mem_used_note uses opened to refine its text. */
    int opened;
    int found;
    char label[128];
};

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
    /* getline grows one buffer to fit, so a long line still counts as one. Testing n first stops
       before a ninth line could replace the eighth in text. */
    while (n < 8 && getline(&text, &size, file) != -1) {
        ++n;
    }
    fclose(file);
    if (n == 8) {
        line->found = 1;
        /* Keeps what precedes the first space or newline, colon included, which the comparisons
           with "MemFree:" need. At most 127 characters fit the label. */
        text[strcspn(text, " \n")] = '\0';
        snprintf(line->label, sizeof line->label, "%s", text);
    }
    /* Runs on short files too, since getline may have allocated a buffer even when it read
       nothing; free accepts a null pointer. */
    free(text);
}

/* Which line the memory-used gauge took its free pages from. */
static void line8_note(const struct MeminfoLine* line8, char* text, size_t size) {
    if (line8->found) {
        snprintf(text, size, "free pages read from line 8 of /proc/meminfo, \"%s\"%s", line8->label,
                 strcmp(line8->label, "MemFree:") == 0 ? "" : " (not MemFree:)");
    } else {
        snprintf(text, size, "the probe found no line 8 in /proc/meminfo");
    }
}

struct Gauges {
    float cpu;
    double mem_used;
    float process_memory;
    struct MeminfoLine line8;
};

static void sample_gauges(const struct Calls* calls, struct Gauges* gauges) {
    gauges->cpu = calls->cpu_utilization();
    gauges->mem_used = calls->mem_used_percent();
    read_meminfo_line8(&gauges->line8);
    gauges->process_memory = calls->memory_utilization();
}

/* The in-band meaning of a gauge value, or NULL for a plain measurement. */
static const char* cpu_note(float value) {
    /* The equality is exact on purpose: 0.0 is the ambiguous answer, while a reading of 0.01 is a
       plain measurement and gets no note. */
    return value == 0.0F ? "0.0 is also the answer when no tick passed or /proc/stat could not be read" : NULL;
}

static const char* mem_used_note(const struct Gauges* gauges) {
    if (gauges->mem_used == -1.0) {
        return "-1.0 means no figure: total 0 or below, fewer than eight lines, or free above total";
    }
    if (gauges->mem_used == 0.0) {
        /* The probe's own attempt suggests which meaning applies but does not settle it, because
           it opened the file after the library did. */
        return gauges->line8.opened
                   ? "0.0 means /proc/meminfo did not open, or nothing in use (the probe could open it)"
                   : "0.0 means /proc/meminfo did not open, or nothing in use (the probe could not open it either)";
    }
    return NULL;
}

/* Floats of this size are 128 apart, so converting the 32-bit code may round it. The comparison is
   therefore with the converted value, which a float holds exactly. */
static const char* process_memory_note(float value) {
    /* ERR_NO_DATA converted to float */
    return value == 1079443456.0F ? "1079443456.0 means the listing failed (the library printed why)" : NULL;
}

/* ---- JSON output. ---- */

/* Every byte is one character: printable ASCII as is, anything else escaped
 * as \u00XX, so the output is ASCII and a name's bytes come back exactly by
 * reading each character as Latin-1. */
static void json_string(FILE* out, const char* text) {
    const unsigned char* p;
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
    int precision;
    if (!isfinite(value)) {
        fputs("null", out);
        return;
    }
    /* The bounds, 2 to the 53rd either way, are tested before the cast, because converting a
       double outside the range of long long is undefined. This is the path that prints 1079443456
       in full; the shortest form for a float would round its last digits. */
    if (value > -9007199254740992.0 && value < 9007199254740992.0 && value == (double)(long long)value) {
        fprintf(out, "%.0f", value);
        return;
    }
    for (precision = 1; precision < 17; ++precision) {
        snprintf(text, sizeof text, "%.*g", precision, value);
        /* A float widened to double carries extra digits: 0.1F is 0.10000000149011612 as a double.
           Reading back as a float accepts 0.1 at precision 1. */
        if (single ? strtof(text, NULL) == (float)value : strtod(text, NULL) == value) {
            break;
        }
    }
    /* If no precision up to 16 matched, the loop leaves 17, which is enough for any double to read
       back unchanged. */
    snprintf(text, sizeof text, "%.*g", precision, value);
    fputs(text, out);
}

/* Writes one member with no comma around it; the caller separates members. The name is not
   escaped, so it must be a plain literal. */
static void json_gauge(FILE* out, const char* name, double value, int single, const char* note) {
    fprintf(out, "\"%s\":{\"value\":", name);
    json_number(out, value, single);
    fputs(",\"unit\":\"%\",\"note\":", out);
    json_optional_string(out, note);
    fputc('}', out);
}

static void json_gauges(FILE* out, const struct Gauges* gauges) {
    char line8[256];
    char note[512];
    const char* failure = mem_used_note(gauges);
    line8_note(&gauges->line8, line8, sizeof line8);
    /* The line-8 remark is joined after any failure text, so this gauge's note is a string even
       for a plain measurement, whereas the other two may have null. */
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
    char comm[sizeof row->comm];
    memcpy(comm, row->comm, sizeof comm);
    /* json_string reads up to a terminator, which a name filling the whole field may lack, so the
       local copy is terminated by force. */
    comm[sizeof comm - 1] = '\0';
    fprintf(out, "{\"pid\":%" PRId32 ",\"comm\":", row->pid);
    json_string(out, comm);
    fprintf(out, ",\"time\":%" PRId32 ",\"start_time\":%" PRId32 "}", row->time, row->start_time);
}

/* Opens the document's object and leaves it open: report and lookup add their members and write
   the closing brace. */
static void json_host(FILE* out, const char* library) {
    fputs("{\"library\":", out);
    json_string(out, library);
    fprintf(out, ",\"slot\":%" PRId32 ",\"entity\":", host_slot);
    if (host_entity_fixed) {
        fprintf(out, "%" PRIu32, host_entity);
    } else {
        /* A number when --entity fixed it, otherwise a string stating the rule, because the value
           then depends on the argument of each mapping call. */
        fputs("\"slot argument + 1\"", out);
    }
}

/* ---- Text output. ---- */

/* Control bytes and the backslash are escaped, so that a name cannot move
 * the terminal; other bytes pass as they are. Padded to width. */
static void text_comm(FILE* out, const char* comm, size_t capacity, int width) {
    int shown = 0;
    size_t i;
    for (i = 0; i < capacity && comm[i] != '\0'; ++i) {
        const unsigned char c = (unsigned char)comm[i];
        if (c < 0x20 || c == 0x7F || c == '\\') {
            /* fprintf returns the characters it wrote, 4 for an escape, so the padding below
               matches what is on the screen. */
            shown += fprintf(out, "\\x%02x", c);
        } else {
            fputc(c, out);
            ++shown;
        }
    }
    /* Printing an empty string in a field of the missing width yields the spaces; a name longer
       than width gets none and is not cut. */
    fprintf(out, "%*s", width > shown ? width - shown : 0, "");
}

/* The column widths must match text_row and the 24 it passes to text_comm. */
#define ROW_HEADER "%7s  %-24s  %8s  %8s\n"

static void text_row(FILE* out, const vokProcessEntry* row) {
    fprintf(out, "%7" PRId32 "  ", row->pid);
    text_comm(out, row->comm, sizeof row->comm, 24);
    fprintf(out, "  %8" PRId32 "  %8" PRId32 "\n", row->time, row->start_time);
}

static void text_gauge(FILE* out, const char* label, double value, const char* remark) {
    fprintf(out, "  %-24s %8.2f %%  %s\n", label, value, remark);
}

static void text_gauges(FILE* out, const struct Gauges* gauges) {
    const char* note;
    char line8[256];
    /* line8 holds at most 255 characters and the words put before it take 13, so the remark fits. */
    char remark[300];
    line8_note(&gauges->line8, line8, sizeof line8);
    snprintf(remark, sizeof remark, "memory used; %s", line8);
    fputs("Gauges\n", out);
    text_gauge(out, "get_sysCPUUtilization", gauges->cpu, "CPU busy over a 250 ms window");
    if ((note = cpu_note(gauges->cpu)) != NULL) {
        fprintf(out, "    %s\n", note);
    }
    text_gauge(out, "mm_get_mem_used_percent", gauges->mem_used, remark);
    if ((note = mem_used_note(gauges)) != NULL) {
        fprintf(out, "    %s\n", note);
    }
    text_gauge(out, "get_sysMemoryUtilization", gauges->process_memory, "processes' %MEM added up");
    if ((note = process_memory_note(gauges->process_memory)) != NULL) {
        fprintf(out, "    %s\n", note);
    }
}

/* ---- The reports. ---- */

static void report_cpu_total(FILE* out, const struct Calls* calls, int json) {
    /* Starts as null so that a call which stores no row is recognised below and the final free
       does nothing. */
    vokCPUTotalEntry* row = NULL;
    const unsigned long calls_before = mapping_calls;
    const uint32_t status = calls->cpu_total_entry(0, MODE_NEXT, &row, 0);
    /* A changed counter shows that the mapping was asked during this very call; otherwise the
       recorded slot argument is not shown, as it would not belong to it. */
    const int mapped = mapping_calls != calls_before;
    if (json) {
        /* The leading comma continues the object that json_host opened. All keys are written in
           every case, with null where there is no row or no mapping call, so the document keeps
           one shape. */
        fprintf(out, ",\"cpu_total\":{\"status\":\"%s\",\"index\":", status_name(status));
        if (row != NULL) {
            fprintf(out, "%" PRIu32 ",\"physical_index\":%" PRIu32, row->index, row->physical_index);
        } else {
            fputs("null,\"physical_index\":null", out);
        }
        fputs(",\"mapping_slot_argument\":", out);
        if (mapped) {
            fprintf(out, "%" PRId32 "}", mapping_slot_argument);
        } else {
            fputs("null}", out);
        }
    } else {
        fputs("\nCPU-total row (get_vokCPUTotalEntry, index_len 0, MODE_NEXT, context 0)\n", out);
        fprintf(out, "  %s", status_name(status));
        if (row != NULL) {
            fprintf(out, ": index %" PRIu32 ", physical_index %" PRIu32, row->index, row->physical_index);
        }
        if (mapped) {
            fprintf(out, " (slot %" PRId32 "; the mapping was given slot argument %" PRId32 ")", host_slot,
                    mapping_slot_argument);
        }
        fputc('\n', out);
    }
    free(row);
}

/* Walks the table as an agent does: the first row from the start of the
 * table, then the row after the last one, until a lookup finds none. Every
 * call starts one listing. */
static void report_walk(FILE* out, const struct Calls* calls, int json) {
    unsigned long rows = 0;
    unsigned long listings = 0;
    /* With index_len 0 the walk starts at the beginning of the table, so the 0 in last_pid is not
       taken for a process. After the first row it becomes 1 and last_pid is the index to go on
       from. */
    uint32_t index_len = 0;
    uint32_t last_pid = 0;
    uint32_t status;
    int stalled = 0;
    if (json) {
        fputs(",\"processes\":{\"rows\":[", out);
    } else {
        fputs("\nProcess table (get_vokProcessEntry, MODE_NEXT from the start)\n", out);
        fprintf(out, ROW_HEADER, "PID", "COMMAND", "TIME", "START");
    }
    for (;;) {
        /* Declared inside the loop so that each lookup begins with a null pointer; a row already
           freed is neither printed nor freed again. */
        vokProcessEntry* row = NULL;
        status = calls->process_entry(index_len, last_pid, MODE_NEXT, &row);
        /* The lookup that ends the walk counts too: a table of three processes takes four
           listings. */
        ++listings;
        if (status == STATUS_OK && row != NULL) {
            /* A listing out of order could lead a walk back; stop there. */
            stalled = index_len == 1 && (uint32_t)row->pid <= last_pid;
            /* After pid 500, a row with pid 320, or 500 again, is dropped unprinted. Following it
               could repeat the same stretch of the table without end. */
            if (!stalled) {
                if (json) {
                    fputs(rows > 0 ? "," : "", out);
                    json_row(out, row);
                } else {
                    text_row(out, row);
                }
                ++rows;
                index_len = 1;
                last_pid = (uint32_t)row->pid;
            }
        }
        free(row);
        if (status != STATUS_OK || stalled) {
            break;
        }
    }
    if (json) {
        /* walk_stalled is needed beside final_status, because a stalled walk ends on a lookup that
           answered STATUS_OK. */
        fprintf(out, "],\"count\":%lu,\"listings_started\":%lu,\"final_status\":\"%s\",\"walk_stalled\":%s}", rows,
                listings, status_name(status), stalled ? "true" : "false");
        return;
    }
    fprintf(out, "%lu row%s, %lu listing%s started; ", rows, rows == 1 ? "" : "s", listings, listings == 1 ? "" : "s");
    if (stalled) {
        fprintf(out, "stopped: the row after pid %" PRIu32 " did not follow it\n", last_pid);
    } else {
        fprintf(out, "the last lookup answered %s\n", status_name(status));
    }
    fputs("TIME and START are the leading integers of ps's TIME ([dd-]hh:mm:ss) and START columns.\n", out);
}

static int report(FILE* out, const struct Calls* calls, const char* library, int json) {
    struct Gauges gauges;
    if (json) {
        json_host(out, library);
        fputc(',', out);
    } else {
        fprintf(out, "Library   %s\n", library);
        fprintf(out, "Host      slot %" PRId32 ", entity index ", host_slot);
        if (host_entity_fixed) {
            fprintf(out, "%" PRIu32 " (--entity)\n\n", host_entity);
        } else {
            fputs("= slot (the mapping's slot argument + 1)\n\n", out);
        }
    }
    /* The host part is written before the gauges are sampled. In JSON the pieces depend on their
       order: the comma before the gauges comes from here, while the CPU-total row and the table
       bring their own. */
    sample_gauges(calls, &gauges);
    if (json) {
        json_gauges(out, &gauges);
    } else {
        text_gauges(out, &gauges);
    }
    report_cpu_total(out, calls, json);
    report_walk(out, calls, json);
    if (json) {
        fputs("}\n", out);
    }
    /* A status that reports no data is a fact the report shows, not a failure of the probe, so it
       does not alter the exit status. */
    return 0;
}

static int lookup(FILE* out, const struct Calls* calls, const char* library, int32_t mode, uint32_t pid, int json) {
    vokProcessEntry* row = NULL;
    const char* mode_name = mode == MODE_EXACT ? "MODE_EXACT" : "MODE_NEXT";
    const uint32_t status = calls->process_entry(1, pid, mode, &row);
    /* Both conditions must hold for a row to be printed; the free below runs either way, so a row
       that came with another status is released as well. */
    const int found = status == STATUS_OK && row != NULL;
    if (json) {
        json_host(out, library);
        fprintf(out, ",\"lookup\":{\"index_len\":1,\"pid\":%" PRIu32 ",\"mode\":\"%s\",\"status\":\"%s\",\"row\":", pid,
                mode_name, status_name(status));
        if (found) {
            json_row(out, row);
        } else {
            fputs("null", out);
        }
        /* Closes the lookup object and the one json_host opened. */
        fputs("}}\n", out);
    } else {
        fprintf(out, "get_vokProcessEntry(index_len 1, pid %" PRIu32 ", %s): %s\n", pid, mode_name,
                status_name(status));
        if (found) {
            fprintf(out, ROW_HEADER, "PID", "COMMAND", "TIME", "START");
            text_row(out, row);
        }
    }
    free(row);
    return found ? 0 : EXIT_NO_ROW;
}

/* ---- Watching. ---- */

static volatile sig_atomic_t stop_requested;

/* Does nothing but store the number, as a handler may run between any two instructions and a
   volatile sig_atomic_t can be written there. */
static void on_stop(int signal_number) {
    stop_requested = signal_number;
}

/* Looks in two places, because a stop that arrives while the signals are blocked stays pending and
   does not run on_stop. Testing stop_requested alone would miss one sent during a sample. */
static int stop_pending(void) {
    sigset_t pending;
    return stop_requested != 0 ||
           (sigpending(&pending) == 0 && (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1));
}

static void timestamp(char* text, size_t size) {
    struct tm local;
    const time_t now = time(NULL);
    /* The full form takes 24 characters for a four-digit year, well within the caller's 40. If the
       time cannot be broken down or does not fit, the seconds since the epoch stand in for it. */
    if (localtime_r(&now, &local) == NULL || strftime(text, size, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
        snprintf(text, size, "%lld", (long long)now);
    }
}

static void watch_line(FILE* out, const struct Gauges* gauges, int json) {
    char when[40];
    /* Taken once the sample is complete, so it marks the end of the measuring. */
    timestamp(when, sizeof when);
    if (json) {
        fputs("{\"time\":", out);
        json_string(out, when);
        fputc(',', out);
        json_gauges(out, gauges);
        fputs("}\n", out);
        return;
    }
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
    if (process_memory_note(gauges->process_memory) != NULL) {
        fputs(" (listing failed)", out);
    }
    fputc('\n', out);
}

/* SIGINT and SIGTERM stay blocked while the library works, so a sample is
 * never cut short; they are taken only while waiting for the next one. */
static int watch(FILE* out, const struct Calls* calls, uint32_t seconds, int json) {
    struct sigaction action;
    sigset_t stops;
    sigset_t waiting;
    struct timespec next;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    /* Blocking comes before the handlers are installed, so on_stop cannot run until the loop
       waits. The previous mask is saved in waiting. Any failure ends the watch before its first
       sample. */
    if (sigprocmask(SIG_BLOCK, &stops, &waiting) != 0 || sigaction(SIGINT, &action, NULL) != 0 ||
        sigaction(SIGTERM, &action, NULL) != 0 || clock_gettime(CLOCK_MONOTONIC, &next) != 0) {
        return fail(EXIT_FAILED, "cannot set up the signals for --watch: %s", strerror(errno));
    }
    /* Removed explicitly, since whoever started the probe may have had them blocked already; left
       in the mask, they could not wake the wait. */
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    while (!stop_pending()) {
        struct Gauges gauges;
        sample_gauges(calls, &gauges);
        /* A stop that came during the sample ends the watch with that sample finished but not
           written. */
        if (stop_pending()) {
            break;
        }
        watch_line(out, &gauges, json);
        /* Flushing per sample lets a reader on a pipe see each line at once, and a failed write
           ends the watch instead of going unnoticed. */
        if (fflush(out) != 0) {
            return fail(EXIT_FAILED, "cannot write the output: %s", strerror(errno));
        }
        /* The deadline moves on in fixed steps from the start, so the time a sample takes does not
           add up: with 5 seconds and a sample of 0.3, the wait is about 4.7. A sample longer than
           the interval is followed by the next without a wait. */
        next.tv_sec += (time_t)seconds;
        /* The remaining time is worked out anew on each pass, because pselect may return early. It
           swaps in the waiting mask and sleeps as one step, so a signal that arrives just after
           the test of stop_requested still interrupts it. */
        for (;;) {
            struct timespec now;
            struct timespec left;
            clock_gettime(CLOCK_MONOTONIC, &now);
            left.tv_sec = next.tv_sec - now.tv_sec;
            left.tv_nsec = next.tv_nsec - now.tv_nsec;
            /* Borrows one second: from 8.7 to 10.2 the differences are 2 s and -500000000 ns,
               which become 1 s and 500000000 ns. */
            if (left.tv_nsec < 0) {
                left.tv_nsec += 1000000000L;
                --left.tv_sec;
            }
            if (left.tv_sec < 0 || stop_requested != 0) {
                break;
            }
            (void)pselect(0, NULL, NULL, NULL, &left, &waiting);
        }
    }
    return 0;
}

/* ---- Version. ---- */

/* The library exports no version call: its version is in the name of the
 * file the loader opened through the SONAME link
 * (libkestro_vantel.so.MAJOR.MINOR.PATCH). */
static void print_library_version(FILE* out, const char* loaded) {
    static const char kPrefix[] = "libkestro_vantel.so.";
    char real[4200];
    const char* name;
    /* Follows the links to the real file, so libkestro_vantel.so.1 may lead to
       libkestro_vantel.so.1.2.3 and yield 1.2.3. A name that cannot be resolved is used as it is. */
    if (realpath(loaded, real) == NULL) {
        snprintf(real, sizeof real, "%s", loaded);
    }
    name = strrchr(real, '/') != NULL ? strrchr(real, '/') + 1 : real;
    /* sizeof counts the terminator, hence the subtraction. A name that ends right after the prefix
       has no version and goes to the other branch. */
    if (strncmp(name, kPrefix, sizeof kPrefix - 1) == 0 && name[sizeof kPrefix - 1] != '\0') {
        const char* version = name + sizeof kPrefix - 1;
        /* Without a dot the rest is just the number from the SONAME, which is said so that 1 is
           not read as a full version. */
        fprintf(out, "library %s (%s%s)\n", version, real, strchr(version, '.') == NULL ? ", major version only" : "");
    } else {
        fprintf(out, "library of unknown version (%s is not named %sVERSION)\n", real, kPrefix);
    }
}

/* ---- Main. ---- */

/* With --json, standard output carries the document alone: the library's
 * diagnostic lines, which it writes to standard output, go to standard
 * error instead. */
static FILE* json_output(int* code) {
    /* Keeps the original standard output under a new descriptor before dup2 replaces it. The
       minimum of 3 stops it from landing on a standard descriptor that happens to be closed, and
       close-on-exec withholds it from programs that are executed. */
    const int document = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    FILE* out = document >= 0 ? fdopen(document, "w") : NULL;
    if (out == NULL || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        *code = fail(EXIT_FAILED, "cannot set up the JSON output: %s", strerror(errno));
        /* fclose also closes the descriptor beneath the stream, so the bare close is for the case
           where fdopen failed. */
        if (out != NULL) {
            fclose(out);
        } else if (document >= 0) {
            close(document);
        }
        return NULL;
    }
    return out;
}

int main(int argc, char** argv) {
    struct Options options;
    struct Calls calls;
    char library[4200];
    void* lib;
    FILE* out = stdout;
    int code = 0;
    /* The zeros are the default options, so this must come before parsing. */
    memset(&options, 0, sizeof options);
    code = parse_options(argc, argv, &options);
    if (code != 0) {
        return code;
    }
    /* Answered before the library is looked for, so help works without one. All arguments have
       been parsed by then, and a bad one is reported instead of the help. */
    if (options.help) {
        fputs(kUsage, stdout);
        return fflush(stdout) == 0 ? 0 : EXIT_FAILED;
    }
    /* Printed before loading, so the probe's own version appears even if the library cannot be
       loaded. */
    if (options.version) {
        printf("vantel-probe %d.%d.%d\n", KESTRO_VANTEL_VERSION_MAJOR, KESTRO_VANTEL_VERSION_MINOR,
               KESTRO_VANTEL_VERSION_PATCH);
    }
    lib = open_library(options.library, library, sizeof library, &code);
    if (lib == NULL) {
        return code;
    }
    code = resolve_calls(lib, &calls);
    if (code == 0) {
        describe_loaded(&calls, library, sizeof library);
        /* Comes before any of the five calls is made, so that none of the library's lines reach
           the document. --version prints plain text and leaves standard output alone, even with
           --json. */
        if (options.json && !options.version) {
            out = json_output(&code);
        }
    }
    if (code == 0 && out != NULL) {
        if (options.version) {
            print_library_version(out, library);
        } else {
            switch (options.action) {
            case ACTION_REPORT: code = report(out, &calls, library, options.json); break;
            case ACTION_EXACT: code = lookup(out, &calls, library, MODE_EXACT, options.pid, options.json); break;
            case ACTION_NEXT: code = lookup(out, &calls, library, MODE_NEXT, options.pid, options.json); break;
            case ACTION_WATCH: code = watch(out, &calls, options.watch_seconds, options.json); break;
            }
        }
        /* ferror catches an earlier failed write that the last flush does not report. The failure
           replaces EXIT_NO_ROW too, but a code that is already EXIT_FAILED has had its message. */
        if ((fflush(out) != 0 || ferror(out)) && code != EXIT_FAILED) {
            code = fail(EXIT_FAILED, "cannot write the output");
        }
        if (out != stdout) {
            fclose(out);
        }
    }
    /* Must follow the last use of calls, whose pointers lead into the library; it is also reached
       when a name did not resolve. */
    dlclose(lib);
    return code;
}
