/* korvane2: recording a device's streams to a file and playing it back.
 *
 * A record device (KV2_EXTENSION_RECORD) wraps a live device: whatever its
 * sensors stream is also written to the file; deleting it closes the file. A
 * playback device (KV2_EXTENSION_PLAYBACK) is made by a context from such a
 * file and streams its frames again. Times are nanoseconds from the start. */
#ifndef KORVANE2_KV2_RECORD_PLAYBACK_H
#define KORVANE2_KV2_RECORD_PLAYBACK_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

KV2_API kv2_device* kv2_create_record_device(const kv2_device* device, const char* file, kv2_error** error);
/* `compression_enabled` 1 compresses the frames' data, 0 stores it as it is. */
KV2_API kv2_device* kv2_create_record_device_ex(const kv2_device* device, const char* file, int compression_enabled, kv2_error** error);
KV2_API const char* kv2_record_device_filename(const kv2_device* device, kv2_error** error);
KV2_API void kv2_record_device_pause(const kv2_device* device, kv2_error** error);
KV2_API void kv2_record_device_resume(const kv2_device* device, kv2_error** error);

/* Opens a recorded file as a device of the context. */
KV2_API kv2_device* kv2_context_add_device(kv2_context* context, const char* file, kv2_error** error);
KV2_API void kv2_context_remove_device(kv2_context* context, const char* file, kv2_error** error);

KV2_API const char* kv2_playback_device_get_file_path(const kv2_device* device, kv2_error** error);
KV2_API unsigned long long kv2_playback_get_duration(const kv2_device* device, kv2_error** error);
KV2_API unsigned long long kv2_playback_get_position(const kv2_device* device, kv2_error** error);
KV2_API void kv2_playback_seek(const kv2_device* device, long long time_ns, kv2_error** error);
KV2_API void kv2_playback_device_pause(const kv2_device* device, kv2_error** error);
KV2_API void kv2_playback_device_resume(const kv2_device* device, kv2_error** error);
KV2_API void kv2_playback_device_stop(const kv2_device* device, kv2_error** error);
/* 1.0 is the recorded speed. */
KV2_API void kv2_playback_device_set_playback_speed(const kv2_device* device, float speed, kv2_error** error);
/* Real time (1, the default): frames come at their recorded pace; 0: as fast as consumed. */
KV2_API void kv2_playback_device_set_real_time(const kv2_device* device, int real_time, kv2_error** error);
KV2_API kv2_playback_status kv2_playback_device_get_current_status(const kv2_device* device, kv2_error** error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_RECORD_PLAYBACK_H */
