/* The two host services the library binds to when it is loaded:
 * kestro_this_slot_get and orv_slot_num_to_entity_index (declared in the
 * public header), answering as --slot and --entity say. */
#ifndef VANTEL_PROBE_HOST_H
#define VANTEL_PROBE_HOST_H

#include <stdint.h>

/* What the services answer. */
struct HostSettings {
    int32_t slot;     /* kestro_this_slot_get's answer */
    int entity_fixed; /* the mapping stores entity, not its slot argument + 1 */
    uint32_t entity;
};

/* What the mapping has been asked so far. */
struct MappingRecord {
    unsigned long calls;
    int32_t slot_argument; /* the last call's slot argument */
};

/* Makes the services answer as settings says; called once, before the
 * library is loaded. */
void host_services_use(const struct HostSettings* settings);

struct MappingRecord host_mapping_record(void);

#endif
