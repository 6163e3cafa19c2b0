/* The first process of the agent's pid namespace on the booted card: one
 * process per NAME, its name (comm) set to NAME and waiting until the
 * namespace ends, a "pid<TAB>name" line for each in LIST once all of them
 * carry their names, then COMMAND in its place, so that the agent is the
 * namespace's first process and the named ones are its children.
 *   named LIST NAME... -- COMMAND...
 * The card has no Python to do this; a name may be empty, which no file
 * name can give a program. */
#define _GNU_SOURCE

#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

static void stay_named(const char* name, int ready) {
    prctl(PR_SET_NAME, name, 0, 0, 0);
    for (int fd = 0; fd < 1024; ++fd) {
        if (fd != ready) {
            close(fd);
        }
    }
    (void)!write(ready, ".", 1);
    close(ready);
    for (;;) {
        pause();
    }
}

/* The named process's pid once it carries its name, or -1. */
static pid_t start_named(const char* name) {
    int ready[2];
    char answer = 0;
    if (pipe(ready) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        stay_named(name, ready[1]);
    }
    close(ready[1]);
    const int answered = pid > 0 && read(ready[0], &answer, 1) == 1 && answer == '.';
    close(ready[0]);
    return answered ? pid : -1;
}

int main(int argc, char** argv) {
    int at = 2;
    if (argc < 4) {
        fputs("usage: named LIST NAME... -- COMMAND...\n", stderr);
        return 2;
    }
    FILE* list = fopen(argv[1], "we");
    if (list == NULL) {
        perror(argv[1]);
        return 1;
    }
    for (; at < argc && strcmp(argv[at], "--") != 0; ++at) {
        const pid_t pid = start_named(argv[at]);
        if (pid < 0) {
            fprintf(stderr, "named: process '%s' did not start\n", argv[at]);
            return 1;
        }
        fprintf(list, "%d\t%s\n", (int)pid, argv[at]);
    }
    if (fclose(list) != 0 || at + 1 >= argc) {
        fputs("named: the list was not written, or no COMMAND after --\n", stderr);
        return 1;
    }
    execv(argv[at + 1], argv + at + 1);
    perror(argv[at + 1]);
    return 1;
}
