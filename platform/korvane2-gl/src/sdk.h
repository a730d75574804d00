// Small helpers over the SDK's C API for the blocks of this library.
#pragma once

#include "failure.h"

#include <korvane2/kv2.h>

#include <utility>

namespace kv2gl {

// Throws the SDK's error as this library's failure.
void check(kv2_error* e);

template <typename F>
auto call(F&& f) {
    kv2_error* e = nullptr;
    if constexpr (std::is_void_v<decltype(f(&e))>) {
        f(&e);
        check(e);
    } else {
        auto result = f(&e);
        check(e);
        return result;
    }
}

// One owned frame reference.
class frame_ref {
public:
    frame_ref() = default;
    explicit frame_ref(kv2_frame* f) : f_(f) {}
    ~frame_ref() { reset(); }
    frame_ref(frame_ref&& o) noexcept : f_(std::exchange(o.f_, nullptr)) {}
    frame_ref& operator=(frame_ref&& o) noexcept {
        if (this != &o) {
            reset();
            f_ = std::exchange(o.f_, nullptr);
        }
        return *this;
    }
    kv2_frame* get() const { return f_; }
    kv2_frame* release() { return std::exchange(f_, nullptr); }
    void reset() {
        if (f_) kv2_release_frame(std::exchange(f_, nullptr));
    }
    explicit operator bool() const { return f_ != nullptr; }

private:
    kv2_frame* f_ = nullptr;
};

bool is_kind(const kv2_frame* f, kv2_extension kind);

struct profile_data {
    kv2_stream stream = KV2_STREAM_ANY;
    kv2_format format = KV2_FORMAT_ANY;
    int index = 0, unique_id = 0, framerate = 0;
};
profile_data read_profile(const kv2_stream_profile* p);

// Publishes the frame (its reference passes to the library).
void publish(kv2_source* source, frame_ref frame);

// A frame callback that keeps the newest frame it received.
struct capture_callback : kv2_frame_callback {
    frame_ref* slot;
    explicit capture_callback(frame_ref* s) : slot(s) {}
    void on_frame(kv2_frame* f) override { *slot = frame_ref(f); }
    void release() override { delete this; }
};

}  // namespace kv2gl
