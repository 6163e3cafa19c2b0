/* Loading the library as an agent does (dlopen with RTLD_NOW, no link-time
 * dependency) and resolving its five calls. */
#ifndef VANTEL_PROBE_LOAD_H
#define VANTEL_PROBE_LOAD_H

#include <stddef.h>
#include <stdint.h>

#include "kestro_vantel.h"

#define LIBRARY_FILE_PREFIX "libkestro_vantel.so."
#define LIBRARY_NAME LIBRARY_FILE_PREFIX "1"
#define LIBRARY_PATH_SIZE 4200

struct Calls {
    float (*cpu_utilization)(void);
    double (*mem_used_percent)(void);
    float (*memory_utilization)(void);
    uint32_t (*process_entry)(uint32_t, uint32_t, int32_t, vokProcessEntry**);
    uint32_t (*cpu_total_entry)(uint32_t, int32_t, vokCPUTotalEntry**, uint32_t);
};

struct Library {
    void* handle;
    struct Calls calls;
    char path[LIBRARY_PATH_SIZE]; /* the file opened, or the name the loader searched for */
};

/* Opens the library named by requested (NULL: beside the probe, then in the
 * installed tree's library directory, then by the loader's search) and
 * resolves its calls. 0, or the exit status after the error has been
 * reported (then nothing is left open). */
int load_library(const char* requested, struct Library* library);

void unload_library(struct Library* library);

/* The version in the name of the file the loader opened through the SONAME
 * link (libkestro_vantel.so.MAJOR.MINOR.PATCH): the library exports no
 * version call. */
struct LibraryVersion {
    char file[LIBRARY_PATH_SIZE]; /* the path with links resolved, where they resolve */
    const char* version;          /* into file; NULL when its name holds none */
    int major_only;               /* the name is the SONAME alone */
};

void library_version(const char* path, struct LibraryVersion* version);

#endif
