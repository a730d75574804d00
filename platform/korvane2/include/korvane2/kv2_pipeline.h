/* korvane2: configurations and pipelines.
 *
 * A pipeline picks a device and profiles that meet a configuration, opens and
 * starts the sensors and groups their frames into time-matched framesets. */
#ifndef KORVANE2_KV2_PIPELINE_H
#define KORVANE2_KV2_PIPELINE_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

KV2_API kv2_config* kv2_create_config(kv2_error** error);
KV2_API void kv2_delete_config(kv2_config* config);
/* Asks for a stream. -1 for the index and 0 for width, height, format or
 * frame rate leave the choice to the pipeline. Enabling a stream type and
 * index again replaces the earlier request. */
KV2_API void kv2_config_enable_stream(kv2_config* config, kv2_stream stream, int index, int width, int height, kv2_format format, int framerate, kv2_error** error);
KV2_API void kv2_config_enable_all_stream(kv2_config* config, kv2_error** error);
KV2_API void kv2_config_disable_stream(kv2_config* config, kv2_stream stream, kv2_error** error);
KV2_API void kv2_config_disable_indexed_stream(kv2_config* config, kv2_stream stream, int index, kv2_error** error);
KV2_API void kv2_config_disable_all_streams(kv2_config* config, kv2_error** error);
/* Restricts the configuration to the device with this serial number. */
KV2_API void kv2_config_enable_device(kv2_config* config, const char* serial, kv2_error** error);
/* kv2_syncer_mode. */
KV2_API void kv2_config_set_syncer_mode(kv2_config* config, int mode, kv2_error** error);
/* 1 when a connected device meets the configuration, without starting anything. */
KV2_API int kv2_config_can_resolve(kv2_config* config, kv2_pipeline* pipeline, kv2_error** error);

KV2_API kv2_pipeline* kv2_create_pipeline(kv2_context* context, kv2_error** error);
KV2_API void kv2_delete_pipeline(kv2_pipeline* pipeline);
/* Starts with every stream's default profile of the first device. */
KV2_API kv2_pipeline_profile* kv2_pipeline_start(kv2_pipeline* pipeline, kv2_error** error);
/* Starts as `config` asks; a configuration that no device meets is a
 * wrong-call-sequence error; so is starting a started pipeline. */
KV2_API kv2_pipeline_profile* kv2_pipeline_start_with_config(kv2_pipeline* pipeline, kv2_config* config, kv2_error** error);
/* Stopping a pipeline that is not started is a wrong-call-sequence error. */
KV2_API void kv2_pipeline_stop(kv2_pipeline* pipeline, kv2_error** error);
/* The next frameset, without waiting: 1 and a reference in *output, or 0. */
KV2_API int kv2_pipeline_poll_for_frames(kv2_pipeline* pipeline, kv2_frame** output_frame, kv2_error** error);
/* Waits up to `timeout_ms`: 1 and a reference in *output, or 0. */
KV2_API int kv2_pipeline_try_wait_for_frames(kv2_pipeline* pipeline, kv2_frame** output_frame, unsigned int timeout_ms, kv2_error** error);
/* Waits up to `timeout_ms`; when nothing came, a wrong-call-sequence error. */
KV2_API kv2_frame* kv2_pipeline_wait_for_frames(kv2_pipeline* pipeline, unsigned int timeout_ms, kv2_error** error);
/* The profile of the running pipeline; not started is a wrong-call-sequence error. */
KV2_API kv2_pipeline_profile* kv2_pipeline_get_active_profile(kv2_pipeline* pipeline, kv2_error** error);

KV2_API kv2_device* kv2_pipeline_profile_get_device(kv2_pipeline_profile* profile, kv2_error** error);
KV2_API kv2_stream_profile_list* kv2_pipeline_profile_get_streams(kv2_pipeline_profile* profile, kv2_error** error);
KV2_API void kv2_delete_pipeline_profile(kv2_pipeline_profile* profile);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_PIPELINE_H */
