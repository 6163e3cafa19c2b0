/*
 * Finds the library, opens it with dlopen and fills a table of function pointers. load_library
 * runs the steps in order: open_library picks the file, resolve_calls looks up the symbols, and
 * describe_loaded, which needs a resolved address, replaces a bare name with the path the loader
 * used. A failure is reported where it happens and its exit status is handed up. The pointers in
 * Calls hold only until unload_library closes the handle.
 */
#define _GNU_SOURCE

#include "load.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "errors.h"
#include "options.h"

/* The directory of this executable, with its trailing slash; "" if unknown. */
static void own_directory(char* dir, size_t size) {
    /* readlink adds no terminator and returns -1 on failure, so one byte is kept back and the
       index falls to 0 when nothing was read. A result of /opt/bin/vantel-probe is then cut to
       /opt/bin/. */
    const ssize_t n = readlink("/proc/self/exe", dir, size - 1);
    char* slash = NULL;
    dir[n > 0 ? n : 0] = '\0';
    slash = strrchr(dir, '/');
    if (slash != NULL) {
        slash[1] = '\0';
    } else {
        dir[0] = '\0';
    }
}

static void* open_path(const char* path, char* loaded, size_t size, int* code) {
    void* lib = NULL;
    snprintf(loaded, size, "%s", path);
    lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        *code = fail(EXIT_FAILED, "cannot load the library: %s", dlerror());
    }
    return lib;
}

/* A library that is found but does not load is reported as it is, rather
 * than passed over for another copy. */
static void* open_library(const char* requested, char* loaded, size_t size, int* code) {
    char dir[4096];
    char candidates[2][LIBRARY_PATH_SIZE];
    void* lib = NULL;
    int i = 0;
    if (requested != NULL) {
        return open_path(requested, loaded, size, code);
    }
    own_directory(dir, sizeof dir);
    snprintf(candidates[0], sizeof candidates[0], "%s%s", dir, LIBRARY_NAME);
    snprintf(candidates[1], sizeof candidates[1], "%s%s/%s", dir, KV_PROBE_LIBDIR_FROM_BINDIR, LIBRARY_NAME);
    for (i = 0; i < 2; ++i) {
        /* With dir empty both candidates would be relative to the current directory, so they are
           skipped. F_OK asks only whether the file exists; one that exists but does not load ends
           the search with an error. */
        if (dir[0] != '\0' && access(candidates[i], F_OK) == 0) {
            return open_path(candidates[i], loaded, size, code);
        }
    }
    snprintf(loaded, size, "%s", LIBRARY_NAME);
    lib = dlopen(LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        *code = fail(EXIT_FAILED, "%s not found beside the probe (%s) nor in %s%s/, and the loader says: %s",
                     LIBRARY_NAME, dir, dir, KV_PROBE_LIBDIR_FROM_BINDIR, dlerror());
    }
    return lib;
}

/* Each target is the address of a member of calls. Copying bytes through void* hides a wrong
   signature from the compiler, so the member types must match the library's functions. On failure
   calls may be partly filled. */
static int resolve_calls(void* lib, struct Calls* calls) {
    const struct {
        const char* name;
        void* target;
    } table[] = {
        {"get_sysCPUUtilization", &calls->cpu_utilization},       {"mm_get_mem_used_percent", &calls->mem_used_percent},
        {"get_sysMemoryUtilization", &calls->memory_utilization}, {"get_vokProcessEntry", &calls->process_entry},
        {"get_vokCPUTotalEntry", &calls->cpu_total_entry},
    };
    size_t i = 0;
    for (i = 0; i < sizeof table / sizeof table[0]; ++i) {
        void* symbol = NULL;
        (void)dlerror();
        symbol = dlsym(lib, table[i].name);
        /* A symbol can exist and have a null address, in which case dlerror has nothing to say.
           Clearing the older error before dlsym is what makes the two cases distinguishable. */
        if (symbol == NULL) {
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
    void* address = NULL;
    memcpy(&address, &calls->cpu_utilization, sizeof address);
    if (strchr(loaded, '/') == NULL && dladdr(address, &info) != 0 && info.dli_fname != NULL &&
        strchr(info.dli_fname, '/') != NULL) {
        snprintf(loaded, size, "%s", info.dli_fname);
    }
}

int load_library(const char* requested, struct Library* library) {
    int code = 0;
    memset(library, 0, sizeof *library);
    library->handle = open_library(requested, library->path, sizeof library->path, &code);
    if (library->handle == NULL) {
        return code;
    }
    code = resolve_calls(library->handle, &library->calls);
    if (code != 0) {
        /* Callers do not unload after a failed load, so the handle is closed here. */
        unload_library(library);
        return code;
    }
    describe_loaded(&library->calls, library->path, sizeof library->path);
    return 0;
}

void unload_library(struct Library* library) {
    if (library->handle != NULL) {
        dlclose(library->handle);
        /* Makes a second call do nothing. */
        library->handle = NULL;
    }
}

/* version->version points into version->file, so a copy of the struct still refers to the
   original's buffer. A file named libkestro_vantel.so.1.2.3 gives "1.2.3" with major_only 0;
   libkestro_vantel.so.1 gives "1" with major_only 1. */
void library_version(const char* path, struct LibraryVersion* version) {
    static const char kPrefix[] = LIBRARY_FILE_PREFIX;
    const char* name = NULL;
    if (realpath(path, version->file) == NULL) {
        /* After a failure realpath leaves the buffer's contents unspecified, so the path is
           written afresh. */
        snprintf(version->file, sizeof version->file, "%s", path);
    }
    name = strrchr(version->file, '/') != NULL ? strrchr(version->file, '/') + 1 : version->file;
    version->version = NULL;
    version->major_only = 0;
    if (strncmp(name, kPrefix, sizeof kPrefix - 1) == 0 && name[sizeof kPrefix - 1] != '\0') {
        version->version = name + sizeof kPrefix - 1;
        version->major_only = strchr(version->version, '.') == NULL;
    }
}
