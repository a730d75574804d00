/* korvane2: processing blocks and frame queues.
 *
 * A processing block takes frames in (kv2_process_frame) and hands what it
 * makes to the callback given to kv2_start_processing. The built-in blocks do
 * their work inside kv2_process_frame, on the caller's thread, so their
 * output has reached the callback when that call returns. A block's options
 * are reached by casting the block pointer to `kv2_options*`. */
#ifndef KORVANE2_KV2_PROCESSING_H
#define KORVANE2_KV2_PROCESSING_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A block whose work is `processor`: it receives each frame with a source
 * through which it allocates and publishes frames. */
KV2_API kv2_processing_block* kv2_create_processing_block(kv2_frame_processor_callback* processor, kv2_error** error);
/* Declares an option of a block made by kv2_create_processing_block; its
 * value starts at `def`. */
KV2_API void kv2_processing_block_register_simple_option(kv2_processing_block* block, kv2_option option_id, float min, float max, float step, float def, kv2_error** error);
/* Sets the receiver of the block's output (replacing and releasing an earlier one). */
KV2_API void kv2_start_processing(kv2_processing_block* block, kv2_frame_callback* on_frame, kv2_error** error);
KV2_API void kv2_start_processing_queue(kv2_processing_block* block, kv2_frame_queue* queue, kv2_error** error);
/* Hands one frame reference to the block (it passes to the block also when the
 * call fails). An exception thrown by a user processor or callback ends up in
 * `error` with the exception's message. */
KV2_API void kv2_process_frame(kv2_processing_block* block, kv2_frame* frame, kv2_error** error);
KV2_API void kv2_delete_processing_block(kv2_processing_block* block);

/* Information of a block: KV2_CAMERA_INFO_NAME. */
KV2_API int kv2_supports_processing_block_info(const kv2_processing_block* block, kv2_camera_info info, kv2_error** error);
KV2_API const char* kv2_get_processing_block_info(const kv2_processing_block* block, kv2_camera_info info, kv2_error** error);
/* KV2_EXTENSION_DECIMATION_FILTER, _THRESHOLD_FILTER, ... */
KV2_API int kv2_is_processing_block_extendable_to(const kv2_processing_block* block, kv2_extension extension, kv2_error** error);

/* ---- built-in blocks ------------------------------------------------------------
 * Colourizer: Z16 depth in, RGB8 out. Options: 31 colour scheme (0 jet, 1
 * classic, 2 white to black, 3 black to white, 4 bio, 5 cold, 6 warm,
 * 7 quantized, 8 pattern, 9 hue), 32 histogram equalisation (default on),
 * 33 and 34 minimum and maximum distance in metres for the linear mapping
 * (used when histogram equalisation is off). Any frame that is not depth
 * passes through unchanged; in a frameset every depth frame is replaced. */
KV2_API kv2_processing_block* kv2_create_colorizer(kv2_error** error);
/* Point cloud: a depth frame in, a points frame out (one vertex per pixel,
 * z = 0 where there is no depth). Texture coordinates map each point into the
 * frame chosen by options 43 (stream), 44 (format) and 45 (index): the first
 * frame of that stream seen by the block, or the colour frame of the same
 * frameset. With no texture frame the coordinates map into the depth image. */
KV2_API kv2_processing_block* kv2_create_pointcloud(kv2_error** error);
/* Syncer: frames of several streams in, time-matched framesets out. */
KV2_API kv2_processing_block* kv2_create_sync_processing_block(kv2_error** error);
/* Depth (Z16) to disparity (DISPARITY32) and back; `transform_to_disparity`
 * 0 turns disparity into depth. */
KV2_API kv2_processing_block* kv2_create_disparity_transform_block(unsigned char transform_to_disparity, kv2_error** error);
/* Passes frames through and logs each stream's frame rate once a second. */
KV2_API kv2_processing_block* kv2_create_rates_printer_block(kv2_error** error);

/* Filters. Each works on the depth frames (Z16, and DISPARITY32 where said)
 * of what it receives, a frame or every part of a frameset, and passes other
 * frames unchanged. A filter that keeps the image's size and format keeps
 * its profile; the others make one output profile per input stream.
 * Decimation (extension 25): option 36 magnitude n (2..8); the image shrinks
 * by n, depth takes the median of the valid pixels of each n x n block,
 * Y8, Y16, RGB8, BGR8, RGBA8 and BGRA8 the mean; intrinsics are scaled.
 * Threshold (26): options 33 and 34, minimum and maximum distance in metres;
 * depth outside is removed (Z16 only). */
KV2_API kv2_processing_block* kv2_create_decimation_filter_block(kv2_error** error);
KV2_API kv2_processing_block* kv2_create_threshold_filter_block(kv2_error** error);
/* Spatial (28): edge-preserving smoothing along rows and columns; options 36
 * iterations, 37 alpha, 38 delta (depth steps, or 1/32 pixel on disparity),
 * 39 hole filling along the rows (0 off, 1..4 up to 2, 4, 8, 16 pixels,
 * 5 unlimited). */
KV2_API kv2_processing_block* kv2_create_spatial_filter_block(kv2_error** error);
/* Temporal (29): per-pixel exponential smoothing over the frames of each
 * stream; options 37 alpha, 38 delta, 39 persistence mode (0..8). */
KV2_API kv2_processing_block* kv2_create_temporal_filter_block(kv2_error** error);
/* Hole filling (30): option 39, 0 fill from left, 1 farthest of the
 * neighbours, 2 nearest of the neighbours. */
KV2_API kv2_processing_block* kv2_create_hole_filling_filter_block(kv2_error** error);
/* Sequence id filter (52): option 79, the sequence step whose frames pass
 * (frames without a sequence id always pass). */
KV2_API kv2_processing_block* kv2_create_sequence_id_filter_block(kv2_error** error);
/* HDR merge (51): merges each depth frame of an exposure sequence with the
 * frame of the other step just before it, preferring the longer exposure. */
KV2_API kv2_processing_block* kv2_create_hdr_merge_processing_block(kv2_error** error);
/* Rotation (extension id 56 for blocks): option 16, 0, 90, 180 or 270 degrees
 * clockwise; the intrinsics turn with the image. */
KV2_API kv2_processing_block* kv2_create_rotation_filter_block(kv2_error** error);
/* Decodes YUYV and UYVY frames into `target_format` (RGB8, BGR8, RGBA8,
 * BGRA8, Y8 or Y16); other frames pass. */
KV2_API kv2_processing_block* kv2_create_yuv_decoder_block(kv2_format target_format, kv2_error** error);

/* ---- frame queues ----------------------------------------------------------------
 * A queue holds at most `capacity` frames; when full, the oldest is dropped. */
KV2_API kv2_frame_queue* kv2_create_frame_queue(int capacity, kv2_error** error);
KV2_API void kv2_delete_frame_queue(kv2_frame_queue* queue);
/* Puts one frame reference into the queue (it passes to the queue). */
KV2_API void kv2_enqueue_frame(kv2_frame* frame, kv2_frame_queue* queue);
/* Takes the oldest frame without waiting: 1 and a reference in *output, or 0. */
KV2_API int kv2_poll_for_frame(kv2_frame_queue* queue, kv2_frame** output_frame, kv2_error** error);
/* Waits up to `timeout_ms` for a frame: 1 and a reference in *output, or 0. */
KV2_API int kv2_try_wait_for_frame(kv2_frame_queue* queue, unsigned int timeout_ms, kv2_frame** output_frame, kv2_error** error);
/* Waits up to `timeout_ms`; when no frame came, a wrong-call-sequence error. */
KV2_API kv2_frame* kv2_wait_for_frame(kv2_frame_queue* queue, unsigned int timeout_ms, kv2_error** error);
KV2_API int kv2_frame_queue_size(kv2_frame_queue* queue, kv2_error** error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_PROCESSING_H */
