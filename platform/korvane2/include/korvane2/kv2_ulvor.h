/* korvane2: transport settings of the series' Ethernet cameras. They are
 * process-wide and take effect for devices opened after the change. */
#ifndef KORVANE2_KV2_ULVOR_H
#define KORVANE2_KV2_ULVOR_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Port types of kv2_ulvor_query_ports_by_type. */
#define KV2_ULVOR_PORT_TYPE_STREAM 0
#define KV2_ULVOR_PORT_TYPE_CONTROL 1

/* Hands the program's command line to the transport (it reads its own
 * switches from it, if any). Never fails. */
KV2_API void kv2_ulvor_set_cli_args(int argc, const char* const* argv);

/* UDP port range for image streams; low must not exceed high. */
KV2_API void kv2_ulvor_set_port_range(uint16_t low, uint16_t high, kv2_error** error);
KV2_API void kv2_ulvor_get_port_range(uint16_t* low, uint16_t* high, kv2_error** error);
/* The ports of one type now in use. */
KV2_API kv2_ulvor_port_list* kv2_ulvor_query_ports_by_type(unsigned int port_type, kv2_error** error);
KV2_API int kv2_ulvor_get_port_count(const kv2_ulvor_port_list* list, kv2_error** error);
KV2_API uint16_t kv2_ulvor_get_port(const kv2_ulvor_port_list* list, int index, kv2_error** error);
KV2_API void kv2_ulvor_delete_port_list(kv2_ulvor_port_list* list);

/* Heartbeat time of the control channel, seconds (0.5 to 60). */
KV2_API void kv2_ulvor_set_heartbeat_time(double seconds, kv2_error** error);
KV2_API double kv2_ulvor_get_heartbeat_time(kv2_error** error);
/* Image buffers per stream (1 to 64). */
KV2_API void kv2_ulvor_set_buffer_count(unsigned int count, kv2_error** error);
KV2_API unsigned int kv2_ulvor_get_buffer_count(kv2_error** error);
/* Device diagnostics of the camera with this serial number on (1) or off (0):
 * 0 when done, -1 when no such camera is connected. */
KV2_API int kv2_ulvor_toggle_device_diagnostics(const char* serial, int enable, kv2_error** error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_ULVOR_H */
