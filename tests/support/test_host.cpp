/*
 * Plays the host with one shared state behind one mutex. host_configure sets the answers and
 * clears the record, the two C functions give those answers and record each call, and host_calls
 * returns a copy. Configure first, then call the library, then read the record.
 */
#include "test_host.h"

#include <mutex>

#include "kestro_vantel.h"

namespace kvtest {
namespace {

struct HostState {
    std::mutex lock;
    std::int32_t slot = 1;
    bool mapping_sets_value = true;
    std::uint32_t entity_index = 0;
    HostCalls calls;
};

HostState& state() {
    static HostState s;
    return s;
}

}  // namespace

void host_configure(std::int32_t slot, bool mapping_sets_value, std::uint32_t entity_index) {
    HostState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    s.slot = slot;
    s.mapping_sets_value = mapping_sets_value;
    s.entity_index = entity_index;
    // Counts start again from 0, so a test sees only the calls made since it configured the host.
    s.calls = HostCalls{};
}

HostCalls host_calls() {
    HostState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    return s.calls;
}

}  // namespace kvtest

extern "C" int32_t kestro_this_slot_get(void) {
    kvtest::HostState& s = kvtest::state();
    const std::lock_guard<std::mutex> guard(s.lock);
    ++s.calls.slot_calls;
    return s.slot;
}

extern "C" int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    kvtest::HostState& s = kvtest::state();
    const std::lock_guard<std::mutex> guard(s.lock);
    ++s.calls.mapping_calls;
    s.calls.context = context;
    s.calls.slot_argument = slot;
    // Has to be read before the store below overwrites it.
    s.calls.value_was_preset_to_zero = *value == 0;
    if (s.mapping_sets_value) {
        *value = s.entity_index;
    }
    // Returns 0 even when no index was stored, so a caller can tell the two apart only by what is
    // in value.
    return 0;
}
