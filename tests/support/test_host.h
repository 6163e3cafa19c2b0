// The host side of the library for tests: definitions of the two services a
// host must export, recording how the library calls them.
#ifndef KV_TESTS_TEST_HOST_H
#define KV_TESTS_TEST_HOST_H

#include <cstdint>

namespace kvtest {

struct HostCalls {
    int slot_calls = 0;
    int mapping_calls = 0;
    std::uint32_t context = 0;
    std::int32_t slot_argument = 0;
    bool value_was_preset_to_zero = false;
};

// The slot the host reports, and the index the mapping stores (or none).
void host_configure(std::int32_t slot, bool mapping_sets_value, std::uint32_t entity_index);
HostCalls host_calls();

}  // namespace kvtest

#endif
