/* The command line. */
#ifndef VANTEL_PROBE_OPTIONS_H
#define VANTEL_PROBE_OPTIONS_H

#include <stdint.h>
#include <stdio.h>

#include "host.h"

#ifndef KV_PROBE_LIBDIR_FROM_BINDIR
#define KV_PROBE_LIBDIR_FROM_BINDIR "../lib"
#endif

#define WATCH_MAX_SECONDS 86400U

enum Action { ACTION_REPORT, ACTION_EXACT, ACTION_NEXT, ACTION_WATCH };

struct Options {
    enum Action action;
    uint32_t pid;
    uint32_t watch_seconds;
    uint32_t rows; /* the report's walk stops after this many rows; 0: at the end */
    int json;
    int help;
    int version;
    const char* library;      /* NULL: search */
    struct HostSettings host; /* --slot and --entity */
};

/* Fills options from the arguments; 0, or the exit status after the error
 * has been reported. */
int parse_options(int argc, char** argv, struct Options* options);

void print_usage(FILE* out);

#endif
