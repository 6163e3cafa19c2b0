/*
 * Turns the command line into an Options record, stopping at the first error with a message and
 * EXIT_USAGE. parse_options splits each argument into name and value, finds the name in kOptions,
 * and passes it to apply_flag or apply_value, which hands the options that choose an action to
 * apply_action. Rules that span several options are checked after the loop, so their order on the
 * command line does not matter. Nothing is carried out here: even --help only sets a field, and a
 * later bad argument still fails.
 */
#include "options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "errors.h"
#include "load.h"

static const char kUsage[] =
    "Usage: vantel-probe [OPTION]...\n"
    "Loads " LIBRARY_NAME
    " as an agent does and shows what each call answers.\n"
    "Without --pid, --next or --watch: the three gauges, the CPU-total row and the\n"
    "process table walked by next lookups from the start.\n"
    "\n"
    "  --rows N         the report walks the first N rows of the table (N from 1),\n"
    "                   not all of it; each row costs one process listing\n"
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

void print_usage(FILE* out) {
    fputs(kUsage, out);
}

/* Digits only, no sign, no white space, nothing after them. */
static int parse_u32(const char* text, uint32_t* out) {
    /* strtoull itself would skip white space and accept a sign, turning "-1" into a huge value, so
       the first character must be a digit. This also rejects the empty value of "--pid=". */
    char* end = NULL;
    unsigned long long value = 0;
    if (text[0] < '0' || text[0] > '9') {
        return 0;
    }
    /* strtoull sets errno on overflow but does not clear it on success, so an older error would
       otherwise reject a good number. */
    errno = 0;
    value = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > UINT32_MAX) {
        return 0;
    }
    *out = (uint32_t)value;
    return 1;
}

/* The same strict form with an optional minus sign; a plus sign is refused. The check looks at the
   character after the minus, so "-" and "--5" fail while "-5" passes. out is written only on
   success. */
static int parse_i32(const char* text, int32_t* out) {
    char* end = NULL;
    long long value = 0;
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

enum OptionId {
    OPT_PID,
    OPT_NEXT,
    OPT_WATCH,
    OPT_ROWS,
    OPT_JSON,
    OPT_LIBRARY,
    OPT_SLOT,
    OPT_ENTITY,
    OPT_HELP,
    OPT_VERSION
};

/* A new option needs a row here and a case in apply_flag or apply_value, whichever takes_value
   selects. Without the case it would be accepted and ignored, because both switches have a quiet
   default. */
static const struct {
    const char* name;
    enum OptionId id;
    int takes_value;
} kOptions[] = {
    {"--pid", OPT_PID, 1},   {"--next", OPT_NEXT, 1},       {"--watch", OPT_WATCH, 1}, {"--rows", OPT_ROWS, 1},
    {"--json", OPT_JSON, 0}, {"--library", OPT_LIBRARY, 1}, {"--slot", OPT_SLOT, 1},   {"--entity", OPT_ENTITY, 1},
    {"--help", OPT_HELP, 0}, {"--version", OPT_VERSION, 0},
};

#define OPTION_COUNT (sizeof kOptions / sizeof kOptions[0])

static int set_action(struct Options* options, enum Action action, const char* name) {
    /* ACTION_REPORT is the enum's zero value, so after the memset in parse_options it also means
       that no action was chosen yet. Giving the same option twice, as in "--pid 1 --pid 2", is
       refused too. */
    if (options->action != ACTION_REPORT) {
        return fail(EXIT_USAGE, "%s: only one of --pid, --next and --watch may be given", name);
    }
    options->action = action;
    return 0;
}

/* The options that choose what the probe does, with their value. */
static int apply_action(struct Options* options, enum OptionId id, const char* name, const char* value) {
    /* The value is checked before set_action looks for a conflict, so a bad value is the error
       reported when both apply. The value may already be stored by then, which does no harm
       because parsing ends. */
    if (id == OPT_WATCH) {
        if (!parse_u32(value, &options->watch_seconds) || options->watch_seconds == 0 ||
            options->watch_seconds > WATCH_MAX_SECONDS) {
            return fail(EXIT_USAGE, "%s: '%s' is not a whole number of seconds from 1 to %u", name, value,
                        WATCH_MAX_SECONDS);
        }
        return set_action(options, ACTION_WATCH, name);
    }
    if (!parse_u32(value, &options->pid)) {
        return fail(EXIT_USAGE, "%s: '%s' is not a process id (0 to 4294967295)", name, value);
    }
    return set_action(options, id == OPT_PID ? ACTION_EXACT : ACTION_NEXT, name);
}

/* An option that takes a value, with its value. */
static int apply_value(struct Options* options, enum OptionId id, const char* name, const char* value) {
    switch (id) {
    case OPT_PID:
    case OPT_NEXT:
    case OPT_WATCH: return apply_action(options, id, name, value);
    case OPT_ROWS:
        /* Zero is refused because rows == 0 stands for no limit, and check_combination reads it as
           the option not having been given. */
        if (!parse_u32(value, &options->rows) || options->rows == 0) {
            return fail(EXIT_USAGE, "%s: '%s' is not a number of rows from 1 to 4294967295", name, value);
        }
        return 0;
    case OPT_LIBRARY:
        if (value[0] == '\0') {
            return fail(EXIT_USAGE, "%s: empty path", name);
        }
        /* The pointer goes straight into argv and is not copied, so the argument strings must
           outlive options. */
        options->library = value;
        return 0;
    case OPT_SLOT:
        if (!parse_i32(value, &options->host.slot)) {
            return fail(EXIT_USAGE, "%s: '%s' is not a slot number (-2147483648 to 2147483647)", name, value);
        }
        return 0;
    case OPT_ENTITY:
        if (!parse_u32(value, &options->host.entity)) {
            return fail(EXIT_USAGE, "%s: '%s' is not an entity index (0 to 4294967295)", name, value);
        }
        /* A separate flag is needed because 0 is a valid entity index and cannot mean that none
           was given. */
        options->host.entity_fixed = 1;
        return 0;
    default: return 0;
    }
}

/* An option that takes no value. */
static void apply_flag(struct Options* options, enum OptionId id) {
    switch (id) {
    case OPT_JSON: options->json = 1; break;
    case OPT_HELP: options->help = 1; break;
    case OPT_VERSION: options->version = 1; break;
    default: break;
    }
}

/* The entry of kOptions named by the first length bytes of arg, or
 * OPTION_COUNT. */
static size_t find_option(const char* arg, size_t length) {
    size_t k = 0;
    /* The lengths must be equal, so "--pi" does not match "--pid": abbreviations are not accepted.
       strncmp is used because in "--pid=7" the name ends at byte 5, without a terminator. */
    while (k < OPTION_COUNT && !(strlen(kOptions[k].name) == length && strncmp(arg, kOptions[k].name, length) == 0)) {
        ++k;
    }
    return k;
}

/* The options that only some actions take. */
static int check_combination(const struct Options* options) {
    /* Waiting until all arguments are read catches both "--rows 5 --pid 3" and "--pid 3 --rows 5". */
    if (options->rows != 0 && options->action != ACTION_REPORT) {
        return fail(EXIT_USAGE, "--rows: the report's option, not for --pid, --next or --watch");
    }
    return 0;
}

/* Accepts "--name VALUE" and "--name=VALUE". */
int parse_options(int argc, char** argv, struct Options* options) {
    int i = 0;
    memset(options, 0, sizeof *options);
    options->host.slot = 1;
    for (i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        /* Only the first equals sign splits, so "--library=/a=b" yields the path "/a=b". */
        const char* equals = strchr(arg, '=');
        const size_t k = find_option(arg, equals != NULL ? (size_t)(equals - arg) : strlen(arg));
        const char* value = equals != NULL ? equals + 1 : NULL;
        int code = 0;
        if (k == OPTION_COUNT) {
            return fail(EXIT_USAGE, "%s '%s' (see --help)", arg[0] == '-' ? "unknown option" : "unexpected argument",
                        arg);
        }
        if (!kOptions[k].takes_value) {
            /* value is non-null even for "--json=", so an empty value is refused as well. */
            if (value != NULL) {
                return fail(EXIT_USAGE, "%s takes no value", kOptions[k].name);
            }
            apply_flag(options, kOptions[k].id);
            continue;
        }
        if (value == NULL) {
            if (i + 1 == argc) {
                return fail(EXIT_USAGE, "%s needs a value (see --help)", kOptions[k].name);
            }
            /* The next argument is taken whatever it looks like and the loop then passes over it.
               This lets "--slot -3" work, but it also makes "--pid --json" fail as a bad process
               id. */
            value = argv[++i];
        }
        code = apply_value(options, kOptions[k].id, kOptions[k].name, value);
        if (code != 0) {
            return code;
        }
    }
    return check_combination(options);
}
