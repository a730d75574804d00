#pragma once
// Counts of live library objects, read by the test hooks.
#include <korvane2/kv2_test_hooks.h>

namespace kv2sim {

void count_handle(kv2_test_handle_kind kind, int delta);
void count_frame(int delta);
void count_frame_allocation();
void count_object(kv2_test_object_kind kind, int delta);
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

// Member of every simulation object of a kind: counts it while it lives.
template <kv2_test_object_kind Kind>
struct counted_object {
    counted_object() { count_object(Kind, +1); }
    counted_object(const counted_object&) { count_object(Kind, +1); }
    counted_object& operator=(const counted_object&) = default;
    ~counted_object() { count_object(Kind, -1); }
};

}  // namespace kv2sim
