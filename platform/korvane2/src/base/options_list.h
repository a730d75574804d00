#pragma once
// Snapshots of option values handed to callers.
#include <korvane2/kv2_types.h>

#include <string>
#include <vector>

#include "live_counters.h"
#include "option_set.h"

namespace kv2sim {

struct option_value_record : kv2_option_value, counted<KV2_TEST_HANDLE_OPTION_VALUE> {
    std::string text;
};

// The value of one option now (is_valid 0 when it cannot be read).
option_value_record* snapshot_option(const option_set& options, kv2_option id);

}  // namespace kv2sim

struct kv2_options_list : kv2sim::counted<KV2_TEST_HANDLE_OPTIONS_LIST> {
    std::vector<kv2_option> ids;
    std::vector<kv2sim::option_value_record> values;
};

namespace kv2sim {
kv2_options_list* make_options_list(const option_set& options, const std::vector<kv2_option>& ids);
}
