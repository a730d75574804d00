// Calls into the SDK's C API from the viewer: a failed call throws the
// wrapper's typed error.
#pragma once

#include <kvwrap/error.h>

#include <type_traits>

namespace kv2::detail {

// Runs f(&error) and throws the kv2::error family member when the SDK
// reported an error.
template <typename F>
auto sdk_call(F&& f) {
    kv2_error* e = nullptr;
    if constexpr (std::is_void_v<decltype(f(&e))>) {
        f(&e);
        error::handle(e);
    } else {
        auto result = f(&e);
        error::handle(e);
        return result;
    }
}

}  // namespace kv2::detail
