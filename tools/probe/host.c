#include "host.h"

#include "kestro_vantel.h"

/* The library calls the services with nothing that leads back to the
 * probe's options, so they answer from this one record: main copies the
 * --slot and --entity settings into it once, before the library is loaded,
 * and the mapping notes each call in it for the CPU-total report. */
static struct {
    struct HostSettings settings;
    struct MappingRecord mapping;
} host = {{1, 0, 0}, {0, 0}}; /* NOLINT(cppcoreguidelines-avoid-non-const-global-variables) */

void host_services_use(const struct HostSettings* settings) {
    host.settings = *settings;
}

struct MappingRecord host_mapping_record(void) {
    return host.mapping;
}

int32_t kestro_this_slot_get(void) {
    return host.settings.slot;
}

int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    (void)context;
    ++host.mapping.calls;
    host.mapping.slot_argument = slot;
    *value = host.settings.entity_fixed ? host.settings.entity : (uint32_t)slot + 1U;
    return 0;
}
