#pragma once
// Counts of live library objects, read by the test hooks.
#include <korvane2/kv2_test_hooks.h>

namespace kv2sim {

void count_handle(kv2_test_handle_kind kind, int delta);
void count_frame(int delta);
void count_frame_allocation();
// A sensor frame dropped because its pool had no free frame.
void count_pool_drop();

// Base of every handle type: counts itself while it lives.
template <kv2_test_handle_kind Kind>
struct counted {
    counted() { count_handle(Kind, +1); }
    counted(const counted&) { count_handle(Kind, +1); }
    counted& operator=(const counted&) = default;
    ~counted() { count_handle(Kind, -1); }
};

}  // namespace kv2sim
