/*
 * Keeps process-wide tallies in atomic integers: the count_ functions add to them from whichever
 * thread makes or destroys something, and the extern "C" functions read them back. Handle and
 * object tallies rise and fall with the counted and counted_object wrappers, while frame
 * allocations and pool drops only grow.
 */
#include "live_counters.h"

#include <array>
#include <atomic>

#include "api_export.h"
#include <korvane2/kv2_test_pool_drops.h>

namespace kv2sim {
namespace {
std::array<std::atomic<int>, KV2_TEST_HANDLE_KIND_COUNT> handles{};
std::array<std::atomic<int>, KV2_TEST_OBJECT_KIND_COUNT> objects{};
std::atomic<int> frames{0};
std::atomic<long long> frame_allocations{0};
std::atomic<long long> pool_drops{0};
}  // namespace

void count_handle(kv2_test_handle_kind kind, int delta) {
    // Relaxed order is enough because no other data is published through a counter. The kind
    // indexes the array directly, so it must be in range.
    handles[kind].fetch_add(delta, std::memory_order_relaxed);
}
void count_object(kv2_test_object_kind kind, int delta) {
    objects[kind].fetch_add(delta, std::memory_order_relaxed);
}
void count_frame(int delta) { frames.fetch_add(delta, std::memory_order_relaxed); }
void count_frame_allocation() { frame_allocations.fetch_add(1, std::memory_order_relaxed); }
void count_pool_drop() { pool_drops.fetch_add(1, std::memory_order_relaxed); }

}  // namespace kv2sim

extern "C" {

KV2_API int kv2_test_live_handles(kv2_test_handle_kind kind) {
    using namespace kv2sim;
    if (kind != KV2_TEST_HANDLE_ALL) {
        if (kind < 0 || kind >= KV2_TEST_HANDLE_KIND_COUNT) return 0;
        return handles[kind].load();
    }
    int sum = 0;
    // Slot 0 is left out. The slots are read one by one, so the sum is not a snapshot while other
    // threads make handles.
    for (int k = 1; k < KV2_TEST_HANDLE_KIND_COUNT; ++k) sum += handles[k].load();
    return sum;
}

KV2_API int kv2_test_live_objects(kv2_test_object_kind kind) {
    if (kind < 0 || kind >= KV2_TEST_OBJECT_KIND_COUNT) return 0;
    return kv2sim::objects[kind].load();
}

KV2_API int kv2_test_live_frames(void) { return kv2sim::frames.load(); }
KV2_API long long kv2_test_frame_allocations(void) { return kv2sim::frame_allocations.load(); }
KV2_API long long kv2_test_pool_drops(void) { return kv2sim::pool_drops.load(); }

}
