/* The library's C face, used from C99: records, codes and calls, with this
 * program as the host that exports the two services. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kestro_vantel.h"
#include "meminfo_reading.h"
#include "record_layout.h"

static int failures = 0;

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)

/* The records' layout is asserted at compile time (record_layout.h); so are
 * the values of the codes and modes a C caller compiles in. */
KV_LAYOUT(status_codes, STATUS_OK == 0u && ERR_NO_INSTANCE == 0x40570000u && ERR_NO_DATA == 0x40570001u &&
                            ERR_BAD_MODE == 0x40570002u && ERR_NO_MEMORY == 0x401E0022u);
KV_LAYOUT(modes, MODE_EXACT == 1 && MODE_NEXT == 2);

int32_t kestro_this_slot_get(void) {
    return 3;
}

int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    *value = context + (uint32_t)slot;
    return 0;
}

int main(void) {
    vokCPUTotalEntry* total = NULL;
    vokProcessEntry* proc = NULL;

    CHECK(get_vokCPUTotalEntry(1, MODE_EXACT, &total, 100u) == STATUS_OK);
    CHECK(total != NULL && total->index == 1u && total->physical_index == 102u);
    free(total);
    total = NULL;
    CHECK(get_vokCPUTotalEntry(1, MODE_NEXT, &total, 100u) == ERR_NO_INSTANCE);
    CHECK(total != NULL && total->index == 0u && total->physical_index == 0u);
    free(total);

    CHECK(get_vokProcessEntry(2, 1, MODE_EXACT, &proc) == ERR_NO_INSTANCE);
    CHECK(proc == NULL);

    {
        const float mem = get_sysMemoryUtilization();
        const double before = kvtest_meminfo_used_percent();
        const double used = mm_get_mem_used_percent();
        const double after = kvtest_meminfo_used_percent();
        CHECK(mem >= 0.0f && mem != (float)ERR_NO_DATA);
        CHECK(kvtest_meminfo_agrees(used, before, after));
    }
    return failures == 0 ? 0 : 1;
}
