/* korvane2: firmware update and firmware logs.
 *
 * Update calls take a device of KV2_EXTENSION_UPDATABLE (a running camera) or
 * KV2_EXTENSION_UPDATE_DEVICE (a camera in recovery mode) and block until the
 * image is written; `progress` may be null. Log calls take a device of
 * KV2_EXTENSION_FW_LOGGER. */
#ifndef KORVANE2_KV2_FIRMWARE_H
#define KORVANE2_KV2_FIRMWARE_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the image suits the device, else 0. */
KV2_API int kv2_check_firmware_compatibility(const kv2_device* device, const void* fw_image, int fw_image_size, kv2_error** error);
/* A copy of the camera's flash; an empty buffer when the camera has none to give. */
KV2_API const kv2_raw_data_buffer* kv2_create_flash_backup_cpp(const kv2_device* device, kv2_update_progress_callback* progress, kv2_error** error);
/* The camera leaves and comes back in recovery mode. */
KV2_API void kv2_enter_update_state(const kv2_device* device, kv2_error** error);
/* Writes a signed image (device in recovery mode); the camera restarts after. */
KV2_API void kv2_update_firmware_cpp(const kv2_device* device, const void* fw_image, int fw_image_size, kv2_update_progress_callback* progress, kv2_error** error);
/* Writes an unsigned image into the flash of a running camera;
 * `update_mode` is KV2_UNSIGNED_UPDATE_MODE_*. */
KV2_API void kv2_update_firmware_unsigned_cpp(const kv2_device* device, const void* fw_image, int fw_image_size, kv2_update_progress_callback* progress, int update_mode, kv2_error** error);

/* ---- firmware logs ----------------------------------------------------------------- */
KV2_API void kv2_start_collecting_fw_logs(kv2_device* device, kv2_error** error);
KV2_API void kv2_stop_collecting_fw_logs(kv2_device* device, kv2_error** error);
KV2_API kv2_firmware_log_message* kv2_create_fw_log_message(kv2_device* device, kv2_error** error);
KV2_API void kv2_delete_fw_log_message(kv2_firmware_log_message* message);
/* Moves the next collected log into `message`: 1, or 0 when none is waiting. */
KV2_API int kv2_get_fw_log(kv2_device* device, kv2_firmware_log_message* message, kv2_error** error);
/* Moves the next log kept in flash into `message`: 1, or 0 when there is no more. */
KV2_API int kv2_get_flash_log(kv2_device* device, kv2_firmware_log_message* message, kv2_error** error);
/* Number of collected logs waiting. */
KV2_API unsigned int kv2_get_number_of_fw_logs(kv2_device* device, kv2_error** error);
KV2_API const unsigned char* kv2_fw_log_message_data(kv2_firmware_log_message* message, kv2_error** error);
KV2_API int kv2_fw_log_message_size(kv2_firmware_log_message* message, kv2_error** error);
KV2_API unsigned int kv2_fw_log_message_timestamp(kv2_firmware_log_message* message, kv2_error** error);
KV2_API kv2_log_severity kv2_fw_log_message_severity(const kv2_firmware_log_message* message, kv2_error** error);

/* Loads the XML that describes the log format: 1 when it was accepted. */
KV2_API int kv2_init_fw_log_parser(kv2_device* device, const char* xml_content, kv2_error** error);
KV2_API kv2_firmware_log_parsed_message* kv2_create_fw_log_parsed_message(kv2_device* device, kv2_error** error);
KV2_API void kv2_delete_fw_log_parsed_message(kv2_firmware_log_parsed_message* message);
/* Parses `message` into `parsed`: 1, or 0 when the parser knows no such log. */
KV2_API int kv2_parse_firmware_log(kv2_device* device, kv2_firmware_log_message* message, kv2_firmware_log_parsed_message* parsed, kv2_error** error);
KV2_API const char* kv2_get_fw_log_parsed_message(kv2_firmware_log_parsed_message* parsed, kv2_error** error);
KV2_API const char* kv2_get_fw_log_parsed_file_name(kv2_firmware_log_parsed_message* parsed, kv2_error** error);
KV2_API const char* kv2_get_fw_log_parsed_thread_name(kv2_firmware_log_parsed_message* parsed, kv2_error** error);
KV2_API const char* kv2_get_fw_log_parsed_module_name(kv2_firmware_log_parsed_message* parsed, kv2_error** error);
KV2_API kv2_log_severity kv2_get_fw_log_parsed_severity(kv2_firmware_log_parsed_message* parsed, kv2_error** error);
KV2_API unsigned int kv2_get_fw_log_parsed_line(kv2_firmware_log_parsed_message* parsed, kv2_error** error);
KV2_API unsigned int kv2_get_fw_log_parsed_timestamp(kv2_firmware_log_parsed_message* parsed, kv2_error** error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_FIRMWARE_H */
