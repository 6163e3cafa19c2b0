/* Prints what each call of the library reports on this machine. It stands
 * in for the agent, so it exports the two host services: it reports slot 1,
 * and maps a slot to the entity index slot + 1 (so slot 1 gives 1). */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include "kestro_vantel.h"

int32_t kestro_this_slot_get(void) {
    return 1;
}

int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    (void)context;
    *value = (uint32_t)slot + 1u;
    return 0;
}

static const char* status_name(uint32_t status) {
    switch (status) {
    case STATUS_OK: return "STATUS_OK";
    case ERR_NO_INSTANCE: return "ERR_NO_INSTANCE";
    case ERR_NO_DATA: return "ERR_NO_DATA";
    case ERR_BAD_MODE: return "ERR_BAD_MODE";
    case ERR_NO_MEMORY: return "ERR_NO_MEMORY";
    default: return "unknown status";
    }
}

static void show_process(const char* what, uint32_t status, const vokProcessEntry* e) {
    if (status == STATUS_OK && e != NULL) {
        printf("%-34s %s: pid %" PRId32 ", comm \"%s\", time %" PRId32 ", start_time %" PRId32 "\n", what,
               status_name(status), e->pid, e->comm, e->time, e->start_time);
    } else {
        printf("%-34s %s\n", what, status_name(status));
    }
}

int main(void) {
    vokProcessEntry* proc = NULL;
    vokCPUTotalEntry* total = NULL;
    uint32_t status;
    int rows = 0;
    uint32_t pid = 0;
    uint32_t index_len = 0;

    printf("%-34s %.2f %%\n", "get_sysCPUUtilization", (double)get_sysCPUUtilization());
    printf("%-34s %.2f %%\n", "mm_get_mem_used_percent", mm_get_mem_used_percent());
    printf("%-34s %.2f %%\n", "get_sysMemoryUtilization", (double)get_sysMemoryUtilization());

    status = get_vokProcessEntry(0, 0, MODE_NEXT, &proc);
    show_process("get_vokProcessEntry first row", status, proc);
    if (status == STATUS_OK) {
        const uint32_t first = (uint32_t)proc->pid;
        free(proc);
        proc = NULL;
        status = get_vokProcessEntry(1, first, MODE_EXACT, &proc);
        show_process("get_vokProcessEntry exact first", status, proc);
    }
    free(proc);

    /* A whole walk of the table by next lookups, as the agent does it. */
    for (;;) {
        proc = NULL;
        status = get_vokProcessEntry(index_len, pid, MODE_NEXT, &proc);
        if (status != STATUS_OK) {
            free(proc);
            break;
        }
        ++rows;
        index_len = 1;
        pid = (uint32_t)proc->pid;
        free(proc);
    }
    printf("%-34s %d rows, ended with %s\n", "get_vokProcessEntry walk", rows, status_name(status));

    status = get_vokCPUTotalEntry(0, MODE_NEXT, &total, 0);
    if (status == STATUS_OK && total != NULL) {
        printf("%-34s %s: index %" PRIu32 ", physical_index %" PRIu32 "\n", "get_vokCPUTotalEntry", status_name(status),
               total->index, total->physical_index);
    } else {
        printf("%-34s %s\n", "get_vokCPUTotalEntry", status_name(status));
    }
    free(total);
    return 0;
}
