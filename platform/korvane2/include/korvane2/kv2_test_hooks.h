/* korvane2: hooks for tests of programs that run on the simulated camera.
 *
 * The simulated world (devices and scene) is process-wide. It is made on the
 * first use of the library from the JSON description named by the environment
 * variable KORVANE_SIM (one default camera when unset) and can be replaced or
 * changed here at any time. A description that cannot be used (a file that
 * cannot be read, a JSON error, an unknown member) leaves the world without
 * any camera, and kv2_create_context fails with the reason, until a reset
 * here replaces the world.
 *
 * Description (every member optional):
 *   { "scene":   { "distance_mm": 1000, "tilt_x_deg": 0.0, "tilt_y_deg": 2.0,
 *                  "disparity_noise_px": 0.08, "hole_fraction": 0.01,
 *                  "dot_density": 0.12, "albedo": 0.6, "ambient": 0.15,
 *                  "boxes": [ { "centre_mm": [x, y, z], "size_mm": [w, h, d],
 *                               "yaw_deg": 0, "texture_mm": 36 } ],
 *                  "shift_mm": [0, 0], "turn_deg": [0, 0, 0],
 *                  "motion": { "path": [ { "hold_ms": 700, "shift_mm": [x, y],
 *                                          "turn_deg": [x, y, z] } ],
 *                              "target_poses": [ { "hold_ms": 2000, "distance_mm": 450,
 *                                                  "offset_mm": [x, y], ... } ] },
 *                  "target": { "bars": 6, "distance_mm": 500, "offset_mm": [0, 0],
 *                              "tilt_deg": 0, "pan_deg": 0, "turn_deg": 0,
 *                              "end_strip_mm": 15, "margin_mm": 25,
 *                              "dark": 0.1, "light": 1.0, "blur_px": 0.8 } },
 *     "seed": 1, "noise": "per_frame",
 *     "devices": [ { "name": "Mernak Korvane Arvo-D5", "serial": "...",
 *                    "firmware": "5.16.0.1", "product_id": "0B3A",
 *                    "product_line": "Arvo", "usb_type": "3.2",
 *                    "connection": "USB", (or "Ethernet" with "ip_address" and
 *                    "subnet_mask"; "link_speed_mbps": 1000 is the Ethernet
 *                    link's speed, 0 when no link is up), "baseline_mm": 50.0,
 *                    "right_rotation_error_deg": [0, 0, 0],
 *                    "color_rotation_error_deg": [0, 0, 0],
 *                    "advanced_mode": false, "locked": true,
 *                    "debug_protocol": true, (false: no firmware, no debug channel)
 *                    "timestamp_domain": "hardware_clock", (or "system_time", "global_time")
 *                    "sensors": ["depth", "color", "motion"], (also "pose")
 *                    "interface_path": "...{mi}...", (each sensor's device
 *                        interface path, {mi} standing for its interface
 *                        number 3n in two hexadecimal digits, n counting the
 *                        sensors from 0; default: under the physical port)
 *                    "scene": { ...overrides of the scene for this camera } } ],
 *     "recordings": [ "/path/to/recording.bag" ] }
 * The scene is a flat wall `distance_mm` ahead of the depth camera, turned by
 * `tilt_x_deg` about the camera's x axis and `tilt_y_deg` about its y axis.
 * `boxes` stand in front of it (centre in the depth camera's frame, turned
 * by `yaw_deg` about its y axis), printed with random grey tiles of
 * `texture_mm`, so that stereo features come from several depths;
 * `shift_mm` moves the wall's print and the boxes sideways, as a camera
 * moved parallel to the wall would see them; `turn_deg` turns the wall and
 * the boxes about the depth camera (about x, then y, then z), as a camera
 * turned the other way would see them (the target stays where it is held).
 * `motion` moves the scene on the camera's clock: each step of `path` holds
 * its `shift_mm` and `turn_deg` (either left out: the scene's) for `hold_ms`,
 * as a hand-held camera sweeps over the scene; each step of `target_poses`
 * holds the target at the members it gives (laid over the scene's `target`
 * as it stands when the motion is given; `hold_ms` alone holds that
 * target) for its `hold_ms`, as a user holds the target at one place after
 * the other. Both lists start again after their last step, each on its own.
 * The motion counts from the camera's start (the zero of its frames'
 * hardware timestamps), or from the scene change that gives it; the
 * imagers of one frame see the step of the frame's timestamp. null or {}
 * stops it: the scene's own members are in force again. Scene files
 * for each kind of field calibration lie in testing/targetcam/scenes.
 * Depth noise has a standard deviation of `disparity_noise_px` pixels of
 * disparity, so in depth it grows with the square of the distance; a share
 * `hole_fraction` of depth pixels carries no depth. The right imager is turned
 * by `right_rotation_error_deg` (x, y, z) against the calibration the camera
 * reports, so the infrared pair carries that rectification error.
 * A turn about y also changes the measured disparity, so depth carries a
 * scale error. Once the firmware is given an intermediate rectification,
 * the infrared and depth streams are made through its two rotations, and
 * through its rectified intrinsics at the listed stream size nearest to
 * them (the stream profiles report the intrinsics of the coefficients
 * table in the flash: listed or opened after a table write, they report the
 * new table's, while the profiles open at the time keep theirs). `color_rotation_error_deg` turns the colour imager the same
 * way against the extrinsics it reports.
 * `target` holds the printed calibration target up, nearest of all: a white
 * panel (`margin_mm` around the pattern) with `bars` dark bars 10 mm wide,
 * 20 mm apart and 100 mm long, the pattern continuing in the opposite phase
 * for `end_strip_mm` beyond both bar ends, so that each bar corner is a
 * checkerboard junction. Its centre stands `distance_mm` ahead of the depth
 * camera, moved across by `offset_mm`, turned by `pan_deg` about the
 * camera's y axis, then `tilt_deg` about its x axis, then `turn_deg` about
 * the viewing axis (90 gives horizontal bars). Every view integrates the
 * print over each pixel's area and a Gaussian lens blur of `blur_px`; null
 * or {} takes the target away.
 * `recordings` are files made by record devices; each is connected as a
 * playback device (as kv2_context_add_device makes one), after the cameras,
 * so that a program that takes the first device plays the file when
 * "devices" is an empty list.
 * `noise` "per_frame" (the default) gives every frame its own noise;
 * "per_scene" keys it to the scene instead (the number of scene changes),
 * so all frames of an unchanged scene are identical and a test gets the same
 * images whichever frame it is handed.
 *
 * Frames carry time since the camera started on its hardware and global
 * clocks, and host time in milliseconds since 1970 in the system-time domain.
 *
 * The stereo streams of a camera with firmware are the images of its imagers
 * as they truly stand (a right_rotation_error_deg turns the right one)
 * rectified through the coefficients table in its flash (while no
 * intermediate rectification is given): a table written to the camera shows
 * in the next frames, the one that matches the imagers' true poses leaves
 * parallel rows, and depth is computed with the table's baseline.
 *
 * KORVANE_FLASH names a folder in which every simulated camera with firmware
 * keeps its calibration tables (active and factory copies), in the file
 * <serial>.flash: a camera starts from that file when it holds valid tables,
 * and each table write or restore rewrites it, so the tables a program
 * writes outlive it as a real camera's flash does.
 *
 * KORVANE_LOG ("debug", "info", "warn", "error" or "fatal") starts the console
 * log at that severity; at "debug" it shows option writes, pipeline starts and
 * stops, software triggers and transport changes.
 *
 * Functions here take no error argument unless they can fail on input. */
#ifndef KORVANE2_KV2_TEST_HOOKS_H
#define KORVANE2_KV2_TEST_HOOKS_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- live objects ------------------------------------------------------------------ */
typedef enum kv2_test_handle_kind {
    KV2_TEST_HANDLE_ALL = 0,   /* every kind below */
    KV2_TEST_HANDLE_ERROR,
    KV2_TEST_HANDLE_CONTEXT,
    KV2_TEST_HANDLE_DEVICE_LIST,
    KV2_TEST_HANDLE_DEVICE,
    KV2_TEST_HANDLE_DEVICE_HUB,
    KV2_TEST_HANDLE_SENSOR_LIST,
    KV2_TEST_HANDLE_SENSOR,
    KV2_TEST_HANDLE_PROFILE_LIST,
    KV2_TEST_HANDLE_PROFILE,        /* profiles made by kv2_clone_*stream_profile */
    KV2_TEST_HANDLE_OPTIONS_LIST,
    KV2_TEST_HANDLE_OPTION_VALUE,
    KV2_TEST_HANDLE_PROCESSING_BLOCK,
    KV2_TEST_HANDLE_PROCESSING_BLOCK_LIST,
    KV2_TEST_HANDLE_FRAME_QUEUE,
    KV2_TEST_HANDLE_CONFIG,
    KV2_TEST_HANDLE_PIPELINE,
    KV2_TEST_HANDLE_PIPELINE_PROFILE,
    KV2_TEST_HANDLE_RAW_DATA,
    KV2_TEST_HANDLE_EMBEDDED_FILTER,
    KV2_TEST_HANDLE_EMBEDDED_FILTER_LIST,
    KV2_TEST_HANDLE_FW_LOG_MESSAGE,
    KV2_TEST_HANDLE_FW_LOG_PARSED_MESSAGE,
    KV2_TEST_HANDLE_PORT_LIST,
    KV2_TEST_HANDLE_CALLBACK,       /* callback objects not yet released */
    KV2_TEST_HANDLE_KIND_COUNT
} kv2_test_handle_kind;

/* Handles of a kind that the library handed out and that were not deleted. */
KV2_API int kv2_test_live_handles(kv2_test_handle_kind kind);
/* Frames that somebody (caller or library) still holds a reference of. Frames
 * resting unused in a sensor's pool do not count. */
KV2_API int kv2_test_live_frames(void);
/* Frames whose data was allocated since the process started (a frame reused
 * from a pool is not allocated again). */
KV2_API long long kv2_test_frame_allocations(void);

/* Objects of the simulation itself, whether or not a handle refers to them. */
typedef enum kv2_test_object_kind {
    KV2_TEST_OBJECT_DEVICE,          /* simulated devices, connected or gone */
    KV2_TEST_OBJECT_SENSOR,
    KV2_TEST_OBJECT_STREAM_PROFILE,  /* the sensors' own profiles and every copy of one */
    KV2_TEST_OBJECT_KIND_COUNT
} kv2_test_object_kind;

/* Simulation objects of a kind alive now. A device that left (unplugged, or
 * replaced by a reset) lives on only while the caller still holds something
 * of it: the device, one of its sensors, a profile or a frame of it. */
KV2_API int kv2_test_live_objects(kv2_test_object_kind kind);

/* ---- error injection ------------------------------------------------------------------ */
typedef struct kv2_test_error_injection {
    const char* function;          /* the API function that fails, e.g. "kv2_create_config" */
    kv2_exception_type type;
    const char* message;           /* null: the error carries no message */
    const char* failed_function;   /* reported function; null: that of the call */
    const char* failed_args;       /* reported arguments; null: those of the call */
    int omit_function;             /* 1: the error names no function */
    int omit_args;                 /* 1: the error names no arguments */
    int return_result;             /* 1: the call still does its work and returns
                                      its result (a new handle) with the error */
    int skip;                      /* calls of `function` that pass before the first failure */
    int count;                     /* calls that fail after those; -1: every later call */
} kv2_test_error_injection;

/* Arms one injection (an earlier one for the same function is replaced). */
KV2_API void kv2_test_inject_error(const kv2_test_error_injection* injection);
KV2_API void kv2_test_clear_injected_errors(void);
/* How many errors the injection for `function` has produced so far. */
KV2_API int kv2_test_injected_error_hits(const char* function);
/* How many times `function` was called since the injections were last
 * cleared (counted for every API function, whether injected or not). */
KV2_API int kv2_test_call_count(const char* function);

/* ---- the simulated world ------------------------------------------------------------- */
/* Replaces every device and the scene by those of `json_description` (the
 * format above; null: KORVANE_SIM again, or the default). Devices that
 * disappear are reported as unplugged to the contexts' callbacks. */
KV2_API void kv2_test_reset_simulation(const char* json_description, kv2_error** error);
/* Changes the scene (members given replace those in force) of one device by
 * serial number, or of every device when `serial` is null. Takes effect from
 * the next frame on. */
KV2_API void kv2_test_set_scene(const char* serial, const char* json_scene, kv2_error** error);
/* Plugs in a device described by one JSON device object; returns its serial
 * number (valid until the library ends). */
KV2_API const char* kv2_test_plug_device(const char* json_device, kv2_error** error);
/* Unplugs a device: its streams stop, its handles answer camera-disconnected
 * errors, and the contexts' callbacks are told. */
KV2_API void kv2_test_unplug_device(const char* serial, kv2_error** error);
/* Seeds the simulated noise and holes. The same seed gives the same images:
 * noise depends only on the seed, the device, the stream, the frame number
 * and the pixel. */
KV2_API void kv2_test_set_noise_seed(uint64_t seed);

/* Every view ray cast from now on waits `ms` first, as on a host too busy to
 * cast it at once (0: no wait). The views of a moving scene are cast ahead
 * of its motion on threads of their own; a sensor tick whose view is not
 * cast yet is not made, unless the sensor made none for a second (then it
 * waits for its views). A scene a program changes is cast when asked for. */
KV2_API void kv2_test_set_cast_delay_ms(int ms);

/* ---- firmware update ------------------------------------------------------------------ */
/* Device members that shape an update: "recovery_delay_ms" (300; -1: the
 * camera never comes back in recovery mode after kv2_enter_update_state) and
 * "restart_delay_ms" (300: how long after a write the camera returns with the
 * image's firmware version). A camera in recovery mode has no sensors, reports
 * the camera's firmware-update id and is extendable to
 * KV2_EXTENSION_UPDATE_DEVICE only.
 * An image the simulated firmware accepts, for the product id and version
 * given ("5.17.1.0"), signed (written through recovery mode) or not, with a
 * payload of `payload_size` bytes. */
KV2_API const kv2_raw_data_buffer* kv2_test_make_firmware_image(const char* product_id, const char* version, int signed_image, int payload_size, kv2_error** error);

/* ---- options ------------------------------------------------------------------------- */
/* Gives one value of an option of any options owner (sensor, block, embedded
 * filter) a description, as kv2_get_option_value_description reports it;
 * null or "" removes it. Call before other threads use the option. */
KV2_API void kv2_test_describe_option_value(kv2_options* options, kv2_option option, float value, const char* text, kv2_error** error);
/* Makes an option read-only (writes fail with an invalid-value error) or writable again. */
KV2_API void kv2_test_set_option_read_only(kv2_options* options, kv2_option option, int read_only, kv2_error** error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_TEST_HOOKS_H */
