#pragma once
// Byte results handed to the caller (kv2_get_raw_data and friends).
#include <cstdint>
#include <vector>

#include "live_counters.h"

struct kv2_raw_data_buffer : kv2sim::counted<KV2_TEST_HANDLE_RAW_DATA> {
    std::vector<uint8_t> bytes;
};
