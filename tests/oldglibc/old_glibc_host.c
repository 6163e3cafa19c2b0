/* A C host of the library: runs the calls named on its command line in
 * order and prints one line for each result, on standard output (where the
 * library's own lines go too, so their order shows) or, after
 * "close-stdout", on standard error. The old-glibc lane builds it against
 * glibc 2.31; every build of the project runs it over fixed stand-in ps
 * listings (the soft-float build among them, whose only host of the library
 * is C).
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
 *   close-stdout  closes descriptor 1; later lines go to standard error
 *   glibc         the version of the glibc it runs on
 * and for the calls after them, a stand-in ps alone on PATH (written into a
 * directory of the host's own, removed at exit):
 *   ps-table=TEXT  it prints TEXT for the process table
 *   ps-mem=TEXT    it prints TEXT for the %MEM listing (-eo %mem)
 *   ps-status=N    it exits with status N
 *   no-ps          PATH names an empty directory
 * With "expect=TEXT" as the first word, standard output must be TEXT
 * exactly: otherwise both are shown on standard error and the exit status
 * is 1. */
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

static const char* percentage(double value) {
    return value >= 0.0 && value <= 100.0 ? "a percentage" : "not a percentage";
}

/* One lookup; "self" marks the host's own row, whose name and times depend
 * on how it was started. */
static void lookup(FILE* out, const char* what, uint32_t index_len, uint32_t pid, int32_t mode, int self) {
    static vokProcessEntry untouched;
    vokProcessEntry* entry = &untouched;
    const uint32_t status = get_vokProcessEntry(index_len, pid, mode, &entry);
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

static void total(FILE* out, const char* what, uint32_t index_len, int32_t mode) {
    vokCPUTotalEntry* entry = NULL;
    const uint32_t status = get_vokCPUTotalEntry(index_len, mode, &entry, 100u);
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
static void cancel_a_caller(FILE* out) {
    pthread_t thread;
    void* result = NULL;
    if (pthread_create(&thread, NULL, call_until_cancelled, NULL) != 0) {
        fputs("cancel: no thread\n", out);
        return;
    }
    pthread_cancel(thread);
    pthread_join(thread, &result);
    fprintf(out, "cancel: %s\n", result == PTHREAD_CANCELED ? "the thread was cancelled" : "the thread ended");
}

/* The host's own directory: the stand-in ps, what it prints, an empty
 * directory for "no ps" and the captured output. */
struct scratch {
    char dir[4096];
    const char* table;
    const char* mem;
    int status;
};

static const char* const scratch_files[] = {"ps", "table", "mem", "out", "empty"};

static int scratch_path(char* path, size_t size, const struct scratch* s, const char* name) {
    return snprintf(path, size, "%s/%s", s->dir, name) < (int)size ? 0 : -1;
}

static int make_scratch(struct scratch* s) {
    const char* base = getenv("TMPDIR");
    if (s->dir[0] != '\0') {
        return 0;
    }
    if (snprintf(s->dir, sizeof s->dir, "%s/kv-host.XXXXXX", base != NULL && base[0] != '\0' ? base : "/tmp") >=
            (int)sizeof s->dir ||
        mkdtemp(s->dir) == NULL) {
        perror("the host's directory");
        s->dir[0] = '\0';
        return -1;
    }
    return 0;
}

static void remove_scratch(const struct scratch* s) {
    char path[4200];
    if (s->dir[0] == '\0') {
        return;
    }
    for (size_t i = 0; i < sizeof scratch_files / sizeof scratch_files[0]; ++i) {
        if (scratch_path(path, sizeof path, s, scratch_files[i]) == 0 && unlink(path) != 0) {
            rmdir(path);
        }
    }
    rmdir(s->dir);
}

static int write_file(const struct scratch* s, const char* name, const char* text, mode_t mode) {
    char path[4200];
    FILE* file;
    int fd;
    if (scratch_path(path, sizeof path, s, name) != 0 ||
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

/* The stand-in ps for the listings set so far, alone on PATH. */
static int stand_in_ps(struct scratch* s) {
    char script[9000];
    const int length = snprintf(script, sizeof script,
                                "#!/bin/sh\n"
                                "case \"$*\" in\n"
                                "'-eo %%mem') /bin/cat '%s/mem' ;;\n"
                                "*) /bin/cat '%s/table' ;;\n"
                                "esac\n"
                                "exit %d\n",
                                s->dir, s->dir, s->status);
    if (length < 0 || length >= (int)sizeof script || write_file(s, "table", s->table, 0644) != 0 ||
        write_file(s, "mem", s->mem, 0644) != 0 || write_file(s, "ps", script, 0755) != 0 ||
        setenv("PATH", s->dir, 1) != 0) {
        perror("the stand-in ps");
        return -1;
    }
    return 0;
}

static int no_ps(const struct scratch* s) {
    char path[4200];
    if (scratch_path(path, sizeof path, s, "empty") != 0 || (mkdir(path, 0755) != 0 && access(path, F_OK) != 0) ||
        setenv("PATH", path, 1) != 0) {
        perror("an empty PATH");
        return -1;
    }
    return 0;
}

/* Runs the words; 0, or 2 for a word it does not know or a stand-in it
 * cannot write. */
static int run(int argc, char** argv, struct scratch* s) {
    FILE* out = stdout;
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i];
        unsigned long pid = 0;
        if (strncmp(word, "exact:", 6) == 0 || strncmp(word, "next:", 5) == 0) {
            pid = strtoul(strchr(word, ':') + 1, NULL, 10);
        }
        if (strcmp(word, "mem") == 0) {
            fprintf(out, "get_sysMemoryUtilization %.2f\n", (double)get_sysMemoryUtilization());
        } else if (strcmp(word, "mem-bits") == 0) {
            fprintf(out, "get_sysMemoryUtilization %a\n", (double)get_sysMemoryUtilization());
        } else if (strncmp(word, "ps-table=", 9) == 0 || strncmp(word, "ps-mem=", 7) == 0 ||
                   strncmp(word, "ps-status=", 10) == 0) {
            const char* value = strchr(word, '=') + 1;
            if (word[3] == 't') {
                s->table = value;
            } else if (word[3] == 'm') {
                s->mem = value;
            } else {
                s->status = atoi(value);
            }
            if (make_scratch(s) != 0 || stand_in_ps(s) != 0) {
                return 2;
            }
        } else if (strcmp(word, "no-ps") == 0) {
            if (make_scratch(s) != 0 || no_ps(s) != 0) {
                return 2;
            }
        } else if (strcmp(word, "mem-gauge") == 0) {
            const float sum = get_sysMemoryUtilization();
            fprintf(out, "get_sysMemoryUtilization %s\n",
                    sum >= 0.0f && sum != (float)ERR_NO_DATA ? "a sum of %MEM" : "failed");
        } else if (strcmp(word, "used") == 0) {
            const double used = mm_get_mem_used_percent();
            fprintf(out, "mm_get_mem_used_percent %s\n",
                    used == -1.0 || (used >= 0.0 && used <= 100.0) ? "a percentage or -1" : "out of range");
        } else if (strcmp(word, "cpu") == 0) {
            fprintf(out, "get_sysCPUUtilization %s\n", percentage((double)get_sysCPUUtilization()));
        } else if (strncmp(word, "exact:", 6) == 0) {
            lookup(out, word, 1, (uint32_t)pid, MODE_EXACT, 0);
        } else if (strncmp(word, "next:", 5) == 0) {
            lookup(out, word, 1, (uint32_t)pid, MODE_NEXT, 0);
        } else if (strcmp(word, "first") == 0) {
            lookup(out, word, 0, 0, MODE_NEXT, 0);
        } else if (strcmp(word, "self") == 0) {
            lookup(out, word, 1, (uint32_t)getpid(), MODE_EXACT, 1);
        } else if (strcmp(word, "two-indexes") == 0) {
            lookup(out, word, 2, 1, MODE_EXACT, 0);
        } else if (strcmp(word, "bad-mode") == 0) {
            lookup(out, word, 1, 1, 3, 0);
        } else if (strcmp(word, "total-exact") == 0) {
            total(out, word, 1, MODE_EXACT);
        } else if (strcmp(word, "total-first") == 0) {
            total(out, word, 0, MODE_NEXT);
        } else if (strcmp(word, "total-next") == 0) {
            total(out, word, 1, MODE_NEXT);
        } else if (strcmp(word, "cancel") == 0) {
            cancel_a_caller(out);
        } else if (strcmp(word, "close-stdin") == 0) {
            close(0);
        } else if (strcmp(word, "close-stdout") == 0) {
            fflush(stdout);
            close(1);
            out = stderr;
        } else if (strcmp(word, "glibc") == 0) {
            fprintf(out, "glibc %s\n", gnu_get_libc_version());
        } else {
            fprintf(stderr, "unknown call '%s'\n", word);
            return 2;
        }
        fflush(out);
    }
    return 0;
}

static char* read_all(int fd) {
    size_t size = 0;
    size_t capacity = 4096;
    char* text = malloc(capacity);
    ssize_t got;
    while (text != NULL && (got = pread(fd, text + size, capacity - size - 1, (off_t)size)) > 0) {
        size += (size_t)got;
        if (capacity - size < 2) {
            char* more = realloc(text, capacity *= 2);
            if (more == NULL) {
                free(text);
                return NULL;
            }
            text = more;
        }
    }
    if (text != NULL) {
        text[size] = '\0';
    }
    return text;
}

/* The words with standard output captured in the host's directory, then
 * compared with what was expected. */
static int run_expecting(const char* expected, int argc, char** argv, struct scratch* s) {
    char path[4200];
    int saved;
    int capture;
    int status;
    char* got;
    if (make_scratch(s) != 0 || scratch_path(path, sizeof path, s, "out") != 0 ||
        (capture = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) < 0 ||
        (saved = fcntl(1, F_DUPFD_CLOEXEC, 3)) < 0) {
        perror("capturing standard output");
        return 2;
    }
    fflush(stdout);
    dup2(capture, 1);
    status = run(argc, argv, s);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    got = read_all(capture);
    close(capture);
    if (got == NULL) {
        perror("reading the output");
        return 2;
    }
    if (status == 0 && strcmp(got, expected) != 0) {
        fprintf(stderr, "printed lines differ\n--- wanted\n%s--- got\n%s---\n", expected, got);
        status = 1;
    }
    free(got);
    return status;
}

int main(int argc, char** argv) {
    struct scratch s = {"", "", "", 0};
    int status;
    if (argc > 1 && strncmp(argv[1], "expect=", 7) == 0) {
        status = run_expecting(argv[1] + 7, argc - 2, argv + 2, &s);
    } else {
        status = run(argc - 1, argv + 1, &s);
    }
    remove_scratch(&s);
    return status;
}
