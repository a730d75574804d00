#pragma once
// The network configuration of a device reached over Ethernet: DDS domain,
// connection priority, DHCP or a static address, and traffic shaping.
#include <array>
#include <cstdint>
#include <type_traits>

#include "context.h"

namespace kv2 {

class eth_config_device : public device {
private:
    template <class F, class... A>
    auto call(F f, A... args) const {
        kv2_error* e = nullptr;
        if constexpr (std::is_void_v<decltype(f(_dev.get(), args..., &e))>) {
            f(_dev.get(), args..., &e);
            error::handle(e);
        } else {
            auto r = f(_dev.get(), args..., &e);
            error::handle(e);
            return r;
        }
    }
    template <class F>
    std::array<std::array<uint8_t, 4>, 2> addresses(F f) const {
        std::array<std::array<uint8_t, 4>, 2> out{};
        call(f, out[0].data(), out[1].data());
        return out;
    }
public:
    using address = std::array<uint8_t, 4>;

    eth_config_device(device d) : device(d.get()) { keep_if_extendable_to(KV2_EXTENSION_ETH_CONFIG_DEVICE); }

    bool supports_eth_config() const { return call(kv2_supports_eth_config) != 0; }

    int get_dds_domain() const { return call(kv2_get_eth_dds_domain); }
    void set_dds_domain(int domain) const { call(kv2_set_eth_dds_domain, domain); }
    int get_link_priority() const { return call(kv2_get_eth_link_priority); }
    void set_link_priority(int priority) const { call(kv2_set_eth_link_priority, priority); }
    int get_link_timeout() const { return call(kv2_get_eth_link_timeout); }
    void set_link_timeout(int timeout_ms) const { call(kv2_set_eth_link_timeout, timeout_ms); }
    // DHCP switch and its time-out in seconds.
    void get_dhcp_config(int& enabled, int& timeout_s) const { call(kv2_get_eth_dhcp_config, &enabled, &timeout_s); }
    void set_dhcp_config(bool enabled, uint8_t timeout_s) const {
        call(kv2_set_eth_dhcp_config, enabled ? 1 : 0, timeout_s);
    }
    // Each address getter gives the configured address, then the one in use.
    std::array<address, 2> get_ip_address() const { return addresses(kv2_get_eth_ip_address); }
    void set_ip_address(const address& a) const { call(kv2_set_eth_ip_address, a.data()); }
    std::array<address, 2> get_netmask() const { return addresses(kv2_get_eth_netmask); }
    void set_netmask(const address& a) const { call(kv2_set_eth_netmask, a.data()); }
    std::array<address, 2> get_gateway() const { return addresses(kv2_get_eth_gateway); }
    void set_gateway(const address& a) const { call(kv2_set_eth_gateway, a.data()); }
    int get_mtu() const { return call(kv2_get_eth_mtu); }
    void set_mtu(int mtu) const { call(kv2_set_eth_mtu, mtu); }
    int get_transmission_delay() const { return call(kv2_get_eth_transmission_delay); }
    void set_transmission_delay(int delay_us) const { call(kv2_set_eth_transmission_delay, delay_us); }
    uint8_t get_udp_ttl() const { return call(kv2_get_eth_udp_ttl); }
    void set_udp_ttl(uint8_t ttl) const { call(kv2_set_eth_udp_ttl, ttl); }
    int get_link_speed() const { return call(kv2_get_eth_link_speed); }
    void restore_defaults() const { call(kv2_restore_default_eth_config); }

};

}  // namespace kv2
