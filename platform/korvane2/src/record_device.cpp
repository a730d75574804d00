// Record devices. The simulated cameras cannot record yet: creating a record
// device fails with a not-implemented error, so callers report it.
#include <korvane2/kv2_record_playback.h>

#include "api_export.h"
#include "api_guard.h"
#include "device.h"

extern "C" {

KV2_API kv2_device* kv2_create_record_device(const kv2_device* device, const char* file, kv2_error** error) {
    KV2_ENTRY(device, file);
    // The return type is spelled out because the body only throws; without a return statement it
    // would be deduced as void.
    return KV2_GUARD(error, nullptr, [&]() -> kv2_device* {
        // Null arguments are reported ahead of the not-implemented error.
        kv2sim::require(device, "device");
        kv2sim::require(file, "file");
        kv2sim::throw_not_implemented("recording is not supported by the simulated camera");
    });
}

// The compression choice has no effect on the outcome: the call fails the same way for either
// value.
KV2_API kv2_device* kv2_create_record_device_ex(const kv2_device* device, const char* file, int compression_enabled,
                                                kv2_error** error) {
    KV2_ENTRY(device, file, compression_enabled);
    return KV2_GUARD(error, nullptr, [&]() -> kv2_device* {
        kv2sim::require(device, "device");
        kv2sim::require(file, "file");
        kv2sim::throw_not_implemented("recording is not supported by the simulated camera");
    });
}

KV2_API const char* kv2_record_device_filename(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    // No call in this file creates a record device, so a non-null handle is always answered with
    // an invalid-value error.
    return KV2_GUARD(error, nullptr, [&]() -> const char* {
        kv2sim::require(device, "device");
        kv2sim::throw_invalid_value("device is not a record device");
    });
}

}
