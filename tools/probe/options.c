#include "options.h"

#include <errno.h>
#include <getopt.h>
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

/* getopt_long's codes of the long options, above every option character,
 * in the order of kLongOptions. */
enum OptionId {
    OPT_PID = 256,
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

static const struct option kLongOptions[] = {
    {"pid", required_argument, NULL, OPT_PID},
    {"next", required_argument, NULL, OPT_NEXT},
    {"watch", required_argument, NULL, OPT_WATCH},
    {"rows", required_argument, NULL, OPT_ROWS},
    {"json", no_argument, NULL, OPT_JSON},
    {"library", required_argument, NULL, OPT_LIBRARY},
    {"slot", required_argument, NULL, OPT_SLOT},
    {"entity", required_argument, NULL, OPT_ENTITY},
    {"help", no_argument, NULL, OPT_HELP},
    {"version", no_argument, NULL, OPT_VERSION},
    {NULL, 0, NULL, 0},
};

/* The probe has no short options and takes no operands. "-" returns each
 * argument that is no option in its place (code 1), so that the first wrong
 * argument is the one reported; ":" tells a missing value from the rest. */
static const char kShortOptions[] = "-:";

static const char* name_of(int id) {
    return kLongOptions[id - OPT_PID].name;
}

static int set_action(struct Options* options, enum Action action, const char* name) {
    if (options->action != ACTION_REPORT) {
        return fail(EXIT_USAGE, "--%s: only one of --pid, --next and --watch may be given", name);
    }
    options->action = action;
    return 0;
}

/* The options that choose what the probe does, with their value. */
static int apply_action(struct Options* options, int id, const char* value) {
    const char* name = name_of(id);
    if (id == OPT_WATCH) {
        if (!parse_u32(value, &options->watch_seconds) || options->watch_seconds == 0 ||
            options->watch_seconds > WATCH_MAX_SECONDS) {
            return fail(EXIT_USAGE, "--%s: '%s' is not a whole number of seconds from 1 to %u", name, value,
                        WATCH_MAX_SECONDS);
        }
        return set_action(options, ACTION_WATCH, name);
    }
    if (!parse_u32(value, &options->pid)) {
        return fail(EXIT_USAGE, "--%s: '%s' is not a process id (0 to 4294967295)", name, value);
    }
    return set_action(options, id == OPT_PID ? ACTION_EXACT : ACTION_NEXT, name);
}

/* An option with its value, or a flag (value NULL). */
static int apply(struct Options* options, int id, const char* value) {
    switch (id) {
    case OPT_PID:
    case OPT_NEXT:
    case OPT_WATCH: return apply_action(options, id, value);
    case OPT_ROWS:
        if (!parse_u32(value, &options->rows) || options->rows == 0) {
            return fail(EXIT_USAGE, "--rows: '%s' is not a number of rows from 1 to 4294967295", value);
        }
        return 0;
    case OPT_LIBRARY:
        if (value[0] == '\0') {
            return fail(EXIT_USAGE, "--library: empty path");
        }
        options->library = value;
        return 0;
    case OPT_SLOT:
        if (!parse_i32(value, &options->host.slot)) {
            return fail(EXIT_USAGE, "--slot: '%s' is not a slot number (-2147483648 to 2147483647)", value);
        }
        return 0;
    case OPT_ENTITY:
        if (!parse_u32(value, &options->host.entity)) {
            return fail(EXIT_USAGE, "--entity: '%s' is not an entity index (0 to 4294967295)", value);
        }
        options->host.entity_fixed = 1;
        return 0;
    case OPT_JSON: options->json = 1; return 0;
    case OPT_HELP: options->help = 1; return 0;
    case OPT_VERSION: options->version = 1; return 0;
    default: return 0;
    }
}

/* Whether arg, "--NAME" or "--NAME=VALUE", spells the option's whole name:
 * getopt_long also takes a prefix of it, which the probe refuses. */
static int spells(const char* arg, int id) {
    const char* name = name_of(id);
    const size_t length = strlen(name);
    return strncmp(arg, "--", 2) == 0 && strncmp(arg + 2, name, length) == 0 &&
           (arg[2 + length] == '\0' || arg[2 + length] == '=');
}

static int unknown(const char* arg) {
    return fail(EXIT_USAGE, "%s '%s' (see --help)", arg[0] == '-' ? "unknown option" : "unexpected argument", arg);
}

/* The options that only some actions take. */
static int check_combination(const struct Options* options) {
    /* Waiting until all arguments are read catches both "--rows 5 --pid 3" and "--pid 3 --rows 5". */
    if (options->rows != 0 && options->action != ACTION_REPORT) {
        return fail(EXIT_USAGE, "--rows: the report's option, not for --pid, --next or --watch");
    }
    return 0;
}

/* Accepts "--name VALUE" and "--name=VALUE". A bare "--" is an unknown
 * option, as the probe has no operands for it to set apart. */
int parse_options(int argc, char** argv, struct Options* options) {
    memset(options, 0, sizeof *options);
    options->host.slot = 1;
    opterr = 0;
    for (;;) {
        /* In order, the argument getopt_long looks at is argv[at]. */
        const int at = optind;
        const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, NULL);
        int status = 0;
        if (code == -1) {
            /* It stops early only at "--". */
            return at < argc ? unknown(argv[at]) : check_combination(options);
        }
        if (code == 1) {
            return unknown(argv[at]);
        }
        /* optopt is the code of a long option that was given a value it
         * takes none of, or none that it needs. */
        if ((code == '?' || code == ':') && optopt >= OPT_PID && spells(argv[at], optopt)) {
            return code == ':' ? fail(EXIT_USAGE, "--%s needs a value (see --help)", name_of(optopt))
                               : fail(EXIT_USAGE, "--%s takes no value", name_of(optopt));
        }
        if (code < OPT_PID || !spells(argv[at], code)) {
            return unknown(argv[at]);
        }
        status = apply(options, code, optarg);
        if (status != 0) {
            return status;
        }
    }
}
