/* korvane2: C API of the depth camera SDK.
 *
 * This header holds errors, version and logging, the context, device lists,
 * devices and the device hub; it includes every topic header, so callers
 * include this one. Conventions: see kv2_types.h. */
#ifndef KORVANE2_KV2_H
#define KORVANE2_KV2_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- errors ---------------------------------------------------------------- */
/* Texts of an error. Each may be null: the message when none was given, the
 * function and arguments when the failure belongs to no API call. */
KV2_API const char* kv2_get_error_message(const kv2_error* error);
KV2_API const char* kv2_get_failed_function(const kv2_error* error);
KV2_API const char* kv2_get_failed_args(const kv2_error* error);
KV2_API kv2_exception_type kv2_get_libkorvane_exception_type(const kv2_error* error);
KV2_API void kv2_free_error(kv2_error* error);
KV2_API const char* kv2_exception_type_to_string(kv2_exception_type type);

/* ---- version and logging ----------------------------------------------------- */
/* The library's API version, major * 10000 + minor * 100 + patch. */
KV2_API int kv2_get_api_version(kv2_error** error);
/* Log lines of at least `min_severity` go to the standard error stream
 * (KV2_LOG_SEVERITY_NONE turns it off). */
KV2_API void kv2_log_to_console(kv2_log_severity min_severity, kv2_error** error);
/* Log lines of at least `min_severity` are appended to `file_path`. */
KV2_API void kv2_log_to_file(kv2_log_severity min_severity, const char* file_path, kv2_error** error);
/* Adds one line to the library's log. */
KV2_API void kv2_log(kv2_log_severity severity, const char* message, kv2_error** error);
KV2_API const char* kv2_log_severity_to_string(kv2_log_severity severity);

/* Names of enumeration values ("Unknown" for values out of range). */
KV2_API const char* kv2_camera_info_to_string(kv2_camera_info info);
KV2_API const char* kv2_stream_to_string(kv2_stream stream);
KV2_API const char* kv2_format_to_string(kv2_format format);
KV2_API const char* kv2_option_to_string(kv2_option option);
KV2_API const char* kv2_frame_metadata_to_string(kv2_frame_metadata_value metadata);
KV2_API const char* kv2_timestamp_domain_to_string(kv2_timestamp_domain domain);
KV2_API const char* kv2_extension_type_to_string(kv2_extension type);
KV2_API const char* kv2_safety_mode_to_string(kv2_safety_mode mode);
KV2_API const char* kv2_embedded_filter_type_to_string(kv2_embedded_filter_type type);
KV2_API const char* kv2_playback_status_to_string(kv2_playback_status status);

/* ---- context ------------------------------------------------------------------- */
/* Creates a context. `api_version` is the version the caller was built
 * against (KV2_API_VERSION); a caller of another major version, or of a newer
 * minor version, is refused with an invalid-value error. `json_settings` is
 * null or a JSON object as text (unknown keys are ignored). */
KV2_API kv2_context* kv2_create_context_ex(int api_version, const char* json_settings, kv2_error** error);
KV2_API void kv2_delete_context(kv2_context* context);

/* Snapshot of the connected devices. */
KV2_API kv2_device_list* kv2_query_devices(const kv2_context* context, kv2_error** error);
/* The same, restricted to the product lines of `product_mask` (KV2_PRODUCT_LINE_*). */
KV2_API kv2_device_list* kv2_query_devices_ex(const kv2_context* context, int product_mask, kv2_error** error);
KV2_API int kv2_get_device_count(const kv2_device_list* list, kv2_error** error);
KV2_API void kv2_delete_device_list(kv2_device_list* list);
/* 1 when `device` is one of the devices of `list`, else 0. */
KV2_API int kv2_device_list_contains(const kv2_device_list* list, const kv2_device* device, kv2_error** error);
/* The device at `index` of the list; an index out of range is an invalid-value
 * error, a device unplugged since the list was taken a camera-disconnected one. */
KV2_API kv2_device* kv2_create_device(const kv2_device_list* list, int index, kv2_error** error);
KV2_API void kv2_delete_device(kv2_device* device);

/* Installs `callback` (replacing an earlier one) for plug and unplug events of
 * this context; it runs on the library's notification thread. */
KV2_API void kv2_set_devices_changed_callback_cpp(kv2_context* context, kv2_devices_changed_callback* callback, kv2_error** error);

/* A hub hands out the next connected device. */
KV2_API kv2_device_hub* kv2_create_device_hub(const kv2_context* context, kv2_error** error);
KV2_API void kv2_delete_device_hub(const kv2_device_hub* hub);
/* Blocks until a device is connected and returns it. */
KV2_API kv2_device* kv2_device_hub_wait_for_device(const kv2_device_hub* hub, kv2_error** error);
/* 1 while `device` is connected, else 0. */
KV2_API int kv2_device_hub_is_device_connected(const kv2_device_hub* hub, const kv2_device* device, kv2_error** error);

/* ---- devices ------------------------------------------------------------------- */
KV2_API int kv2_supports_device_info(const kv2_device* device, kv2_camera_info info, kv2_error** error);
/* The text of a camera-information field; a field the device does not report
 * is an invalid-value error. */
KV2_API const char* kv2_get_device_info(const kv2_device* device, kv2_camera_info info, kv2_error** error);
/* 1 when the device is also of the kind `extension` (KV2_EXTENSION_DEBUG,
 * _PLAYBACK, _RECORD, _ADVANCED_MODE, _SERIALIZABLE, _UPDATABLE, ...). */
KV2_API int kv2_is_device_extendable_to(const kv2_device* device, kv2_extension extension, kv2_error** error);
/* Restarts the device: it disappears and comes back (a devices-changed event each). */
KV2_API void kv2_hardware_reset(const kv2_device* device, kv2_error** error);

KV2_API kv2_sensor_list* kv2_query_sensors(const kv2_device* device, kv2_error** error);
KV2_API int kv2_get_sensors_count(const kv2_sensor_list* list, kv2_error** error);
KV2_API void kv2_delete_sensor_list(kv2_sensor_list* list);
/* A sensor stays valid after its list and its device handle are deleted. */
KV2_API kv2_sensor* kv2_create_sensor(const kv2_sensor_list* list, int index, kv2_error** error);
KV2_API void kv2_delete_sensor(kv2_sensor* sensor);

/* ---- raw data buffers ------------------------------------------------------------ */
KV2_API int kv2_get_raw_data_size(const kv2_raw_data_buffer* buffer, kv2_error** error);
KV2_API const unsigned char* kv2_get_raw_data(const kv2_raw_data_buffer* buffer, kv2_error** error);
KV2_API void kv2_delete_raw_data(const kv2_raw_data_buffer* buffer);

/* Debug channel (devices extendable to KV2_EXTENSION_DEBUG): sends one
 * hardware-monitor command and returns the device's whole reply. */
KV2_API const kv2_raw_data_buffer* kv2_send_and_receive_raw_data(kv2_device* device, void* raw_data_to_send, unsigned size, kv2_error** error);

/* Settings of a serializable device (KV2_EXTENSION_SERIALIZABLE) as JSON. */
KV2_API const kv2_raw_data_buffer* kv2_serialize_json(kv2_device* device, kv2_error** error);
KV2_API void kv2_load_json(kv2_device* device, const void* json_content, unsigned content_size, kv2_error** error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#include "kv2_sensor.h"
#include "kv2_frame.h"
#include "kv2_processing.h"
#include "kv2_pipeline.h"
#include "kv2_advanced_mode.h"
#include "kv2_calibration.h"
#include "kv2_firmware.h"
#include "kv2_record_playback.h"
#include "kv2_ulvor.h"
#include "kv2_eth_config.h"

#endif /* KORVANE2_KV2_H */
