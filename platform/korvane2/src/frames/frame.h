#pragma once
// Frames: reference counted, recycled through per-stream pools, so a
// sensor's image reaches the consumer without a copy.
#include <korvane2/kv2_types.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "stream_profile.h"

namespace kv2sim {
class sim_sensor;
struct frame_pool;
}  // namespace kv2sim

// Frame kinds as bits of the extensions they answer to.
namespace kv2sim::kind {
constexpr unsigned video = 1u << 0;
constexpr unsigned depth = 1u << 1;
constexpr unsigned disparity = 1u << 2;
constexpr unsigned motion = 1u << 3;
constexpr unsigned pose = 1u << 4;
constexpr unsigned points = 1u << 5;
constexpr unsigned composite = 1u << 6;
constexpr unsigned labeled_points = 1u << 7;
}  // namespace kv2sim::kind

struct kv2_frame {
    std::atomic<int> refs{0};
    unsigned kinds = 0;
    std::vector<uint8_t> data;
    int width = 0, height = 0, stride = 0, bpp = 0;
    float depth_units = 0;
    std::shared_ptr<kv2_stream_profile> profile;
    std::weak_ptr<kv2sim::sim_sensor> sensor;
    unsigned long long number = 0;
    double timestamp = 0;
    kv2_timestamp_domain domain = KV2_TIMESTAMP_DOMAIN_HARDWARE_CLOCK;
    std::array<long long, KV2_FRAME_METADATA_COUNT> metadata{};
    std::bitset<KV2_FRAME_METADATA_COUNT> has_metadata;
    std::vector<kv2_frame*> children;  // composite frames own one reference of each
    bool published = false;
    std::atomic<bool> kept{false};
    std::shared_ptr<kv2sim::frame_pool> pool;

    struct attachment {
        uint32_t tag;
        void* data;
        void (*deleter)(void*);
    };
    std::vector<attachment> attachments;

    void set_metadata(kv2_frame_metadata_value id, long long value) {
        metadata[id] = value;
        has_metadata.set(id);
    }
    // Metadata, number, timestamps and sensor of another frame.
    void copy_header_from(const kv2_frame& other);
};

namespace kv2sim {

// Recycles frames of one stream. At most `limit` frames are out at once; a
// sensor that finds none free drops its frame, as a camera whose host does
// not keep up would.
struct frame_pool : std::enable_shared_from_this<frame_pool> {
    explicit frame_pool(int limit) : limit(limit) {}
    ~frame_pool();
    // A frame with one reference and no content, or null when `limit` are out.
    kv2_frame* acquire();
    void give_back(kv2_frame* f);
    // A kept frame leaves the pool for good.
    void detach();

    std::mutex mutex;
    std::vector<kv2_frame*> free;
    int out = 0;
    int limit;
};

// A frame that belongs to no pool (composites, frames of processing blocks).
kv2_frame* new_frame();
// One reference fewer; the last one recycles or frees the frame.
void release(kv2_frame* f);
void add_ref(kv2_frame* f);
void publish(kv2_frame* f);
// Takes the frame (and the frames it holds) out of its pool.
void keep(kv2_frame* f);

// Owner of one frame reference.
class frame_ref {
public:
    frame_ref() = default;
    explicit frame_ref(kv2_frame* f) : f_(f) {}
    frame_ref(const frame_ref& o) : f_(o.f_) {
        if (f_) add_ref(f_);
    }
    frame_ref(frame_ref&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
    frame_ref& operator=(frame_ref o) noexcept {
        std::swap(f_, o.f_);
        return *this;
    }
    ~frame_ref() {
        if (f_) release(f_);
    }
    kv2_frame* get() const { return f_; }
    kv2_frame* operator->() const { return f_; }
    kv2_frame& operator*() const { return *f_; }
    explicit operator bool() const { return f_ != nullptr; }
    kv2_frame* release_ownership() {
        auto* f = f_;
        f_ = nullptr;
        return f;
    }

private:
    kv2_frame* f_ = nullptr;
};

// A composite holding `parts` in order.
frame_ref make_composite(std::vector<frame_ref> parts);

}  // namespace kv2sim
