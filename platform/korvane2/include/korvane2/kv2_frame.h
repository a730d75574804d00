/* korvane2: frames and their views.
 *
 * A frame is reference counted: whoever receives a `kv2_frame*` from the
 * library (a callback, a queue, a pipeline, kv2_extract_frame) owns one
 * reference and gives it back with kv2_release_frame. The frame's data,
 * profile and metadata are immutable once the frame is published. */
#ifndef KORVANE2_KV2_FRAME_H
#define KORVANE2_KV2_FRAME_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

KV2_API void kv2_frame_add_ref(kv2_frame* frame, kv2_error** error);
KV2_API void kv2_release_frame(kv2_frame* frame);
/* Detaches the frame from the sensor's pool so that a consumer may hold it for
 * long without starving the sensor. */
KV2_API void kv2_keep_frame(kv2_frame* frame);

/* KV2_EXTENSION_VIDEO_FRAME, _DEPTH_FRAME, _MOTION_FRAME, _POSE_FRAME,
 * _COMPOSITE_FRAME, _POINTS, _LABELED_POINTS, _DISPARITY_FRAME. */
KV2_API int kv2_is_frame_extendable_to(const kv2_frame* frame, kv2_extension extension_type, kv2_error** error);

KV2_API unsigned long long kv2_get_frame_number(const kv2_frame* frame, kv2_error** error);
/* Milliseconds, in the frame's timestamp domain. */
KV2_API double kv2_get_frame_timestamp(const kv2_frame* frame, kv2_error** error);
KV2_API kv2_timestamp_domain kv2_get_frame_timestamp_domain(const kv2_frame* frame, kv2_error** error);
KV2_API int kv2_supports_frame_metadata(const kv2_frame* frame, kv2_frame_metadata_value metadata, kv2_error** error);
/* A value the frame does not carry is an invalid-value error. */
KV2_API long long kv2_get_frame_metadata(const kv2_frame* frame, kv2_frame_metadata_value metadata, kv2_error** error);

KV2_API const void* kv2_get_frame_data(const kv2_frame* frame, kv2_error** error);
KV2_API int kv2_get_frame_data_size(const kv2_frame* frame, kv2_error** error);
KV2_API const kv2_stream_profile* kv2_get_frame_stream_profile(const kv2_frame* frame, kv2_error** error);
/* The sensor that produced the frame (a new handle: kv2_delete_sensor). */
KV2_API kv2_sensor* kv2_get_frame_sensor(const kv2_frame* frame, kv2_error** error);

/* Video frames. */
KV2_API int kv2_get_frame_width(const kv2_frame* frame, kv2_error** error);
KV2_API int kv2_get_frame_height(const kv2_frame* frame, kv2_error** error);
KV2_API int kv2_get_frame_stride_in_bytes(const kv2_frame* frame, kv2_error** error);
KV2_API int kv2_get_frame_bits_per_pixel(const kv2_frame* frame, kv2_error** error);
/* Depth frames: the distance in metres at a pixel. */
KV2_API float kv2_depth_frame_get_units(const kv2_frame* frame, kv2_error** error);
KV2_API float kv2_depth_frame_get_distance(const kv2_frame* frame, int x, int y, kv2_error** error);

/* Pose frames. */
KV2_API void kv2_pose_frame_get_pose_data(const kv2_frame* frame, kv2_pose* pose, kv2_error** error);

/* Points frames: one vertex and one texture coordinate per depth pixel, in
 * row order. A vertex of (0, 0, 0) stands for a pixel without depth. */
KV2_API int kv2_get_frame_points_count(const kv2_frame* frame, kv2_error** error);
KV2_API kv2_vertex* kv2_get_frame_vertices(const kv2_frame* frame, kv2_error** error);
KV2_API kv2_texture_coordinate* kv2_get_frame_texture_coordinates(const kv2_frame* frame, kv2_error** error);

/* Labelled points frames: width x height vertices with one label byte each. */
KV2_API int kv2_get_frame_labeled_points_count(const kv2_frame* frame, kv2_error** error);
KV2_API int kv2_get_frame_labeled_points_width(const kv2_frame* frame, kv2_error** error);
KV2_API int kv2_get_frame_labeled_points_height(const kv2_frame* frame, kv2_error** error);
KV2_API kv2_vertex* kv2_get_frame_labeled_vertices(const kv2_frame* frame, kv2_error** error);
KV2_API const uint8_t* kv2_get_frame_labels(const kv2_frame* frame, kv2_error** error);

/* Composite frames (framesets). */
KV2_API int kv2_embedded_frames_count(kv2_frame* composite, kv2_error** error);
/* A new reference of the frame at `index`; an index out of range is an
 * invalid-value error. */
KV2_API kv2_frame* kv2_extract_frame(kv2_frame* composite, int index, kv2_error** error);

/* ---- making frames inside a processing block ---------------------------------- */
/* A frameset holding `count` frames in order. The references in `frames` pass
 * to the frameset (also when the call fails). */
KV2_API kv2_frame* kv2_allocate_composite_frame(kv2_source* source, kv2_frame** frames, int count, kv2_error** error);
/* A new video frame of `new_stream`'s profile with uninitialised data of
 * height x stride bytes; number, timestamps and metadata are copied from
 * `original`. `frame_type` is KV2_EXTENSION_VIDEO_FRAME, _DEPTH_FRAME or
 * _DISPARITY_FRAME. Write its data through kv2_get_frame_data before it is
 * published with kv2_synthetic_frame_ready. */
KV2_API kv2_frame* kv2_allocate_synthetic_video_frame(kv2_source* source, const kv2_stream_profile* new_stream, kv2_frame* original, int new_bpp, int new_width, int new_height, int new_stride, kv2_extension frame_type, kv2_error** error);
/* A new motion frame with three floats of data. */
KV2_API kv2_frame* kv2_allocate_synthetic_motion_frame(kv2_source* source, const kv2_stream_profile* new_stream, kv2_frame* original, kv2_error** error);
/* A new points frame with one vertex and texture coordinate per pixel of the
 * depth frame `original`. */
KV2_API kv2_frame* kv2_allocate_points(kv2_source* source, const kv2_stream_profile* new_stream, kv2_frame* original, kv2_error** error);
/* Publishes `frame` (its reference passes to the library) as the block's
 * output: the block's callback receives it. */
KV2_API void kv2_synthetic_frame_ready(kv2_source* source, kv2_frame* frame, kv2_error** error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_FRAME_H */
