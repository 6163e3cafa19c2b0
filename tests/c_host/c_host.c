/* A C host of the library: makes the calls its words name, in order, and
 * prints a line for each result on standard output, where the library's own
 * lines go too, so that their order shows (its lines go to a copy of that
 * descriptor, so that "close-stdout" leaves them where they were).
 *   c_host WORD...                 the words of the command line
 *   c_host --case FILE NAME PS     the words of case NAME of the case file
 *                                  FILE (README.md), PS being the stand-in
 *                                  ps; what it prints must be the case's
 *                                  lines exactly, or both are shown on
 *                                  standard error and the status is 1
 * The words:
 *   mem           get_sysMemoryUtilization, its value
 *   mem-bits      get_sysMemoryUtilization, its value exactly (%a)
 *   mem-gauge     get_sysMemoryUtilization, whether it is a sum of %MEM
 *                 (not negative, not the failure value)
 *   used          mm_get_mem_used_percent, whether it is a percentage or -1
 *   cpu           get_sysCPUUtilization, whether it is a percentage
 *   exact:PID     get_vokProcessEntry(1, PID, MODE_EXACT)
 *   next:PID      get_vokProcessEntry(1, PID, MODE_NEXT)
 *   first         get_vokProcessEntry(0, 0, MODE_NEXT)
 *   self          get_vokProcessEntry(1, getpid(), MODE_EXACT)
 *   two-indexes   get_vokProcessEntry(2, 1, MODE_EXACT)
 *   bad-mode      get_vokProcessEntry(1, 1, 3)
 *   total-exact   get_vokCPUTotalEntry(1, MODE_EXACT, context 100)
 *   total-first   get_vokCPUTotalEntry(0, MODE_NEXT, context 100)
 *   total-next    get_vokCPUTotalEntry(1, MODE_NEXT, context 100)
 *   cancel        a thread that calls mm_get_mem_used_percent again and
 *                 again, cancelled (glibc unwinds it with libgcc_s)
 *   close-stdin   closes descriptor 0
 *   close-stdout  closes descriptor 1
 *   glibc         the version of the glibc it runs on
 * and for the calls after them, the stand-in ps (tests/support/stand-in-ps)
 * alone on PATH, in a directory of the host's own removed at exit:
 *   stand-in=PATH  the stand-in ps to place (given by --case)
 *   ps-table=TEXT  its table, printed for the process listing
 *   ps-mem=TEXT    its %MEM listing
 *   ps-ending=HOW  how it ends: "exit N" or "kill SIGNAL"
 *   no-ps          PATH names an empty directory
 * The status is 0, or 2 for a word it does not know, a case it cannot read
 * or a stand-in it cannot place. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kestro_vantel.h"

int32_t kestro_this_slot_get(void) {
    return 3;
}

int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    *value = context + (uint32_t)slot;
    return 0;
}

/* The host: where its lines go, its own directory ("" until made) and the
 * stand-in ps it places there. */
struct host {
    FILE* out;
    char dir[4096];
    const char* stand_in;
};

#define NAMED(code) \
    { code, #code }
static const struct {
    uint32_t code;
    const char* name;
} statuses[] = {NAMED(STATUS_OK), NAMED(ERR_NO_INSTANCE), NAMED(ERR_NO_DATA), NAMED(ERR_BAD_MODE),
                NAMED(ERR_NO_MEMORY)};

static const char* status_name(uint32_t status) {
    for (size_t i = 0; i < sizeof statuses / sizeof statuses[0]; ++i) {
        if (statuses[i].code == status) {
            return statuses[i].name;
        }
    }
    return "unknown status";
}

static int all_zero(const void* record, size_t size) {
    const unsigned char* bytes = record;
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return 0;
        }
    }
    return 1;
}

/* The library's lines so far, then the host's line. */
static FILE* line_of(const struct host* h) {
    fflush(stdout);
    return h->out;
}

/* One lookup; "self" marks the host's own row, whose name and times depend
 * on how it was started. */
static void lookup(const struct host* h, const char* what, uint32_t index_len, uint32_t pid, int32_t mode, int self) {
    static vokProcessEntry untouched;
    vokProcessEntry* entry = &untouched;
    const uint32_t status = get_vokProcessEntry(index_len, pid, mode, &entry);
    FILE* out = line_of(h);
    fprintf(out, "%s: %s", what, status_name(status));
    if (entry == &untouched) {
        fputs(", record not written\n", out);
        return;
    }
    if (entry == NULL) {
        fputs(", no record\n", out);
        return;
    }
    if (all_zero(entry, sizeof *entry)) {
        fputs(", empty record\n", out);
    } else if (self) {
        fprintf(out, ", pid %s\n", entry->pid == (int32_t)pid ? "matches" : "differs");
    } else {
        fprintf(out, ", pid %d comm '%s' time %d start %d\n", (int)entry->pid, entry->comm, (int)entry->time,
                (int)entry->start_time);
    }
    free(entry);
}

static void total(const struct host* h, const char* what, uint32_t index_len, int32_t mode) {
    vokCPUTotalEntry* entry = NULL;
    const uint32_t status = get_vokCPUTotalEntry(index_len, mode, &entry, 100u);
    FILE* out = line_of(h);
    fprintf(out, "%s: %s", what, status_name(status));
    if (entry == NULL) {
        fputs(", no record\n", out);
        return;
    }
    fprintf(out, ", index %u physical_index %u\n", (unsigned)entry->index, (unsigned)entry->physical_index);
    free(entry);
}

static void* call_until_cancelled(void* unused) {
    (void)unused;
    for (;;) {
        (void)mm_get_mem_used_percent();
        pthread_testcancel();
    }
    return NULL;
}

/* A thread of the host, cancelled between its calls of the library. */
static void cancel_a_caller(const struct host* h) {
    pthread_t thread;
    void* result = NULL;
    if (pthread_create(&thread, NULL, call_until_cancelled, NULL) != 0) {
        fputs("cancel: no thread\n", line_of(h));
        return;
    }
    pthread_cancel(thread);
    pthread_join(thread, &result);
    fprintf(line_of(h), "cancel: %s\n", result == PTHREAD_CANCELED ? "the thread was cancelled" : "the thread ended");
}

static void mem(const struct host* h, const char* word) {
    const double sum = (double)get_sysMemoryUtilization();
    fprintf(line_of(h), strcmp(word, "mem") == 0 ? "get_sysMemoryUtilization %.2f\n" : "get_sysMemoryUtilization %a\n",
            sum);
}

static void mem_gauge(const struct host* h, const char* word) {
    const float sum = get_sysMemoryUtilization();
    (void)word;
    fprintf(line_of(h), "get_sysMemoryUtilization %s\n",
            sum >= 0.0f && sum != (float)ERR_NO_DATA ? "a sum of %MEM" : "failed");
}

static void used(const struct host* h, const char* word) {
    const double value = mm_get_mem_used_percent();
    (void)word;
    fprintf(line_of(h), "mm_get_mem_used_percent %s\n",
            value == -1.0 || (value >= 0.0 && value <= 100.0) ? "a percentage or -1" : "out of range");
}

static void cpu(const struct host* h, const char* word) {
    const double value = (double)get_sysCPUUtilization();
    (void)word;
    fprintf(line_of(h), "get_sysCPUUtilization %s\n",
            value >= 0.0 && value <= 100.0 ? "a percentage" : "not a percentage");
}

/* The lookups; exact:PID and next:PID take the pid after the colon. */
static void process_entry(const struct host* h, const char* word) {
    const uint32_t pid = (uint32_t)strtoul(strchr(word, ':') != NULL ? strchr(word, ':') + 1 : "0", NULL, 10);
    if (strncmp(word, "exact:", 6) == 0) {
        lookup(h, word, 1, pid, MODE_EXACT, 0);
    } else if (strncmp(word, "next:", 5) == 0) {
        lookup(h, word, 1, pid, MODE_NEXT, 0);
    } else if (strcmp(word, "first") == 0) {
        lookup(h, word, 0, 0, MODE_NEXT, 0);
    } else if (strcmp(word, "self") == 0) {
        lookup(h, word, 1, (uint32_t)getpid(), MODE_EXACT, 1);
    } else if (strcmp(word, "two-indexes") == 0) {
        lookup(h, word, 2, 1, MODE_EXACT, 0);
    } else {
        lookup(h, word, 1, 1, 3, 0);
    }
}

static void cpu_total(const struct host* h, const char* word) {
    if (strcmp(word, "total-exact") == 0) {
        total(h, word, 1, MODE_EXACT);
    } else if (strcmp(word, "total-first") == 0) {
        total(h, word, 0, MODE_NEXT);
    } else {
        total(h, word, 1, MODE_NEXT);
    }
}

static void stream_or_thread(const struct host* h, const char* word) {
    if (strcmp(word, "cancel") == 0) {
        cancel_a_caller(h);
    } else if (strcmp(word, "close-stdin") == 0) {
        close(0);
    } else if (strcmp(word, "close-stdout") == 0) {
        fflush(stdout);
        close(1);
    } else {
        fprintf(line_of(h), "glibc %s\n", gnu_get_libc_version());
    }
}

/* The calls, each a word or (with a colon) a word and its number. */
static const struct {
    const char* word;
    void (*call)(const struct host* h, const char* word);
} calls[] = {
    {"mem", mem},
    {"mem-bits", mem},
    {"mem-gauge", mem_gauge},
    {"used", used},
    {"cpu", cpu},
    {"exact:", process_entry},
    {"next:", process_entry},
    {"first", process_entry},
    {"self", process_entry},
    {"two-indexes", process_entry},
    {"bad-mode", process_entry},
    {"total-exact", cpu_total},
    {"total-first", cpu_total},
    {"total-next", cpu_total},
    {"cancel", stream_or_thread},
    {"close-stdin", stream_or_thread},
    {"close-stdout", stream_or_thread},
    {"glibc", stream_or_thread},
};

static int is_call(const char* word, const char* call) {
    const size_t length = strlen(call);
    return call[length - 1] == ':' ? strncmp(word, call, length) == 0 : strcmp(word, call) == 0;
}

/* ---- The host's directory: the stand-in ps, what it prints, an empty
 * directory for "no ps", the captured output. ---- */

static const char* const host_files[] = {"ps", "table", "mem", "ending", "arguments", "out", "empty"};

static int path_in(char* path, size_t size, const struct host* h, const char* name) {
    return snprintf(path, size, "%s/%s", h->dir, name) < (int)size ? 0 : -1;
}

static int make_dir(struct host* h) {
    const char* base = getenv("TMPDIR");
    if (h->dir[0] != '\0') {
        return 0;
    }
    if (snprintf(h->dir, sizeof h->dir, "%s/kv-host.XXXXXX", base != NULL && base[0] != '\0' ? base : "/tmp") >=
            (int)sizeof h->dir ||
        mkdtemp(h->dir) == NULL) {
        perror("the host's directory");
        h->dir[0] = '\0';
        return -1;
    }
    return 0;
}

static void remove_dir(const struct host* h) {
    char path[4200];
    if (h->dir[0] == '\0') {
        return;
    }
    for (size_t i = 0; i < sizeof host_files / sizeof host_files[0]; ++i) {
        if (path_in(path, sizeof path, h, host_files[i]) == 0 && unlink(path) != 0) {
            rmdir(path);
        }
    }
    rmdir(h->dir);
}

static int write_file(const struct host* h, const char* name, const char* text, mode_t mode) {
    char path[4200];
    FILE* file;
    int fd;
    if (path_in(path, sizeof path, h, name) != 0 ||
        (fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode)) < 0) {
        return -1;
    }
    file = fdopen(fd, "w");
    if (file == NULL) {
        close(fd);
        return -1;
    }
    fputs(text, file);
    return fclose(file) == 0 ? 0 : -1;
}

/* The rest of FILE appended to TEXT (SIZE bytes so far, CAPACITY long);
 * the text, or NULL when memory runs out. */
static char* read_rest(FILE* file, char* text, size_t* size, size_t capacity) {
    size_t got;
    while (text != NULL && (got = fread(text + *size, 1, capacity - *size - 1, file)) > 0) {
        *size += got;
        if (capacity - *size < 2) {
            char* more = realloc(text, capacity *= 2);
            if (more == NULL) {
                free(text);
            }
            text = more;
        }
    }
    return text;
}

/* A whole file, or NULL. */
static char* read_all(const char* path) {
    FILE* file = fopen(path, "re");
    size_t size = 0;
    char* text = NULL;
    if (file == NULL) {
        return NULL;
    }
    text = read_rest(file, malloc(4096), &size, 4096);
    if (text != NULL && ferror(file)) {
        free(text);
        text = NULL;
    }
    fclose(file);
    if (text != NULL) {
        text[size] = '\0';
    }
    return text;
}

/* The stand-in as DIR/ps with an empty table, alone on PATH, once. */
static int place_stand_in(struct host* h) {
    char path[4200];
    char* script;
    int placed;
    if (make_dir(h) != 0 || path_in(path, sizeof path, h, "ps") != 0) {
        return -1;
    }
    if (access(path, X_OK) == 0) {
        return setenv("PATH", h->dir, 1);
    }
    if (h->stand_in == NULL || (script = read_all(h->stand_in)) == NULL) {
        fprintf(stderr, "no stand-in ps to place (%s)\n", h->stand_in != NULL ? h->stand_in : "no stand-in= word");
        return -1;
    }
    placed = write_file(h, "ps", script, 0755) == 0 && write_file(h, "table", "", 0644) == 0;
    free(script);
    return placed ? setenv("PATH", h->dir, 1) : -1;
}

static int no_ps(struct host* h) {
    char path[4200];
    if (make_dir(h) != 0 || path_in(path, sizeof path, h, "empty") != 0 ||
        (mkdir(path, 0755) != 0 && access(path, F_OK) != 0) || setenv("PATH", path, 1) != 0) {
        perror("an empty PATH");
        return -1;
    }
    return 0;
}

/* A word that sets up the stand-in: 1 done, 0 not such a word, -1 failed. */
static int stand_in_word(struct host* h, const char* word) {
    static const char* const files[][2] = {{"ps-table=", "table"}, {"ps-mem=", "mem"}, {"ps-ending=", "ending"}};
    if (strncmp(word, "stand-in=", 9) == 0) {
        h->stand_in = word + 9;
        return 1;
    }
    if (strcmp(word, "no-ps") == 0) {
        return no_ps(h) == 0 ? 1 : -1;
    }
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
        const size_t length = strlen(files[i][0]);
        if (strncmp(word, files[i][0], length) == 0) {
            if (place_stand_in(h) != 0 || write_file(h, files[i][1], word + length, 0644) != 0) {
                perror("the stand-in ps");
                return -1;
            }
            return 1;
        }
    }
    return 0;
}

/* Runs the words; 0, or 2. */
static int run(struct host* h, int count, char** words) {
    for (int i = 0; i < count; ++i) {
        const int set_up = stand_in_word(h, words[i]);
        size_t call = 0;
        if (set_up < 0) {
            return 2;
        }
        while (set_up == 0 && call < sizeof calls / sizeof calls[0] && !is_call(words[i], calls[call].word)) {
            ++call;
        }
        if (set_up == 0 && call == sizeof calls / sizeof calls[0]) {
            fprintf(stderr, "unknown call '%s'\n", words[i]);
            return 2;
        }
        if (set_up == 0) {
            calls[call].call(h, words[i]);
        }
        fflush(h->out);
    }
    return 0;
}

/* ---- The case file (README.md). ---- */

struct test_case {
    int count;
    char** words;
    char* expected;
};

/* \n and \\ in place. */
static void unescape(char* text) {
    char* to = text;
    for (const char* from = text; *from != '\0'; ++from) {
        if (from[0] == '\\' && (from[1] == 'n' || from[1] == '\\')) {
            *to++ = *++from == 'n' ? '\n' : '\\';
        } else {
            *to++ = *from;
        }
    }
    *to = '\0';
}

/* A line of words, split at spaces; a ps-NAME=VALUE word takes the rest of
 * the line. */
static void add_words(struct test_case* c, char* line) {
    while (*line != '\0') {
        char* end;
        while (*line == ' ' || *line == '\t') {
            ++line;
        }
        if (*line == '\0') {
            return;
        }
        end = strncmp(line, "ps-", 3) == 0 && strchr(line, '=') != NULL ? line + strlen(line)
                                                                        : line + strcspn(line, " \t");
        if (*end != '\0') {
            *end++ = '\0';
        }
        unescape(line);
        c->words[c->count++] = line;
        line = end;
    }
}

static void add_expected(struct test_case* c, char* line) {
    line += line[1] == ' ' ? 2 : 1;
    unescape(line);
    strcat(strcat(c->expected, line), "\n");
}

/* Is LINE "case NAME", maybe followed by tags? */
static int starts_case(const char* line, const char* name) {
    const size_t length = strlen(name);
    return strncmp(line, "case ", 5) == 0 && strncmp(line + 5, name, length) == 0 &&
           (line[5 + length] == '\0' || line[5 + length] == ' ');
}

/* Case NAME of TEXT (taken apart in place): 0, or -1 when it is missing or a
 * line is of no known kind. */
static int find_case(char* text, const char* name, struct test_case* c) {
    int inside = 0;
    int found = 0;
    for (char* line = text; line != NULL && *line != '\0';) {
        char* next = strchr(line, '\n');
        if (next != NULL) {
            *next++ = '\0';
        }
        if (strncmp(line, "case ", 5) == 0) {
            inside = starts_case(line, name);
            found |= inside;
        } else if (inside && line[0] == '>') {
            add_expected(c, line);
        } else if (inside && (line[0] == ' ' || line[0] == '\t')) {
            add_words(c, line);
        } else if (line[0] != '\0' && line[0] != '#' && line[0] != '>' && line[0] != ' ' && line[0] != '\t') {
            fprintf(stderr, "a line of no known kind in the case file: '%s'\n", line);
            return -1;
        }
        line = next;
    }
    return found ? 0 : -1;
}

/* The words run with standard output captured in the host's directory, then
 * compared with what was expected. */
static int run_expecting(struct host* h, const struct test_case* c) {
    char path[4200];
    int saved;
    int capture;
    int status;
    char* got;
    if (make_dir(h) != 0 || path_in(path, sizeof path, h, "out") != 0 ||
        (capture = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) < 0 ||
        (saved = fcntl(1, F_DUPFD_CLOEXEC, 3)) < 0) {
        perror("capturing standard output");
        return 2;
    }
    fflush(stdout);
    dup2(capture, 1);
    close(capture);
    h->out = fdopen(fcntl(1, F_DUPFD_CLOEXEC, 3), "w");
    status = h->out != NULL ? run(h, c->count, c->words) : 2;
    fflush(stdout);
    if (h->out != NULL) {
        fclose(h->out);
    }
    dup2(saved, 1);
    close(saved);
    got = read_all(path);
    if (status == 0 && (got == NULL || strcmp(got, c->expected) != 0)) {
        fprintf(stderr, "printed lines differ\n--- wanted\n%s--- got\n%s---\n", c->expected, got != NULL ? got : "");
        status = 1;
    }
    free(got);
    return status;
}

static int run_case(struct host* h, const char* file, const char* name, const char* stand_in) {
    char* text = read_all(file);
    struct test_case c = {0, NULL, NULL};
    int status = 2;
    h->stand_in = stand_in;
    if (text == NULL) {
        perror(file);
        return 2;
    }
    c.words = calloc(strlen(text) / 2 + 1, sizeof *c.words);
    c.expected = calloc(strlen(text) + 1, 1);
    if (c.words != NULL && c.expected != NULL && find_case(text, name, &c) == 0) {
        status = run_expecting(h, &c);
    } else {
        fprintf(stderr, "no case '%s' in %s\n", name, file);
    }
    free(c.words);
    free(c.expected);
    free(text);
    return status;
}

int main(int argc, char** argv) {
    struct host h = {NULL, "", NULL};
    int status;
    if (argc == 5 && strcmp(argv[1], "--case") == 0) {
        status = run_case(&h, argv[2], argv[3], argv[4]);
    } else {
        h.out = fdopen(fcntl(1, F_DUPFD_CLOEXEC, 3), "w");
        if (h.out == NULL) {
            h.out = stderr;
        }
        status = run(&h, argc - 1, argv + 1);
        fclose(h.out);
    }
    remove_dir(&h);
    return status;
}
