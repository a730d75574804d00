/* korvane2: network configuration of the series' Ethernet cameras.
 *
 * A device of KV2_EXTENSION_ETH_CONFIG_DEVICE keeps its network settings in
 * flash: the DDS domain, the connection priority, DHCP or a static address,
 * and the traffic shaping of its streams. Writes are checked against the
 * ranges below and stored at once; the camera uses them from its next reset
 * on. Addresses are four bytes, first byte first. The getters of the three
 * addresses give the configured address first and the one in use since the
 * last reset second. */
#ifndef KORVANE2_KV2_ETH_CONFIG_H
#define KORVANE2_KV2_ETH_CONFIG_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Link priorities. */
#define KV2_LINK_PRIORITY_USB_ONLY 0
#define KV2_LINK_PRIORITY_ETH_ONLY 1
#define KV2_LINK_PRIORITY_ETH_FIRST 2
#define KV2_LINK_PRIORITY_USB_FIRST 3
#define KV2_LINK_PRIORITY_DYNAMIC_ETH_FIRST 18
#define KV2_LINK_PRIORITY_DYNAMIC_USB_FIRST 19

/* 1 when the device's firmware offers the configuration, else 0. */
KV2_API int kv2_supports_eth_config(const kv2_device* device, kv2_error** error);

/* DDS domain, 0 to 232. */
KV2_API int kv2_get_eth_dds_domain(const kv2_device* device, kv2_error** error);
KV2_API void kv2_set_eth_dds_domain(kv2_device* device, int domain, kv2_error** error);
/* One of the link priorities above. */
KV2_API int kv2_get_eth_link_priority(const kv2_device* device, kv2_error** error);
KV2_API void kv2_set_eth_link_priority(kv2_device* device, int priority, kv2_error** error);
/* How long the camera waits for the preferred link, ms (2000 to 30000). */
KV2_API int kv2_get_eth_link_timeout(const kv2_device* device, kv2_error** error);
KV2_API void kv2_set_eth_link_timeout(kv2_device* device, int timeout_ms, kv2_error** error);
/* DHCP on (1) or off (0), and its time-out in seconds (0 to 255). */
KV2_API void kv2_get_eth_dhcp_config(const kv2_device* device, int* enabled, int* timeout_s, kv2_error** error);
KV2_API void kv2_set_eth_dhcp_config(kv2_device* device, int enabled, uint8_t timeout_s, kv2_error** error);
/* The static address, its netmask (contiguous) and the gateway. */
KV2_API void kv2_get_eth_ip_address(const kv2_device* device, uint8_t configured[4], uint8_t actual[4], kv2_error** error);
KV2_API void kv2_set_eth_ip_address(kv2_device* device, const uint8_t address[4], kv2_error** error);
KV2_API void kv2_get_eth_netmask(const kv2_device* device, uint8_t configured[4], uint8_t actual[4], kv2_error** error);
KV2_API void kv2_set_eth_netmask(kv2_device* device, const uint8_t netmask[4], kv2_error** error);
KV2_API void kv2_get_eth_gateway(const kv2_device* device, uint8_t configured[4], uint8_t actual[4], kv2_error** error);
KV2_API void kv2_set_eth_gateway(kv2_device* device, const uint8_t gateway[4], kv2_error** error);
/* Packet size, bytes (500 to 9000). */
KV2_API int kv2_get_eth_mtu(const kv2_device* device, kv2_error** error);
KV2_API void kv2_set_eth_mtu(kv2_device* device, int mtu, kv2_error** error);
/* Delay between the packets of a frame, usec (0 to 144). */
KV2_API int kv2_get_eth_transmission_delay(const kv2_device* device, kv2_error** error);
KV2_API void kv2_set_eth_transmission_delay(kv2_device* device, int delay_us, kv2_error** error);
/* Time to live of the stream packets, hops; 0: the system's default. */
KV2_API uint8_t kv2_get_eth_udp_ttl(const kv2_device* device, kv2_error** error);
KV2_API void kv2_set_eth_udp_ttl(kv2_device* device, uint8_t ttl, kv2_error** error);
/* Speed of the Ethernet link, Mbit/s; 0 when no link is up. */
KV2_API int kv2_get_eth_link_speed(const kv2_device* device, kv2_error** error);
/* Every setting back to its factory value. */
KV2_API void kv2_restore_default_eth_config(kv2_device* device, kv2_error** error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_ETH_CONFIG_H */
