/* korvane2: self-calibration and calibration tables of the series' cameras
 * (devices of KV2_EXTENSION_AUTO_CALIBRATED_DEVICE).
 *
 * Tables travel as raw-data buffers in the camera's own table format. The
 * calibration runs block until done; `progress` may be null and receives 0 to
 * 100 (the target distance: one report per frame); `health` receives the
 * run's health figures (smaller magnitude is better): on-chip, the rms
 * misalignment of the stereo pair in pixels halved, before and after; tare,
 * the depth error at the centre as a share of the ground truth, before and
 * after. The runs need the depth stream running; a new table is the one in use
 * at once. */
#ifndef KORVANE2_KV2_CALIBRATION_H
#define KORVANE2_KV2_CALIBRATION_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* On-chip calibration of the depth stream; `json_content` holds the run's
 * parameters as a JSON object (may be null). Returns the new table, which the
 * camera uses at once but does not keep across a reset unless it is written. */
KV2_API const kv2_raw_data_buffer* kv2_run_on_chip_calibration_cpp(kv2_device* device, const void* json_content, int content_size, float* health, kv2_update_progress_callback* progress, int timeout_ms, kv2_error** error);
/* Tare calibration against a flat target at `ground_truth_mm`. */
KV2_API const kv2_raw_data_buffer* kv2_run_tare_calibration_cpp(kv2_device* device, float ground_truth_mm, const void* json_content, int content_size, float* health, kv2_update_progress_callback* progress, int timeout_ms, kv2_error** error);
/* Host-assisted form of the two runs above: the host feeds depth frames one by
 * one; the call returns an empty buffer until the run has enough, then the new
 * table. */
KV2_API const kv2_raw_data_buffer* kv2_process_calibration_frame(kv2_device* device, const kv2_frame* frame, float* health, kv2_update_progress_callback* progress, int timeout_ms, kv2_error** error);
/* Focal-length calibration from frames of a rectangular target of
 * `target_width` x `target_height` mm seen by the left and right imagers. */
KV2_API const kv2_raw_data_buffer* kv2_run_focal_length_calibration_cpp(kv2_device* device, kv2_frame_queue* left_queue, kv2_frame_queue* right_queue, float target_width, float target_height, int adjust_both_sides, float* ratio, float* angle, kv2_update_progress_callback* progress, kv2_error** error);
/* Colour-to-depth (UV map) calibration from left, colour and depth frames of
 * the target. `health` receives `health_size` figures. */
KV2_API const kv2_raw_data_buffer* kv2_run_uv_map_calibration_cpp(kv2_device* device, kv2_frame_queue* left_queue, kv2_frame_queue* color_queue, kv2_frame_queue* depth_queue, int py_px_only, float* health, int health_size, kv2_update_progress_callback* progress, kv2_error** error);
/* Distance in mm of a rectangular target of the given size (mm); a size of 0
 * or less is an invalid-value error. */
KV2_API float kv2_calculate_target_z_cpp(kv2_device* device, kv2_frame_queue* queue1, kv2_frame_queue* queue2, kv2_frame_queue* queue3, float target_width, float target_height, kv2_update_progress_callback* progress, kv2_error** error);

/* The depth calibration table the camera uses now. */
KV2_API const kv2_raw_data_buffer* kv2_get_calibration_table(const kv2_device* device, kv2_error** error);
/* Makes the camera use `table` at once; the flash is not written. */
KV2_API void kv2_set_calibration_table(const kv2_device* device, const void* table, int table_size, kv2_error** error);
/* Writes the table in use into the camera's flash. */
KV2_API void kv2_write_calibration(const kv2_device* device, kv2_error** error);
/* Restores the factory table, in use and in flash. */
KV2_API void kv2_reset_to_factory_calibration(const kv2_device* device, kv2_error** error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_CALIBRATION_H */
