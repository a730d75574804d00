// Frames, frame pools and the frame accessors of the API.
#include "frame.h"

#include <cstring>

#include "api_export.h"
#include "api_guard.h"

// Takes over when and where a frame was made, not what it holds: kinds, dimensions, data, profile,
// children and attachments stay as they are, and the caller sets those it needs, as make_composite
// does with the profile.
void kv2_frame::copy_header_from(const kv2_frame& o) {
    number = o.number;
    timestamp = o.timestamp;
    domain = o.domain;
    metadata = o.metadata;
    has_metadata = o.has_metadata;
    sensor = o.sensor;
    depth_units = o.depth_units;
}

namespace kv2sim {

namespace {

// Empties a frame for reuse; its data buffer keeps its capacity.
void reset(kv2_frame* f) {
    // The frame owns one reference to each child. Dropping the last one can hand the child back to
    // a pool, which locks that pool's mutex, so reset must run without a pool lock held.
    for (auto* c : f->children) release(c);
    f->children.clear();
    // An attachment without a deleter is simply forgotten; its data stays with whoever attached
    // it.
    for (auto& a : f->attachments)
        if (a.deleter) a.deleter(a.data);
    f->attachments.clear();
    f->profile.reset();
    f->sensor.reset();
    f->kinds = 0;
    f->width = f->height = f->stride = f->bpp = 0;
    f->depth_units = 0;
    f->number = 0;
    f->timestamp = 0;
    // The metadata values themselves are left in place. Clearing these bits is what hides them,
    // since the metadata accessors test the bit before they read a value.
    f->has_metadata.reset();
    f->published = false;
    f->kept.store(false, std::memory_order_relaxed);
}

}  // namespace

// Only idle frames are deleted here. A frame in use holds a shared pointer to its pool, so the
// pool cannot be destroyed before that frame is released.
frame_pool::~frame_pool() {
    for (auto* f : free) delete f;
}

// Hands out an idle frame, or a new one when none is idle, with one reference that belongs to the
// caller. Returns null once `limit` frames are out, so callers must be ready for that.
kv2_frame* frame_pool::acquire() {
    kv2_frame* f = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (out >= limit) return nullptr;
        // The place is claimed under the lock, before the frame exists, so that threads allocating
        // at the same time cannot exceed the limit together.
        ++out;
        if (!free.empty()) {
            f = free.back();
            free.pop_back();
        }
    }
    if (!f) {
        f = new kv2_frame;
        count_frame_allocation();
    }
    // Needs the pool itself to be owned by a shared pointer. The link is set on each acquire
    // because release takes it away again.
    f->pool = shared_from_this();
    f->refs.store(1, std::memory_order_relaxed);
    count_frame(+1);
    return f;
}

// Expects a frame already emptied by reset and no longer linked to the pool. An idle frame that
// still held the link would keep its own pool alive forever.
void frame_pool::give_back(kv2_frame* f) {
    std::lock_guard<std::mutex> lock(mutex);
    --out;
    free.push_back(f);
}

// Gives up the place of a kept frame without taking the frame back. With a limit of 16 and 16
// frames out, keeping one lowers `out` to 15 and the next acquire succeeds.
void frame_pool::detach() {
    std::lock_guard<std::mutex> lock(mutex);
    --out;
}

// Takes a frame and its children out of their pools' count so that an application can hold them
// for long without starving the stream.
void keep(kv2_frame* f) {
    // The exchange lets only the first call detach; keeping a frame twice must not lower `out`
    // twice. A frame without a pool is just marked.
    if (!f->kept.exchange(true) && f->pool) f->pool->detach();
    for (auto* c : f->children) keep(c);
}

// Makes a frame that belongs to no pool: no limit applies to it, and release deletes it instead of
// recycling it.
kv2_frame* new_frame() {
    auto* f = new kv2_frame;
    count_frame_allocation();
    f->refs.store(1, std::memory_order_relaxed);
    count_frame(+1);
    return f;
}

// Relaxed order is enough, because the caller must already hold a reference and the frame cannot
// disappear meanwhile.
void add_ref(kv2_frame* f) { f->refs.fetch_add(1, std::memory_order_relaxed); }

// Drops one reference; the last one empties the frame and either recycles or deletes it.
void release(kv2_frame* f) {
    // Acquire-release order makes what other threads wrote before dropping their references
    // visible to the thread that tears the frame down.
    if (f->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    count_frame(-1);
    // The pool link and the kept mark are read before reset, which clears the mark. The local
    // pointer also keeps the pool alive until give_back has returned.
    auto pool = std::move(f->pool);
    bool kept = f->kept.load(std::memory_order_relaxed);
    reset(f);
    // A kept frame has already left the count through detach, so returning it would lower `out` a
    // second time; it is deleted instead. After give_back the frame may be in another thread's
    // hands and must not be touched.
    if (pool && !kept) pool->give_back(f);
    else delete f;
}

// Closes the frame and its children to further attachments; kv2_frame_ext_attach refuses them from
// here on.
void publish(kv2_frame* f) {
    f->published = true;
    for (auto* c : f->children) publish(c);
}

// Moves the references in `parts` into a new unpooled composite, skipping empty ones. With no
// usable part the result is a composite without children or profile.
frame_ref make_composite(std::vector<frame_ref> parts) {
    frame_ref c(new_frame());
    c->kinds = kind::composite;
    for (auto& p : parts) {
        if (!p) continue;
        // Header and profile come from the first part that has a profile; until one is found, each
        // part overwrites the header of the one before.
        if (!c->profile) {
            c->copy_header_from(*p);
            c->profile = p->profile;
        }
        // The reference moves from the part to the composite without a new count; reset drops it
        // later.
        c->children.push_back(p.release_ownership());
    }
    return c;
}

}  // namespace kv2sim

namespace {

using kv2sim::require;

const kv2_frame& frm(const kv2_frame* f) { return require(f, "frame"); }

// `kinds` is a set of bits, so one frame can pass several of these checks. Each helper rejects a
// null frame first, then one without its bit.
const kv2_frame& video(const kv2_frame* f) {
    const auto& fr = frm(f);
    if (!(fr.kinds & kv2sim::kind::video)) kv2sim::throw_invalid_value("frame is not a video frame");
    return fr;
}

const kv2_frame& points(const kv2_frame* f) {
    const auto& fr = frm(f);
    if (!(fr.kinds & kv2sim::kind::points)) kv2sim::throw_invalid_value("frame is not a points frame");
    return fr;
}

const kv2_frame& labeled(const kv2_frame* f) {
    const auto& fr = frm(f);
    if (!(fr.kinds & kv2sim::kind::labeled_points))
        kv2sim::throw_invalid_value("frame is not a labeled points frame");
    return fr;
}

kv2_frame& composite(kv2_frame* f) {
    auto& fr = require(f, "composite");
    if (!(fr.kinds & kv2sim::kind::composite)) kv2sim::throw_invalid_value("frame is not a composite frame");
    return fr;
}

// An extension that is no frame kind maps to 0, which the caller must treat as "not extendable".
unsigned kind_of(kv2_extension e) {
    namespace k = kv2sim::kind;
    switch (e) {
    case KV2_EXTENSION_VIDEO_FRAME: return k::video;
    case KV2_EXTENSION_DEPTH_FRAME: return k::depth;
    case KV2_EXTENSION_DISPARITY_FRAME: return k::disparity;
    case KV2_EXTENSION_MOTION_FRAME: return k::motion;
    case KV2_EXTENSION_POSE_FRAME: return k::pose;
    case KV2_EXTENSION_POINTS: return k::points;
    case KV2_EXTENSION_COMPOSITE_FRAME: return k::composite;
    case KV2_EXTENSION_LABELED_POINTS: return k::labeled_points;
    default: return 0;
    }
}

}  // namespace

extern "C" {

KV2_API void kv2_frame_add_ref(kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { kv2sim::add_ref(&require(frame, "frame")); });
}

// Null is accepted and ignored, and there is no error output to report through.
KV2_API void kv2_release_frame(kv2_frame* frame) {
    KV2_COUNT_CALL();
    if (frame) kv2sim::release(frame);
}

KV2_API void kv2_keep_frame(kv2_frame* frame) {
    KV2_COUNT_CALL();
    if (frame) kv2sim::keep(frame);
}

KV2_API int kv2_is_frame_extendable_to(const kv2_frame* frame, kv2_extension extension_type, kv2_error** error) {
    KV2_ENTRY(frame, extension_type);
    return KV2_GUARD(error, 0, [&] {
        unsigned k = kind_of(extension_type);
        // For an extension without a kind the answer is 0 before the frame is looked at, so a null
        // frame is not reported in that case.
        return k && (frm(frame).kinds & k) ? 1 : 0;
    });
}

KV2_API unsigned long long kv2_get_frame_number(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0ull, [&] { return frm(frame).number; });
}

KV2_API double kv2_get_frame_timestamp(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0.0, [&] { return frm(frame).timestamp; });
}

KV2_API kv2_timestamp_domain kv2_get_frame_timestamp_domain(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, KV2_TIMESTAMP_DOMAIN_COUNT, [&] { return frm(frame).domain; });
}

KV2_API int kv2_supports_frame_metadata(const kv2_frame* frame, kv2_frame_metadata_value metadata,
                                        kv2_error** error) {
    KV2_ENTRY(frame, metadata);
    return KV2_GUARD(error, 0, [&] {
        const auto& f = frm(frame);
        // The range is checked first because testing a bit outside the set would throw instead of
        // answering 0.
        return metadata >= 0 && metadata < KV2_FRAME_METADATA_COUNT && f.has_metadata.test(metadata) ? 1 : 0;
    });
}

KV2_API long long kv2_get_frame_metadata(const kv2_frame* frame, kv2_frame_metadata_value metadata,
                                         kv2_error** error) {
    KV2_ENTRY(frame, metadata);
    return KV2_GUARD(error, 0ll, [&] {
        const auto& f = frm(frame);
        if (metadata < 0 || metadata >= KV2_FRAME_METADATA_COUNT || !f.has_metadata.test(metadata))
            kv2sim::throw_invalid_value(std::string("frame does not carry metadata ") +
                                        kv2_frame_metadata_to_string(metadata));
        return f.metadata[metadata];
    });
}

KV2_API const void* kv2_get_frame_data(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, nullptr, [&]() -> const void* {
        const auto& f = frm(frame);
        // The pointer leads into the frame's own buffer and is good only while the caller holds a
        // reference; after the last release the buffer may be reused for another frame.
        return f.data.empty() ? nullptr : f.data.data();
    });
}

KV2_API int kv2_get_frame_data_size(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(frm(frame).data.size()); });
}

KV2_API const kv2_stream_profile* kv2_get_frame_stream_profile(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_stream_profile* {
        const auto& f = frm(frame);
        if (!f.profile) kv2sim::throw_invalid_value("frame has no stream profile");
        // The profile is lent, not handed over: no reference is added for the caller.
        return f.profile.get();
    });
}

KV2_API int kv2_get_frame_width(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0, [&] { return video(frame).width; });
}

KV2_API int kv2_get_frame_height(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0, [&] { return video(frame).height; });
}

KV2_API int kv2_get_frame_stride_in_bytes(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0, [&] { return video(frame).stride; });
}

KV2_API int kv2_get_frame_bits_per_pixel(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0, [&] { return video(frame).bpp; });
}

KV2_API float kv2_depth_frame_get_units(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0.0f, [&] {
        const auto& f = frm(frame);
        if (!(f.kinds & kv2sim::kind::depth)) kv2sim::throw_invalid_value("frame is not a depth frame");
        return f.depth_units;
    });
}

KV2_API float kv2_depth_frame_get_distance(const kv2_frame* frame, int x, int y, kv2_error** error) {
    KV2_ENTRY(frame, x, y);
    return KV2_GUARD(error, 0.0f, [&] {
        const auto& f = frm(frame);
        if (!(f.kinds & kv2sim::kind::depth)) kv2sim::throw_invalid_value("frame is not a depth frame");
        if (x < 0 || y < 0 || x >= f.width || y >= f.height) kv2sim::throw_invalid_value("pixel out of range");
        uint16_t raw;
        // Rows are `stride` bytes apart and a depth pixel takes 2: with a stride of 1696, pixel
        // (10, 2) starts at 2 * 1696 + 20 = 3412. A raw value of 1500 with units of 0.001 then
        // gives 1.5.
        std::memcpy(&raw, f.data.data() + static_cast<size_t>(y) * f.stride + x * 2, 2);
        return raw * f.depth_units;
    });
}

KV2_API void kv2_pose_frame_get_pose_data(const kv2_frame* frame, kv2_pose* pose, kv2_error** error) {
    KV2_ENTRY(frame, pose);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        const auto& f = frm(frame);
        if (!(f.kinds & kv2sim::kind::pose)) kv2sim::throw_invalid_value("frame is not a pose frame");
        // Checked before the copy, which would otherwise read past the end of a short buffer.
        if (f.data.size() < sizeof(kv2_pose)) kv2sim::throw_backend("pose frame without pose data");
        std::memcpy(&require(pose, "pose"), f.data.data(), sizeof(kv2_pose));
    });
}

KV2_API int kv2_get_frame_points_count(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0, [&] {
        const auto& f = points(frame);
        return f.width * f.height;
    });
}

// A points frame keeps width * height vertices at the start of its buffer, followed by as many
// texture coordinates. The pointer is writable and leads into the frame itself, so changes are
// seen by every holder of the frame.
KV2_API kv2_vertex* kv2_get_frame_vertices(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, nullptr, [&] {
        auto& f = const_cast<kv2_frame&>(points(frame));
        return reinterpret_cast<kv2_vertex*>(f.data.data());
    });
}

KV2_API kv2_texture_coordinate* kv2_get_frame_texture_coordinates(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, nullptr, [&] {
        auto& f = const_cast<kv2_frame&>(points(frame));
        // Skips the vertices: for 640 x 480 the coordinates start 307200 * sizeof(kv2_vertex)
        // bytes in. The size_t cast keeps the product out of int arithmetic.
        return reinterpret_cast<kv2_texture_coordinate*>(f.data.data() +
                                                          sizeof(kv2_vertex) * static_cast<size_t>(f.width) * f.height);
    });
}

KV2_API int kv2_get_frame_labeled_points_count(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0, [&] {
        const auto& f = labeled(frame);
        return f.width * f.height;
    });
}

KV2_API int kv2_get_frame_labeled_points_width(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0, [&] { return labeled(frame).width; });
}

KV2_API int kv2_get_frame_labeled_points_height(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0, [&] { return labeled(frame).height; });
}

KV2_API kv2_vertex* kv2_get_frame_labeled_vertices(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, nullptr, [&] {
        auto& f = const_cast<kv2_frame&>(labeled(frame));
        return reinterpret_cast<kv2_vertex*>(f.data.data());
    });
}

KV2_API const uint8_t* kv2_get_frame_labels(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, nullptr, [&]() -> const uint8_t* {
        const auto& f = labeled(frame);
        // Labels follow the vertices, one byte per point in the same order, so label i belongs to
        // vertex i.
        return f.data.data() + sizeof(kv2_vertex) * static_cast<size_t>(f.width) * f.height;
    });
}

KV2_API int kv2_embedded_frames_count(kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(composite(frame).children.size()); });
}

KV2_API kv2_frame* kv2_extract_frame(kv2_frame* frame, int index, kv2_error** error) {
    KV2_ENTRY(frame, index);
    return KV2_GUARD(error, nullptr, [&] {
        auto& c = composite(frame);
        if (index < 0 || static_cast<size_t>(index) >= c.children.size())
            kv2sim::throw_invalid_value("frame index out of range");
        kv2_frame* f = c.children[index];
        // The caller gets a reference of its own and must release it; the child then outlives the
        // composite if that is released first.
        kv2sim::add_ref(f);
        return f;
    });
}

// Hangs caller data on a frame under a nonzero tag, once per tag and only before publishing. On
// success the deleter, if given, runs when the last reference goes; on a refusal the data stays
// with the caller.
KV2_API void kv2_frame_ext_attach(kv2_frame* frame, uint32_t tag, void* data, kv2_frame_ext_deleter deleter,
                                  kv2_error** error) {
    KV2_ENTRY(frame, tag, data);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& f = require(frame, "frame");
        if (tag == 0) kv2sim::throw_invalid_value("tag must not be 0");
        if (f.published) kv2sim::throw_wrong_sequence("a published frame cannot be changed");
        for (const auto& a : f.attachments)
            if (a.tag == tag) kv2sim::throw_wrong_sequence("data is already attached under this tag");
        f.attachments.push_back({tag, data, deleter});
    });
}

KV2_API void* kv2_frame_ext_get(const kv2_frame* frame, uint32_t tag, kv2_error** error) {
    KV2_ENTRY(frame, tag);
    return KV2_GUARD(error, nullptr, [&]() -> void* {
        for (const auto& a : frm(frame).attachments)
            if (a.tag == tag) return a.data;
        // An unknown tag is no error. Null therefore means either nothing attached or a null
        // pointer attached under this tag.
        return nullptr;
    });
}

}
