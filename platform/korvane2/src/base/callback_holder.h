#pragma once
// Shared ownership of a user callback object: release() is called once,
// when the last holder lets go.
#include <memory>

#include "live_counters.h"

namespace kv2sim {

template <class Callback>
std::shared_ptr<Callback> hold_callback(Callback* callback) {
    if (!callback) return nullptr;
    count_handle(KV2_TEST_HANDLE_CALLBACK, +1);
    return std::shared_ptr<Callback>(callback, [](Callback* c) {
        c->release();
        count_handle(KV2_TEST_HANDLE_CALLBACK, -1);
    });
}

}  // namespace kv2sim
