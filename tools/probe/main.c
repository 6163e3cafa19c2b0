/* vantel-probe: loads libkestro_vantel.so.1 the way an agent does and shows
 * what each call answers on this machine. It stands in for the agent, so it
 * exports the two host services itself (host.c); see --help for the slot
 * and entity rule.
 *
 * The files: options (the command line), host (the two host services),
 * load (finding and loading the library), reports (each report gathers
 * its facts from the calls) and watch (--watch), then render_text and
 * render_json (the facts written for a person, or as JSON). */
#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "errors.h"
#include "host.h"
#include "load.h"
#include "options.h"
#include "render.h"
#include "reports.h"
#include "watch.h"

/* With --json, standard output carries the document alone: the library's
 * diagnostic lines, which it writes to standard output, go to standard
 * error instead. */
static FILE* json_output(int* code) {
    const int document = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    FILE* out = document >= 0 ? fdopen(document, "w") : NULL;
    if (out == NULL || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        *code = fail(EXIT_FAILED, "cannot set up the JSON output: %s", strerror(errno));
        if (out != NULL) {
            fclose(out);
        } else if (document >= 0) {
            close(document);
        }
        return NULL;
    }
    return out;
}

/* What the options ask of the loaded library. */
static int run(const struct Options* options, const struct Library* library, FILE* out) {
    struct LibraryVersion version;
    struct Session session;
    session.calls = &library->calls;
    session.library = library->path;
    session.host = options->host;
    session.rows = options->rows;
    session.render = options->json ? &kJsonRenderer : &kTextRenderer;
    session.out = out;
    if (options->version) {
        library_version(library->path, &version);
        text_library_version(out, &version);
        return 0;
    }
    switch (options->action) {
    case ACTION_REPORT: return run_report(&session);
    case ACTION_EXACT: return run_lookup(&session, MODE_EXACT, options->pid);
    case ACTION_NEXT: return run_lookup(&session, MODE_NEXT, options->pid);
    case ACTION_WATCH: return run_watch(&session, options->watch_seconds);
    }
    return 0;
}

/* Runs what the options ask on out, then makes sure all of it was written. */
static int run_to(const struct Options* options, const struct Library* library, FILE* out) {
    int code = run(options, library, out);
    if ((fflush(out) != 0 || ferror(out)) && code != EXIT_FAILED) {
        code = fail(EXIT_FAILED, "cannot write the output");
    }
    if (out != stdout) {
        fclose(out);
    }
    return code;
}

int main(int argc, char** argv) {
    struct Options options;
    struct Library library;
    FILE* out = stdout;
    int code = parse_options(argc, argv, &options);
    if (code != 0) {
        return code;
    }
    if (options.help) {
        print_usage(stdout);
        return fflush(stdout) == 0 ? 0 : EXIT_FAILED;
    }
    if (options.version) {
        text_probe_version(stdout);
    }
    host_services_use(&options.host);
    code = load_library(options.library, &library);
    if (code != 0) {
        return code;
    }
    if (options.json && !options.version) {
        out = json_output(&code);
    }
    if (out != NULL) {
        code = run_to(&options, &library, out);
    }
    unload_library(&library);
    return code;
}
