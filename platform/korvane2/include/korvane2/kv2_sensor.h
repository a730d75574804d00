/* korvane2: sensors, options, stream profiles and the camera geometry. */
#ifndef KORVANE2_KV2_SENSOR_H
#define KORVANE2_KV2_SENSOR_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- sensors ------------------------------------------------------------------- */
KV2_API int kv2_supports_sensor_info(const kv2_sensor* sensor, kv2_camera_info info, kv2_error** error);
KV2_API const char* kv2_get_sensor_info(const kv2_sensor* sensor, kv2_camera_info info, kv2_error** error);
/* KV2_EXTENSION_DEPTH_SENSOR, _DEPTH_STEREO_SENSOR, _COLOR_SENSOR, _MOTION_SENSOR, _ROI, ... */
KV2_API int kv2_is_sensor_extendable_to(const kv2_sensor* sensor, kv2_extension extension, kv2_error** error);
/* Metres per Z16 step of a depth sensor (its option 28). */
KV2_API float kv2_get_depth_scale(kv2_sensor* sensor, kv2_error** error);
/* Stereo baseline of a depth-stereo sensor in millimetres (its option 40). */
KV2_API float kv2_get_stereo_baseline(kv2_sensor* sensor, kv2_error** error);
/* Largest distance in metres at which the depth of the last frame is
 * trustworthy (depth sensors of KV2_EXTENSION_MAX_USABLE_RANGE_SENSOR). */
KV2_API float kv2_get_max_usable_depth_range(const kv2_sensor* sensor, kv2_error** error);

/* Every profile the sensor can stream. */
KV2_API kv2_stream_profile_list* kv2_get_stream_profiles(kv2_sensor* sensor, kv2_error** error);
/* The profiles the sensor is open with (empty when closed). */
KV2_API kv2_stream_profile_list* kv2_get_active_streams(kv2_sensor* sensor, kv2_error** error);

/* Opens the sensor with one or `count` profiles of its own (at most one per
 * stream). A sensor already open is a wrong-call-sequence error. */
KV2_API void kv2_open(kv2_sensor* sensor, const kv2_stream_profile* profile, kv2_error** error);
KV2_API void kv2_open_multiple(kv2_sensor* sensor, const kv2_stream_profile** profiles, int count, kv2_error** error);
/* Closes the sensor; closing a sensor that is streaming is a
 * wrong-call-sequence error, closing a closed sensor one as well. */
KV2_API void kv2_close(const kv2_sensor* sensor, kv2_error** error);
/* Starts streaming an open sensor: from now on `callback` receives every
 * frame on the sensor's thread, until kv2_stop. */
KV2_API void kv2_start_cpp(const kv2_sensor* sensor, kv2_frame_callback* callback, kv2_error** error);
/* Starts streaming into a frame queue. */
KV2_API void kv2_start_queue(const kv2_sensor* sensor, kv2_frame_queue* queue, kv2_error** error);
/* Stops streaming; when it returns the callback is no longer called and has
 * been released. Stopping a sensor that is not streaming is a
 * wrong-call-sequence error. */
KV2_API void kv2_stop(const kv2_sensor* sensor, kv2_error** error);

/* Region of interest of auto exposure (sensors of KV2_EXTENSION_ROI), in pixels. */
KV2_API void kv2_set_region_of_interest(const kv2_sensor* sensor, int min_x, int min_y, int max_x, int max_y, kv2_error** error);
KV2_API void kv2_get_region_of_interest(const kv2_sensor* sensor, int* min_x, int* min_y, int* max_x, int* max_y, kv2_error** error);

/* Post-processing blocks that suit the sensor's frames, in the order in which
 * they should run; each call makes new blocks. A depth sensor recommends
 * decimation, HDR merge, sequence id filter, threshold, depth to disparity,
 * spatial, temporal, hole filling, disparity to depth and rotation; a colour
 * sensor a YUYV decoder to RGB8, decimation and rotation.
 * HDR: while option 76 of the depth sensor is on, its frames alternate
 * between the two steps of a sequence (metadata 33 to 35); options 3 and 4
 * show and set the exposure and gain of the step that option 79 selects. */
KV2_API kv2_processing_block_list* kv2_get_recommended_processing_blocks(kv2_sensor* sensor, kv2_error** error);
KV2_API int kv2_get_recommended_processing_blocks_count(const kv2_processing_block_list* list, kv2_error** error);
KV2_API kv2_processing_block* kv2_get_processing_block(const kv2_processing_block_list* list, int index, kv2_error** error);
KV2_API void kv2_delete_recommended_processing_blocks(kv2_processing_block_list* list);

/* Filters that run inside the camera; every query reaches the same filters.
 * The depth sensor of an Ethernet member (product line Ulvor) has two, both
 * off at first (option 105): a decimation (type 0; option 36, fixed at 2),
 * which acts on 640 x 360 streams, captured at 1280 x 720 and shrunk by the
 * median of each 2 x 2 block, and a temporal filter (type 1; options 37, 38
 * and 39 as those of kv2_create_temporal_filter_block). Other sensors have none. */
KV2_API kv2_embedded_filter_list* kv2_query_embedded_filters(const kv2_sensor* sensor, kv2_error** error);
KV2_API int kv2_get_embedded_filters_count(const kv2_embedded_filter_list* list, kv2_error** error);
KV2_API kv2_embedded_filter* kv2_create_embedded_filter(const kv2_embedded_filter_list* list, int index, kv2_error** error);
KV2_API void kv2_delete_embedded_filter(kv2_embedded_filter* filter);
KV2_API void kv2_delete_embedded_filter_list(kv2_embedded_filter_list* list);
KV2_API kv2_embedded_filter_type kv2_get_embedded_filter_type(const kv2_embedded_filter* filter, kv2_error** error);

/* ---- options (of sensors, processing blocks and embedded filters) -------------- */
KV2_API int kv2_supports_option(const kv2_options* options, kv2_option option, kv2_error** error);
KV2_API float kv2_get_option(const kv2_options* options, kv2_option option, kv2_error** error);
/* A value outside the option's range, or a write to a read-only option, is an
 * invalid-value error. */
KV2_API void kv2_set_option(const kv2_options* options, kv2_option option, float value, kv2_error** error);
KV2_API void kv2_get_option_range(const kv2_options* options, kv2_option option, float* min, float* max, float* step, float* def, kv2_error** error);
KV2_API int kv2_is_option_read_only(const kv2_options* options, kv2_option option, kv2_error** error);
KV2_API const char* kv2_get_option_name(const kv2_options* options, kv2_option option, kv2_error** error);
KV2_API const char* kv2_get_option_description(const kv2_options* options, kv2_option option, kv2_error** error);
/* Text for one value of an enumerated option, or null when the value has none. */
KV2_API const char* kv2_get_option_value_description(const kv2_options* options, kv2_option option, float value, kv2_error** error);
KV2_API const kv2_option_value* kv2_get_option_value(const kv2_options* options, kv2_option option, kv2_error** error);
KV2_API void kv2_delete_option_value(const kv2_option_value* value);

/* The supported options, in ascending id order. */
KV2_API kv2_options_list* kv2_get_options_list(const kv2_options* options, kv2_error** error);
KV2_API int kv2_get_options_list_size(const kv2_options_list* list, kv2_error** error);
KV2_API kv2_option kv2_get_option_from_list(const kv2_options_list* list, int index, kv2_error** error);
KV2_API const kv2_option_value* kv2_get_option_value_from_list(const kv2_options_list* list, int index, kv2_error** error);
KV2_API void kv2_delete_options_list(kv2_options_list* list);

/* Installs `callback` (replacing an earlier one); it is called, on the
 * library's notification thread, with the options whose value changed. */
KV2_API void kv2_set_options_changed_callback_cpp(kv2_options* options, kv2_options_changed_callback* callback, kv2_error** error);

/* ---- stream profiles ------------------------------------------------------------- */
/* Profiles taken from lists, frames and pipeline profiles belong to their
 * sensor and stay valid as long as the library runs. */
KV2_API int kv2_get_stream_profiles_count(const kv2_stream_profile_list* list, kv2_error** error);
KV2_API const kv2_stream_profile* kv2_get_stream_profile(const kv2_stream_profile_list* list, int index, kv2_error** error);
KV2_API void kv2_delete_stream_profiles_list(kv2_stream_profile_list* list);

KV2_API void kv2_get_stream_profile_data(const kv2_stream_profile* profile, kv2_stream* stream, kv2_format* format, int* index, int* unique_id, int* framerate, kv2_error** error);
/* Overrides the stream type, index and format of a profile made by
 * kv2_clone_stream_profile (profiles of devices are fixed). */
KV2_API void kv2_set_stream_profile_data(kv2_stream_profile* profile, kv2_stream stream, int index, kv2_format format, kv2_error** error);
/* The profile's name, such as "Infrared 1"; may be empty. */
KV2_API const char* kv2_get_stream_profile_name(const kv2_stream_profile* profile, kv2_error** error);
KV2_API int kv2_is_stream_profile_default(const kv2_stream_profile* profile, kv2_error** error);
/* KV2_EXTENSION_VIDEO_PROFILE or KV2_EXTENSION_MOTION_PROFILE. */
KV2_API int kv2_stream_profile_is(const kv2_stream_profile* profile, kv2_extension type, kv2_error** error);
KV2_API void kv2_get_video_stream_resolution(const kv2_stream_profile* profile, int* width, int* height, kv2_error** error);
KV2_API void kv2_get_video_stream_intrinsics(const kv2_stream_profile* profile, kv2_intrinsics* intrinsics, kv2_error** error);
KV2_API void kv2_get_motion_intrinsics(const kv2_stream_profile* profile, kv2_motion_device_intrinsic* intrinsics, kv2_error** error);
/* The transform from the frame of `from` to that of `to` (both of one device). */
KV2_API void kv2_get_extrinsics(const kv2_stream_profile* from, const kv2_stream_profile* to, kv2_extrinsics* extrinsics, kv2_error** error);

/* A new profile owned by the caller (kv2_delete_stream_profile), for frames
 * that a processing block makes: a copy of `profile` with the stream type,
 * index and format given. The video form also sets resolution and intrinsics
 * (null intrinsics: those of `profile`, scaled to the new resolution). */
KV2_API kv2_stream_profile* kv2_clone_stream_profile(const kv2_stream_profile* profile, kv2_stream stream, int index, kv2_format format, kv2_error** error);
KV2_API kv2_stream_profile* kv2_clone_video_stream_profile(const kv2_stream_profile* profile, kv2_stream stream, int index, kv2_format format, int width, int height, const kv2_intrinsics* intrinsics, kv2_error** error);
KV2_API void kv2_delete_stream_profile(kv2_stream_profile* profile);

/* ---- geometry --------------------------------------------------------------------- */
/* The 3D point (metres, camera frame) seen at `pixel` at depth `depth` (metres). */
KV2_API void kv2_deproject_pixel_to_point(float point[3], const kv2_intrinsics* intrinsics, const float pixel[2], float depth);
/* The pixel at which the camera sees `point`. */
KV2_API void kv2_project_point_to_pixel(float pixel[2], const kv2_intrinsics* intrinsics, const float point[3]);
KV2_API void kv2_transform_point_to_point(float to_point[3], const kv2_extrinsics* extrinsics, const float from_point[3]);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_SENSOR_H */
