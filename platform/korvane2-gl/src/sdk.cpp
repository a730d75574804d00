/*
 * Turns the SDK's error objects into thrown failures and wraps a few of its calls so that callers
 * get plain values back.
 */
#include "sdk.h"

#include <string>

namespace kv2gl {

void check(kv2_error* e) {
    if (!e) return;
    const char* text = kv2_get_error_message(e);
    // Text and type are taken out before the error object that holds them is freed.
    const std::string message = text ? text : "SDK error";
    const kv2_exception_type type = kv2_get_libkorvane_exception_type(e);
    kv2_free_error(e);
    throw failure(type, message);
}

bool is_kind(const kv2_frame* f, kv2_extension kind) {
    return call([&](kv2_error** e) { return kv2_is_frame_extendable_to(f, kind, e); }) != 0;
}

profile_data read_profile(const kv2_stream_profile* p) {
    profile_data d;
    call([&](kv2_error** e) {
        kv2_get_stream_profile_data(p, &d.stream, &d.format, &d.index, &d.unique_id, &d.framerate, e);
    });
    return d;
}

void publish(kv2_source* source, frame_ref frame) {
    // release() empties the handle, so its destructor cannot drop the same reference again.
    call([&](kv2_error** e) { kv2_synthetic_frame_ready(source, frame.release(), e); });
}

}  // namespace kv2gl
