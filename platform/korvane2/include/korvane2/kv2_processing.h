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
