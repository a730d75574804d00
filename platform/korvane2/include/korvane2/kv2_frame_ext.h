/* korvane2: frame extension data and errors for companion libraries.
 *
 * A companion library (such as the GL library, whose frames live in GPU
 * textures) builds its blocks with kv2_create_processing_block and makes
 * frames with kv2_allocate_synthetic_video_frame / kv2_allocate_points in its
 * processor's on_frame. A frame allocated with a stride of 0 has no CPU data
 * (kv2_get_frame_data gives null). Before publishing a frame with
 * kv2_synthetic_frame_ready, the companion may attach data of its own under a
 * tag it chooses (a nonzero 32-bit value, for example four characters); it
 * finds the data again on any reference of that frame, and tells its own
 * frame kinds by the tag. The deleter runs once, on the thread that releases
 * the frame's last reference. */
#ifndef KORVANE2_KV2_FRAME_EXT_H
#define KORVANE2_KV2_FRAME_EXT_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*kv2_frame_ext_deleter)(void* data);

/* Attaches `data` under `tag`. A published frame is immutable: attaching to it
 * is a wrong-call-sequence error, as is a second attach under one tag. */
KV2_API void kv2_frame_ext_attach(kv2_frame* frame, uint32_t tag, void* data, kv2_frame_ext_deleter deleter, kv2_error** error);
/* The data attached under `tag`, or null. */
KV2_API void* kv2_frame_ext_get(const kv2_frame* frame, uint32_t tag, kv2_error** error);

/* A new error object, as the library's own calls report them, for companion
 * libraries that follow the same error convention. Any text may be null. */
KV2_API kv2_error* kv2_create_error(const char* message, const char* function, const char* args,
                                    kv2_exception_type type);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_FRAME_EXT_H */
