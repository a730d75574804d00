// Stream profiles, their geometry and the deprojection helpers.
#include "stream_profile.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include "api_export.h"
#include "api_guard.h"
#include "projection.h"

namespace kv2sim {

// Ids start at 1, which keeps them apart from the 0 of a profile that was given none. The atomic
// increment keeps two threads from drawing the same id.
int next_unique_id() {
    static std::atomic<int> next{1};
    return next.fetch_add(1);
}

// Some packed formats do not fill whole bytes per pixel, so multiply by the width before dividing
// by 8: 640 pixels of RAW10 take 640 * 10 / 8 = 800 bytes.
int bits_per_pixel(kv2_format f) {
    switch (f) {
    case KV2_FORMAT_Z16: case KV2_FORMAT_DISPARITY16: case KV2_FORMAT_Y16: case KV2_FORMAT_RAW16:
    case KV2_FORMAT_YUYV: case KV2_FORMAT_UYVY: case KV2_FORMAT_Z16H: case KV2_FORMAT_Y8I:
        return 16;
    case KV2_FORMAT_RGB8: case KV2_FORMAT_BGR8: return 24;
    case KV2_FORMAT_RGBA8: case KV2_FORMAT_BGRA8: case KV2_FORMAT_DISPARITY32: case KV2_FORMAT_DISTANCE:
    case KV2_FORMAT_Y16I: return 32;
    case KV2_FORMAT_Y8: case KV2_FORMAT_RAW8: return 8;
    case KV2_FORMAT_XYZ32F: return 96;
    case KV2_FORMAT_Y411: case KV2_FORMAT_M420: return 12;
    case KV2_FORMAT_RAW10: return 10;
    case KV2_FORMAT_Y12I: return 24;
    default: return 0;
    }
}

// One factor, taken from the heights, scales both axes, so pixels keep their aspect ratio;
// `in.height` must not be 0. From 1280x720 to 640x480 the factor is 2/3: fx 900 becomes 600, the
// 1280 columns become 853.33, and 106.67 of them are cropped on each side. A ppx of 639.5 thus
// becomes 426.67 - 0.5 - 106.67 = 319.5, again the centre. The distortion model and coefficients
// are copied unchanged.
kv2_intrinsics rescale(const kv2_intrinsics& in, int width, int height) {
    kv2_intrinsics out = in;
    const double s = static_cast<double>(height) / in.height;
    out.width = width;
    out.height = height;
    out.fx = static_cast<float>(in.fx * s);
    out.fy = static_cast<float>(in.fy * s);
    // Pixel centres scale about the image corner; the wider or narrower
    // columns are cropped or padded evenly on both sides.
    out.ppx = static_cast<float>((in.ppx + 0.5) * s - 0.5 + (width - in.width * s) / 2.0);
    out.ppy = static_cast<float>((in.ppy + 0.5) * s - 0.5);
    return out;
}

}  // namespace kv2sim

// The copy keeps the device, sensor, viewpoint, rate and intrinsics of its source, so extrinsics
// can still be looked up through it. Setting `clone` is what lets kv2_set_stream_profile_data
// change it. The enable_shared_from_this base does not copy its owner, so make_shared gives the
// new profile its own.
std::shared_ptr<kv2_stream_profile> kv2_stream_profile::derive(kv2_stream s, int i, kv2_format f) const {
    auto p = std::make_shared<kv2_stream_profile>(*this);
    p->stream = s;
    p->index = i;
    p->format = f;
    p->unique_id = kv2sim::next_unique_id();
    p->is_default = false;
    p->name.clear();
    p->clone = true;
    return p;
}

namespace {

// Profiles made by callers, kept alive until they delete them.
struct clone_registry {
    std::mutex mutex;
    // Keyed by the bare pointer the caller holds; the mapped shared pointer is the reference that
    // stands for the caller.
    std::map<const kv2_stream_profile*, std::shared_ptr<kv2_stream_profile>> owned;
};
// Allocated once and never destroyed, so a profile deleted while the program exits still finds a
// live map and mutex.
clone_registry& clones() {
    static clone_registry* r = new clone_registry;
    return *r;
}

// Registers the profile and returns the pointer that stays valid until kv2_delete_stream_profile.
// The +1 here is balanced by the -1 there, so each clone has to pass through this function exactly
// once.
kv2_stream_profile* keep_clone(std::shared_ptr<kv2_stream_profile> p) {
    auto& r = clones();
    std::lock_guard<std::mutex> lock(r.mutex);
    kv2sim::count_handle(KV2_TEST_HANDLE_PROFILE, +1);
    r.owned[p.get()] = p;
    return p.get();
}

const kv2_stream_profile& prof(const kv2_stream_profile* p) { return kv2sim::require(p, "profile"); }

// Gate for the calls that read a size or video intrinsics; a motion profile is refused here
// instead of yielding fields that have no meaning for it.
const kv2_stream_profile& video(const kv2_stream_profile* p) {
    const auto& pr = prof(p);
    if (!pr.is_video) kv2sim::throw_invalid_value("stream profile is not a video stream profile");
    return pr;
}

}  // namespace

extern "C" {

KV2_API int kv2_get_stream_profiles_count(const kv2_stream_profile_list* list, kv2_error** error) {
    KV2_ENTRY(list);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(kv2sim::require(list, "list").profiles.size()); });
}

KV2_API const kv2_stream_profile* kv2_get_stream_profile(const kv2_stream_profile_list* list, int index,
                                                         kv2_error** error) {
    KV2_ENTRY(list, index);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_stream_profile* {
        const auto& l = kv2sim::require(list, "list");
        if (index < 0 || static_cast<size_t>(index) >= l.profiles.size())
            kv2sim::throw_invalid_value("index out of range");
        // Borrowed from the list: the pointer lasts as long as the list or another shared owner
        // holds the profile, so a caller who deletes the list must not count on it.
        return l.profiles[index].get();
    });
}

KV2_API void kv2_delete_stream_profiles_list(kv2_stream_profile_list* list) {
    KV2_COUNT_CALL();
    delete list;
}

KV2_API void kv2_get_stream_profile_data(const kv2_stream_profile* profile, kv2_stream* stream, kv2_format* format,
                                         int* index, int* unique_id, int* framerate, kv2_error** error) {
    KV2_ENTRY(profile);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        const auto& p = prof(profile);
        kv2sim::require(stream, "stream") = p.stream;
        kv2sim::require(format, "format") = p.format;
        kv2sim::require(index, "index") = p.index;
        kv2sim::require(unique_id, "unique_id") = p.unique_id;
        kv2sim::require(framerate, "framerate") = p.fps;
    });
}

KV2_API void kv2_set_stream_profile_data(kv2_stream_profile* profile, kv2_stream stream, int index,
                                         kv2_format format, kv2_error** error) {
    KV2_ENTRY(profile, stream, index, format);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& p = kv2sim::require(profile, "profile");
        // Device profiles can be shared by lists and frames, so a change would show up in all of
        // them. A clone is changed in place and keeps its unique id.
        if (!p.clone) kv2sim::throw_invalid_value("profiles of devices cannot be changed");
        p.stream = stream;
        p.index = index;
        p.format = format;
    });
}

KV2_API const char* kv2_get_stream_profile_name(const kv2_stream_profile* profile, kv2_error** error) {
    KV2_ENTRY(profile);
    // The characters belong to the profile and go away with it. Cloned profiles have no name,
    // since derive() clears it.
    return KV2_GUARD(error, nullptr, [&] { return prof(profile).name.c_str(); });
}

KV2_API int kv2_is_stream_profile_default(const kv2_stream_profile* profile, kv2_error** error) {
    KV2_ENTRY(profile);
    return KV2_GUARD(error, 0, [&] { return prof(profile).is_default ? 1 : 0; });
}

// A type other than the two tested answers 0 and is not an error.
KV2_API int kv2_stream_profile_is(const kv2_stream_profile* profile, kv2_extension type, kv2_error** error) {
    KV2_ENTRY(profile, type);
    return KV2_GUARD(error, 0, [&] {
        const auto& p = prof(profile);
        if (type == KV2_EXTENSION_VIDEO_PROFILE) return p.is_video ? 1 : 0;
        if (type == KV2_EXTENSION_MOTION_PROFILE) return p.is_motion ? 1 : 0;
        return 0;
    });
}

KV2_API void kv2_get_video_stream_resolution(const kv2_stream_profile* profile, int* width, int* height,
                                             kv2_error** error) {
    KV2_ENTRY(profile);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        const auto& p = video(profile);
        kv2sim::require(width, "width") = p.width;
        kv2sim::require(height, "height") = p.height;
    });
}

KV2_API void kv2_get_video_stream_intrinsics(const kv2_stream_profile* profile, kv2_intrinsics* intrinsics,
                                             kv2_error** error) {
    KV2_ENTRY(profile);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        const auto& p = video(profile);
        kv2sim::require(intrinsics, "intrinsics") = p.intrinsics;
    });
}

KV2_API void kv2_get_motion_intrinsics(const kv2_stream_profile* profile, kv2_motion_device_intrinsic* intrinsics,
                                       kv2_error** error) {
    KV2_ENTRY(profile);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        const auto& p = prof(profile);
        if (!p.is_motion) kv2sim::throw_invalid_value("stream profile is not a motion stream profile");
        kv2sim::require(intrinsics, "intrinsics") = p.motion_intrinsics;
    });
}

KV2_API void kv2_get_extrinsics(const kv2_stream_profile* from, const kv2_stream_profile* to,
                                kv2_extrinsics* extrinsics, kv2_error** error) {
    KV2_ENTRY(from, to);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        const auto& a = kv2sim::require(from, "from");
        const auto& b = kv2sim::require(to, "to");
        kv2sim::require(extrinsics, "extrin");
        auto da = a.device.lock();
        auto db = b.device.lock();
        // Both profiles must come from the same living device and have a viewpoint. Testing `da`
        // and then comparing it with `db` also covers an expired `db`. The locked pointers keep
        // the geometry alive through the lookup below. Clones pass too, because they inherit
        // device and viewpoint.
        if (!da || da != db || a.view == kv2sim::viewpoint::none || b.view == kv2sim::viewpoint::none)
            kv2sim::throw_invalid_value("requested extrinsics are not available");
        *extrinsics = da->reported_extrinsics(a.view, b.view);
    });
}

KV2_API kv2_stream_profile* kv2_clone_stream_profile(const kv2_stream_profile* profile, kv2_stream stream, int index,
                                                     kv2_format format, kv2_error** error) {
    KV2_ENTRY(profile, stream, index, format);
    return KV2_GUARD(error, nullptr, [&] { return keep_clone(prof(profile).derive(stream, index, format)); });
}

KV2_API kv2_stream_profile* kv2_clone_video_stream_profile(const kv2_stream_profile* profile, kv2_stream stream,
                                                           int index, kv2_format format, int width, int height,
                                                           const kv2_intrinsics* intrinsics, kv2_error** error) {
    KV2_ENTRY(profile, stream, index, format, width, height);
    return KV2_GUARD(error, nullptr, [&] {
        const auto& p = prof(profile);
        if (width <= 0 || height <= 0) kv2sim::throw_invalid_value("invalid resolution");
        auto c = p.derive(stream, index, format);
        // Both flags are set because the source may be a motion profile; the clone then answers as
        // video only, and kv2_get_motion_intrinsics refuses it.
        c->is_video = true;
        c->is_motion = false;
        // Intrinsics given by the caller win. Otherwise a video source of another size is
        // rescaled, and one of the same size, or a source that is not video, keeps what derive()
        // copied.
        if (intrinsics) c->intrinsics = *intrinsics;
        else if (p.is_video && (p.width != width || p.height != height))
            c->intrinsics = kv2sim::rescale(p.intrinsics, width, height);
        c->width = width;
        c->height = height;
        // Overwritten in every case, so the intrinsics agree with the profile's size even if the
        // caller's structure named another one.
        c->intrinsics.width = width;
        c->intrinsics.height = height;
        return keep_clone(c);
    });
}

KV2_API void kv2_delete_stream_profile(kv2_stream_profile* profile) {
    KV2_COUNT_CALL();
    if (!profile) return;
    auto& r = clones();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A pointer that is not registered, such as a device profile, erases nothing and leaves the
    // count alone. For a clone this drops the registry's reference; the object lives on if someone
    // else still shares it.
    if (r.owned.erase(profile)) kv2sim::count_handle(KV2_TEST_HANDLE_PROFILE, -1);
}

// This helper and the two below take no error argument and use their pointers directly, so the
// caller must pass valid ones. The point comes out in the unit of `depth`.
KV2_API void kv2_deproject_pixel_to_point(float point[3], const kv2_intrinsics* intrin, const float pixel[2],
                                          float depth) {
    kv2sim::deproject_pixel(point, *intrin, pixel[0], pixel[1], depth);
}

KV2_API void kv2_project_point_to_pixel(float pixel[2], const kv2_intrinsics* intrin, const float point[3]) {
    // The model is tested once here and selects the template instance.
    if (kv2sim::projection_distorted(intrin->model))
        kv2sim::project_point<true>(pixel[0], pixel[1], *intrin, point[0], point[1], point[2]);
    else
        kv2sim::project_point<false>(pixel[0], pixel[1], *intrin, point[0], point[1], point[2]);
}

// The rotation is stored by columns: r[0] to r[2] are the first column. With {0,1,0, -1,0,0,
// 0,0,1} and no translation, (1,0,0) becomes (0,1,0). The two arrays must not overlap, because
// to_point[0] is written before from_point[0] is read for the next rows.
KV2_API void kv2_transform_point_to_point(float to_point[3], const kv2_extrinsics* e, const float from_point[3]) {
    const float* r = e->rotation;
    const float* p = from_point;
    to_point[0] = r[0] * p[0] + r[3] * p[1] + r[6] * p[2] + e->translation[0];
    to_point[1] = r[1] * p[0] + r[4] * p[1] + r[7] * p[2] + e->translation[1];
    to_point[2] = r[2] * p[0] + r[5] * p[1] + r[8] * p[2] + e->translation[2];
}

}
