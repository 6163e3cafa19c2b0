/* A host that does not export the two services: loading the library with
 * RTLD_NOW must fail and name a missing service. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    void* lib;
    const char* error;
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib != NULL) {
        fprintf(stderr, "the library loaded without the host services\n");
        dlclose(lib);
        return 1;
    }
    error = dlerror();
    printf("load error: %s\n", error != NULL ? error : "(none)");
    if (error == NULL || strstr(error, "undefined symbol") == NULL ||
        (strstr(error, "kestro_this_slot_get") == NULL && strstr(error, "orv_slot_num_to_entity_index") == NULL)) {
        fprintf(stderr, "the load error does not name a missing service\n");
        return 1;
    }
    return 0;
}
