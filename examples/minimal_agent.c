/* The smallest agent: links the library, supplies the two host services and
 * prints what each call answers. This card sits in slot 3, entity 1003. */
#include <kestro_vantel.h>
#include <stdio.h>
#include <stdlib.h>

int32_t kestro_this_slot_get(void) {
    return 3;
}

int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    (void)context;
    *value = 1000u + (uint32_t)slot + 1u; /* the library passes the slot number less one */
    return 0;
}

int main(void) {
    vokProcessEntry* process = NULL; /* left NULL when the listing fails: preset it, free it */
    vokCPUTotalEntry* total = NULL;
    const uint32_t row = get_vokProcessEntry(1, 1, MODE_EXACT, &process);
    const uint32_t cpu_total = get_vokCPUTotalEntry(1, MODE_EXACT, &total, 0);
    printf("cpu %.2f %%, memory used %.2f %%, processes' %%MEM %.2f %%\n", get_sysCPUUtilization(),
           mm_get_mem_used_percent(), get_sysMemoryUtilization());
    if (row == STATUS_OK) printf("pid 1: %s, time %d, start %d\n", process->comm, process->time, process->start_time);
    if (cpu_total == STATUS_OK) printf("physical entity %u\n", total->physical_index);
    free(process);
    free(total);
    return row == STATUS_OK && cpu_total == STATUS_OK ? 0 : 1;
}
