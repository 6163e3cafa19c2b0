/* A host built against the installed library: exports the two services. */
#include <stdio.h>
#include <stdlib.h>

#include <kestro_vantel.h>

/* The build passes the version its package (CMake or pkg-config) declares. */
#if !defined(KV_PACKAGE_VERSION_NUMBER) || KV_PACKAGE_VERSION_NUMBER != KESTRO_VANTEL_VERSION_NUMBER
#error "the package's version is not the installed header's"
#endif

int32_t kestro_this_slot_get(void) {
    return 2;
}

int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    (void)context;
    *value = (uint32_t)slot + 10u;
    return 0;
}

int main(void) {
    vokCPUTotalEntry* row = NULL;
    const uint32_t status = get_vokCPUTotalEntry(0, MODE_NEXT, &row, 0);
    const int ok = status == STATUS_OK && row != NULL && row->index == 1 && row->physical_index == 11;
    free(row);
    puts(ok ? "consumer ok" : "consumer failed");
    return ok ? 0 : 1;
}
