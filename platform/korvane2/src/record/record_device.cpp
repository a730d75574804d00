// Record devices: a handle on the live device that owns a bag recorder; the
// file is closed when the last handle of the record device is deleted.
#include <korvane2/kv2_record_playback.h>

#include "api_export.h"
#include "api_guard.h"
#include "bag_recorder.h"
#include "device.h"

namespace {

// Recording is compressed unless the caller asks otherwise.
constexpr bool kDefaultCompression = true;

// Makes a second handle on the same simulated device and attaches a recorder to it; the caller
// owns the handle. Arguments and device state are checked first, so a refused call allocates
// nothing and opens no file.
kv2_device* make_record_device(const kv2_device* device, const char* file, bool compress) {
    auto& d = kv2sim::require(device, "device");
    kv2sim::require(file, "file");
    if (!d.device->connected()) kv2sim::throw_disconnected("device " + d.device->serial() + " is disconnected");
    if (d.device->is_extendable_to(KV2_EXTENSION_PLAYBACK))
        kv2sim::throw_invalid_value("a playback device cannot be recorded");
    // The handle is a raw pointer until it is returned, so a recorder that fails to construct must
    // not leave it behind: the catch block deletes it and passes the error on.
    auto* r = new kv2_device(d.device);
    try {
        r->recorder = std::make_shared<kv2sim::bag_recorder>(d.device, file, compress);
    } catch (...) {
        delete r;
        throw;
    }
    return r;
}

// An ordinary device handle has no recorder and is refused here, even if another handle on the
// same device is recording.
kv2sim::bag_recorder& recorder_of(const kv2_device* device) {
    auto& d = kv2sim::require(device, "device");
    if (!d.recorder) kv2sim::throw_invalid_value("device is not a record device");
    return *d.recorder;
}

}  // namespace

extern "C" {

KV2_API kv2_device* kv2_create_record_device(const kv2_device* device, const char* file, kv2_error** error) {
    KV2_ENTRY(device, file);
    return KV2_GUARD(error, nullptr, [&] { return make_record_device(device, file, kDefaultCompression); });
}

KV2_API kv2_device* kv2_create_record_device_ex(const kv2_device* device, const char* file, int compression_enabled,
                                                kv2_error** error) {
    KV2_ENTRY(device, file, compression_enabled);
    // Any non-zero value turns compression on.
    return KV2_GUARD(error, nullptr, [&] { return make_record_device(device, file, compression_enabled != 0); });
}

KV2_API const char* kv2_record_device_filename(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    // The text belongs to the recorder: callers must not free it, nor use it once the recorder is
    // destroyed.
    return KV2_GUARD(error, nullptr, [&] { return recorder_of(device).filename().c_str(); });
}

KV2_API void kv2_record_device_pause(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { recorder_of(device).pause(); });
}

KV2_API void kv2_record_device_resume(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { recorder_of(device).resume(); });
}

}
