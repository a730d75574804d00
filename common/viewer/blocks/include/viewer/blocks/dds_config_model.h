// The network configuration dialog of a device reached over Ethernet: the
// DDS domain, connection priority, DHCP or a static address and traffic
// shaping, read from the device when the dialog opens, written back in one
// fixed order (or reset to the factory values), then the device is reset.
// UI thread.
#pragma once

#include <kvwrap/kvwrap.h>

#include <array>
#include <cstdint>
#include <string>

namespace kv2 {

class ux_window;

// One device's values as the dialog shows them.
struct eth_values {
    using address = std::array<uint8_t, 4>;
    int dds_domain = 0;
    int link_priority = 0;
    int link_timeout = 0;
    bool dhcp_enabled = false;
    uint8_t dhcp_timeout = 0;
    address ip_address{};
    address netmask{};
    address gateway{};
    int mtu = 0;
    int transmission_delay = 0;
    uint8_t udp_ttl = 0;

    bool operator==(const eth_values& o) const;
    bool operator!=(const eth_values& o) const { return !(*this == o); }
};

// The choices of the connection-priority radio buttons.
enum class link_choice { ethernet_first, usb_first, dynamic };

// Rules of the dialog's inputs.
int clamp_dds_domain(int v);
int clamp_link_timeout(int v);
uint8_t clamp_dhcp_timeout(int v);
int clamp_mtu(int v);
int clamp_transmission_delay(int v);
uint8_t clamp_udp_ttl(int v);
link_choice link_choice_of(int priority);
int link_priority_of(link_choice choice, int link_speed);
// The address a typed text leaves: the parsed one, or `current` when the
// text does not parse or gives 0.0.0.0.
eth_values::address edited_address(const std::string& text, const eth_values::address& current);

class dds_config_model {
public:
    // Reads the device's values when it offers Ethernet configuration; SDK
    // errors reach the caller.
    explicit dds_config_model(kv2::device dev);

    void open() { open_requested = true; }
    void read_current();
    // The dialog, every frame while `supported`; a non-empty error text
    // closes it.
    void draw_window(ux_window& window, std::string& error_message);
    // Writes the edited values (or restores the factory ones) and resets the
    // device unless `no_reset`; failures go to `error_message`.
    void apply(std::string& error_message, bool restore_defaults);
    // The dotted-address input; true when the address changed.
    bool draw_ip_field(const std::string& label, eth_values::address& address);
    // The popup's id: "DDS Configuration##" + serial (or "Unknown").
    std::string popup_id() const;

    kv2::device device;
    kv2::eth_config_device eth_device;
    eth_values current;
    eth_values edited;
    int link_speed = 0;
    bool open_requested = false;
    bool no_reset = false;
    bool supported = false;

private:
    bool open_ = false;
};

}  // namespace kv2
