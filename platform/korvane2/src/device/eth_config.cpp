// Network configuration of the Ethernet cameras, as their flash keeps it:
// one record per serial number, so that it outlives a reset. A camera uses
// the addresses it was configured with when it came up; a later write
// changes the configured values only.
#include <korvane2/kv2_eth_config.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "api_export.h"
#include "api_guard.h"
#include "device.h"
#include "ethernet_transport.h"

namespace kv2sim {

namespace {

using address = std::array<uint8_t, 4>;

// The initial values here are the factory settings for all but the addresses, which
// factory_settings fills in. They lie inside the ranges that the setters enforce, and a change to
// one should keep to them: domain 0 to 232, timeout 2000 to 30000 ms, MTU 500 to 9000, delay 0 to
// 144 us.
struct eth_settings {
    int dds_domain = 0;
    int link_priority = KV2_LINK_PRIORITY_DYNAMIC_ETH_FIRST;
    int link_timeout_ms = 4000;
    bool dhcp = false;
    uint8_t dhcp_timeout_s = 30;
    address ip{}, netmask{}, gateway{};
    int mtu = 9000;
    int transmission_delay_us = 0;
    uint8_t udp_ttl = 0;
};

// What is kept for one serial number. The factory part is written once, when the record is made;
// the setters change the configured part; the addresses in use change only when eth_store::with
// meets a new device object.
struct eth_record {
    eth_settings factory;
    eth_settings configured;
    address ip_in_use{}, netmask_in_use{}, gateway_in_use{};
    std::weak_ptr<const sim_device> booted;  // the device object that took the addresses in use
};

address parse_address(const std::string& text) {
    unsigned a, b, c, d;
    char rest;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4 || a > 255 || b > 255 || c > 255 ||
        d > 255)
        return {};
    return {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
}

// Takes the addresses that the device reports about itself, or fixed ones where it reports none.
eth_settings factory_settings(const sim_device& dev) {
    eth_settings s;
    s.ip = parse_address(dev.supports_info(KV2_CAMERA_INFO_IP_ADDRESS) ? dev.info(KV2_CAMERA_INFO_IP_ADDRESS)
                                                                       : "192.168.11.55");
    s.netmask = parse_address(dev.supports_info(KV2_CAMERA_INFO_SUBNET_MASK) ? dev.info(KV2_CAMERA_INFO_SUBNET_MASK)
                                                                            : "255.255.255.0");
    for (int i = 0; i < 4; ++i) s.gateway[i] = s.ip[i] & s.netmask[i];
    s.gateway[3] |= 1;
    return s;
}

// The one place where records live. They are keyed by serial number and not by device object, so a
// device that comes back under the same serial finds its configuration again. All access goes
// through with(), which brings the record up to date first.
class eth_store {
public:
    static eth_store& instance() {
        static eth_store store;
        return store;
    }

    // The device's record, brought up to the device object: a camera that
    // came up since the last call takes its configured addresses (or, with
    // DHCP, a link-local lease of its own).
    template <class F>
    auto with(const sim_device& dev, F f) {
        // Held while f runs, so f must not call the store again: the mutex is not recursive. The
        // record may only be used inside f; the plain auto return type hands back a copy, even if
        // f returned a reference.
        std::lock_guard<std::mutex> lock(mutex_);
        // Makes a record only for a serial number not seen before. For a known one the configured
        // values stay, whatever the new device object reports.
        auto [it, made] = records_.try_emplace(dev.serial());
        eth_record& r = it->second;
        if (made) r.factory = r.configured = factory_settings(dev);
        if (r.booted.lock().get() != &dev) {
            r.booted = dev.weak_from_this();
            if (r.configured.dhcp) {
                // The hash gives a serial number the same address throughout a run. Each of the
                // last two bytes lands in 1 to 254, so neither 0 nor 255 occurs: a hash of 258
                // gives 1 + 4 and 1 + 1, which is 169.254.5.2.
                const size_t h = std::hash<std::string>{}(dev.serial());
                r.ip_in_use = {169, 254, static_cast<uint8_t>(1 + h % 254), static_cast<uint8_t>(1 + (h >> 8) % 254)};
                r.netmask_in_use = {255, 255, 0, 0};
                r.gateway_in_use = {0, 0, 0, 0};
            } else {
                r.ip_in_use = r.configured.ip;
                r.netmask_in_use = r.configured.netmask;
                r.gateway_in_use = r.configured.gateway;
            }
        }
        return f(r);
    }

    // Forgets written configurations too. The next call for a device builds its record from the
    // factory settings and takes the addresses in use from them, even if the device has been
    // running all along.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::string, eth_record> records_;
};

// A device in recovery mode has no Ethernet configuration, whatever its connection type. The
// support test comes before the info is read.
bool offers_eth_config(const sim_device& dev) {
    if (dev.recovery() || !dev.supports_info(KV2_CAMERA_INFO_CONNECTION_TYPE)) return false;
    const std::string& c = dev.info(KV2_CAMERA_INFO_CONNECTION_TYPE);
    return c == "Ethernet" || c == "DDS";
}

// The gate in front of the getters and setters: a null handle, a disconnected device and a device
// without Ethernet each throw their own error. Callers evaluate it as an argument of with(), so it
// has finished before the store is locked.
sim_device& eth_camera(const kv2_device* d) {
    auto& dev = *require(d, "device").device;
    if (!dev.connected()) throw_disconnected("device " + dev.serial() + " is disconnected");
    if (!offers_eth_config(dev))
        throw_not_implemented("device " + dev.serial() + " has no Ethernet configuration");
    return dev;
}

// Both bounds are allowed values. The wide type takes every int unchanged, so one function serves
// all the settings.
void check_range(const char* what, long long v, long long lo, long long hi) {
    if (v < lo || v > hi)
        throw_invalid_value(std::string(what) + " " + std::to_string(v) + " is outside [" + std::to_string(lo) + ", " +
                            std::to_string(hi) + "]");
}

std::string text_of(const address& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

// Only null can be detected; the caller must provide four readable bytes, first octet first.
address read_address(const uint8_t* p, const char* name) {
    require(p, name);
    return {p[0], p[1], p[2], p[3]};
}

// A null target is skipped. The address getters rely on this for their optional "actual" output.
void write_address(uint8_t* out, const address& a) {
    if (out)
        for (int i = 0; i < 4; ++i) out[i] = a[i];
}

void check_host_address(const address& a) {
    if (a == address{} || a[0] == 0 || a[0] == 127 || a[0] >= 224)
        throw_invalid_value("IP address " + text_of(a) + " cannot be a camera's address");
}

void check_netmask(const address& m) {
    const uint32_t v = (uint32_t(m[0]) << 24) | (uint32_t(m[1]) << 16) | (uint32_t(m[2]) << 8) | m[3];
    // Contiguous ones from the top, at least one of them.
    if (v == 0 || ((~v + 1) & ~v) != 0) throw_invalid_value("netmask " + text_of(m) + " is not contiguous");
}

}  // namespace

// Makes the test callable from other source files, as the unnamed namespace hides the function
// itself.
bool device_offers_eth_config(const sim_device& dev) { return offers_eth_config(dev); }

void clear_eth_configurations() { eth_store::instance().clear(); }

}  // namespace kv2sim

using kv2sim::eth_camera;
using kv2sim::eth_record;
using kv2sim::eth_store;

extern "C" {

// Does not go through eth_camera, so a device without Ethernet gets the answer 0 instead of an
// error, and a disconnected one is still answered.
KV2_API int kv2_supports_eth_config(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, 0, [&] {
        const auto& dev = *kv2sim::require(device, "device").device;
        return kv2sim::device_offers_eth_config(dev) ? 1 : 0;
    });
}

// Generates a getter for one number, read from the configured settings. A failure returns 0, which
// is also a valid domain or delay, so a caller has to look at the error to tell them apart.
#define KV2_ETH_GET_INT(name, field)                                                                     \
    KV2_API int name(const kv2_device* device, kv2_error** error) {                                     \
        KV2_ENTRY(device);                                                                               \
        return KV2_GUARD(error, 0, [&] {                                                                 \
            return eth_store::instance().with(eth_camera(device), [](eth_record& r) { return int(r.configured.field); }); \
        });                                                                                              \
    }

KV2_ETH_GET_INT(kv2_get_eth_dds_domain, dds_domain)
KV2_ETH_GET_INT(kv2_get_eth_link_priority, link_priority)
KV2_ETH_GET_INT(kv2_get_eth_link_timeout, link_timeout_ms)
KV2_ETH_GET_INT(kv2_get_eth_mtu, mtu)
KV2_ETH_GET_INT(kv2_get_eth_transmission_delay, transmission_delay_us)
#undef KV2_ETH_GET_INT

KV2_API uint8_t kv2_get_eth_udp_ttl(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, uint8_t(0), [&] {
        // Written out by hand because the macro's getters return int and this one a byte.
        return eth_store::instance().with(eth_camera(device), [](eth_record& r) { return r.configured.udp_ttl; });
    });
}

KV2_API void kv2_set_eth_dds_domain(kv2_device* device, int domain, kv2_error** error) {
    KV2_ENTRY(device, domain);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        // The value is checked before the device, here and in the other setters with a range: a
        // bad number on a disconnected camera reports the number.
        kv2sim::check_range("DDS domain", domain, 0, 232);
        eth_store::instance().with(eth_camera(device), [&](eth_record& r) { r.configured.dds_domain = domain; });
    });
}

KV2_API void kv2_set_eth_link_priority(kv2_device* device, int priority, kv2_error** error) {
    KV2_ENTRY(device, priority);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        // The valid values have a gap: a run from 0 to 3 and the two dynamic modes 18 and 19. A
        // single range check would let 10 through.
        if (!(priority >= KV2_LINK_PRIORITY_USB_ONLY && priority <= KV2_LINK_PRIORITY_USB_FIRST) &&
            priority != KV2_LINK_PRIORITY_DYNAMIC_ETH_FIRST && priority != KV2_LINK_PRIORITY_DYNAMIC_USB_FIRST)
            kv2sim::throw_invalid_value("link priority " + std::to_string(priority) + " is not one of 0, 1, 2, 3, 18, 19");
        eth_store::instance().with(eth_camera(device), [&](eth_record& r) { r.configured.link_priority = priority; });
    });
}

KV2_API void kv2_set_eth_link_timeout(kv2_device* device, int timeout_ms, kv2_error** error) {
    KV2_ENTRY(device, timeout_ms);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        kv2sim::check_range("link timeout", timeout_ms, 2000, 30000);
        eth_store::instance().with(eth_camera(device), [&](eth_record& r) { r.configured.link_timeout_ms = timeout_ms; });
    });
}

KV2_API void kv2_get_eth_dhcp_config(const kv2_device* device, int* enabled, int* timeout_s, kv2_error** error) {
    KV2_ENTRY(device, enabled, timeout_s);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        // Both outputs are required and are tested before the store is entered, so a null second
        // pointer leaves the first output untouched.
        auto& on = kv2sim::require(enabled, "enabled");
        auto& t = kv2sim::require(timeout_s, "timeout_s");
        eth_store::instance().with(eth_camera(device), [&](eth_record& r) {
            on = r.configured.dhcp ? 1 : 0;
            t = r.configured.dhcp_timeout_s;
        });
    });
}

KV2_API void kv2_set_eth_dhcp_config(kv2_device* device, int enabled, uint8_t timeout_s, kv2_error** error) {
    KV2_ENTRY(device, enabled, timeout_s);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        kv2sim::check_range("DHCP switch", enabled, 0, 1);
        // The timeout is stored as given, any byte value, even with DHCP switched off. The switch
        // does not touch the addresses in use: with() looks at it when the next device object
        // comes up.
        eth_store::instance().with(eth_camera(device), [&](eth_record& r) {
            r.configured.dhcp = enabled != 0;
            r.configured.dhcp_timeout_s = timeout_s;
        });
    });
}

// Generates the getter and setter of one address. The getter copies the configured and the used
// address under one lock, so the two belong together; "configured" is required, "actual" may be
// null. The setter reads, then checks, then stores, so a refused address leaves the record as it
// was. The field's name also serves as the argument name in the null error.
#define KV2_ETH_ADDRESS(get_name, set_name, field, in_use, check)                                              \
    KV2_API void get_name(const kv2_device* device, uint8_t configured[4], uint8_t actual[4], kv2_error** error) { \
        KV2_ENTRY(device, configured, actual);                                                                  \
        return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {                                                    \
            kv2sim::require(configured, "configured");                                                         \
            eth_store::instance().with(eth_camera(device), [&](eth_record& r) {                                 \
                kv2sim::write_address(configured, r.configured.field);                                          \
                kv2sim::write_address(actual, r.in_use);                                                        \
            });                                                                                                 \
        });                                                                                                     \
    }                                                                                                           \
    KV2_API void set_name(kv2_device* device, const uint8_t value[4], kv2_error** error) {                     \
        KV2_ENTRY(device, value);                                                                               \
        return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {                                                    \
            const auto a = kv2sim::read_address(value, #field);                                                 \
            check(a);                                                                                           \
            eth_store::instance().with(eth_camera(device), [&](eth_record& r) { r.configured.field = a; });    \
        });                                                                                                     \
    }

KV2_ETH_ADDRESS(kv2_get_eth_ip_address, kv2_set_eth_ip_address, ip, ip_in_use, kv2sim::check_host_address)
KV2_ETH_ADDRESS(kv2_get_eth_netmask, kv2_set_eth_netmask, netmask, netmask_in_use, kv2sim::check_netmask)
KV2_ETH_ADDRESS(kv2_get_eth_gateway, kv2_set_eth_gateway, gateway, gateway_in_use, [](const kv2sim::address&) {})
#undef KV2_ETH_ADDRESS

KV2_API void kv2_set_eth_mtu(kv2_device* device, int mtu, kv2_error** error) {
    KV2_ENTRY(device, mtu);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        // The factory value of 9000 is the upper bound itself, so the MTU can only be lowered from
        // it.
        kv2sim::check_range("MTU", mtu, 500, 9000);
        eth_store::instance().with(eth_camera(device), [&](eth_record& r) { r.configured.mtu = mtu; });
    });
}

KV2_API void kv2_set_eth_transmission_delay(kv2_device* device, int delay_us, kv2_error** error) {
    KV2_ENTRY(device, delay_us);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        kv2sim::check_range("transmission delay", delay_us, 0, 144);
        eth_store::instance().with(eth_camera(device),
                                   [&](eth_record& r) { r.configured.transmission_delay_us = delay_us; });
    });
}

KV2_API void kv2_set_eth_udp_ttl(kv2_device* device, uint8_t ttl, kv2_error** error) {
    KV2_ENTRY(device, ttl);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        // Each byte value is accepted, 0 included, which is the factory setting; the parameter's
        // type is the only limit.
        eth_store::instance().with(eth_camera(device), [&](eth_record& r) { r.configured.udp_ttl = ttl; });
    });
}

// Asked from the transport and not from the store: the speed is not a configured value, and there
// is no setter for it.
KV2_API int kv2_get_eth_link_speed(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, 0, [&] { return kv2sim::ethernet_link_speed(eth_camera(device)); });
}

KV2_API void kv2_restore_default_eth_config(kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        // Copies the whole set back, the DHCP switch and the addresses included. The addresses in
        // use stay until a new device object for this serial comes up.
        eth_store::instance().with(eth_camera(device), [](eth_record& r) { r.configured = r.factory; });
    });
}

}  // extern "C"
