/*
 * Shows a modal ImGui dialog for a camera's Ethernet settings and writes the edited ones back. Two
 * sets of values carry the state: current is what was last read from the device, edited is what
 * the widgets change. A request to open reads the device anew and copies current to edited; Apply
 * sends edited, and the camera is then reset unless the user has ruled that out. draw_window runs
 * once per frame, and open_ tells it at the end of a frame, or at the start of the next, whether
 * to close the popup.
 */
#include "viewer/blocks/dds_config_model.h"

#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/style_scope.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <core/error_message.h>
#include <kvutils/ip_address.h>

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace kv2 {

namespace {

constexpr float window_w = 620, window_h = 500;
constexpr float button_w = 115, button_h = 25;

// Ties the values into a tuple of references for comparison. A setting left out here would not
// count as a change, so editing it alone would keep Apply disabled.
auto fields(const eth_values& v) {
    return std::tie(v.dds_domain, v.link_priority, v.link_timeout, v.dhcp_enabled, v.dhcp_timeout, v.ip_address,
                    v.netmask, v.gateway, v.mtu, v.transmission_delay, v.udp_ttl);
}


// Refers to the widget drawn last, so it has to follow that widget directly.
void hover_tip(ux_window& window, const char* text) {
    if (!ImGui::IsItemHovered()) return;
    show_tooltip(text);
    window.request_hand_cursor();
}

// An integer input whose changes pass through `rule` into `target`.
template <class T, class Rule>
void int_input(const char* id, T& target, int step, int fast_step, Rule rule) {
    // ImGui edits an int, while some targets are single bytes. The rule sees the full number
    // before it is narrowed: 300 for the DHCP timeout becomes 255, where a plain cast would give
    // 44.
    int v = target;
    if (ImGui::InputInt(id, &v, step, fast_step)) target = static_cast<T>(rule(v));
}

}  // namespace

bool eth_values::operator==(const eth_values& o) const { return fields(*this) == fields(o); }

// Out-of-range input moves to the nearest limit: -5 becomes 0 and 240 becomes 232.
int clamp_dds_domain(int v) { return std::clamp(v, 0, 232); }
int clamp_link_timeout(int v) { return std::clamp(v, 2000, 30000); }
// Zero and negative input give 0, anything above 255 gives 255, so the cast cannot wrap.
uint8_t clamp_dhcp_timeout(int v) { return static_cast<uint8_t>(v > 255 ? 255 : v < 1 ? 0 : v); }
// The limit also applies to typed numbers: 100 becomes 500.
int clamp_mtu(int v) { return std::clamp(v, 500, 9000); }
int clamp_transmission_delay(int v) { return std::clamp(v, 0, 144); }
uint8_t clamp_udp_ttl(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Folds the device's number into three choices; a value outside 0 to 3, such as 18 or 19, counts
// as dynamic.
link_choice link_choice_of(int priority) {
    if (priority == 1 || priority == 2) return link_choice::ethernet_first;
    if (priority == 0 || priority == 3) return link_choice::usb_first;
    return link_choice::dynamic;
}

// Gives one number per choice, so it is not an exact inverse of link_choice_of: 1 reads as
// ethernet_first, which is written as 2, and 0 reads as usb_first, written as 3.
int link_priority_of(link_choice choice, int link_speed) {
    switch (choice) {
    case link_choice::ethernet_first: return 2;
    case link_choice::usb_first: return 3;
    case link_choice::dynamic: break;
    }
    // Dynamic has two numbers, picked by whether the device reported a link speed when it was last
    // read: 18 with one, 19 with 0.
    return link_speed != 0 ? 18 : 19;
}

// A text that parses to an empty address leaves the current one in place, so unusable input does
// not wipe the setting.
eth_values::address edited_address(const std::string& text, const eth_values::address& current) {
    const kvutils::ip_address parsed = kvutils::ip_address::from_string(text);
    return parsed.empty() ? current : parsed.bytes;
}

dds_config_model::dds_config_model(kv2::device dev) : device(dev), eth_device(dev) {
    if (!eth_device || !eth_device.supports_eth_config()) return;
    read_current();
    // Set last, after the first read went through; a camera without Ethernet configuration returns
    // above and is never queried.
    supported = true;
}

void dds_config_model::read_current() {
    const kv2::eth_config_device& e = eth_device;
    current.dds_domain = e.get_dds_domain();
    current.link_priority = e.get_link_priority();
    current.link_timeout = e.get_link_timeout();
    int dhcp_on = 0, dhcp_timeout = 0;
    e.get_dhcp_config(dhcp_on, dhcp_timeout);
    current.dhcp_enabled = dhcp_on != 0;
    current.dhcp_timeout = static_cast<uint8_t>(dhcp_timeout & 0xFF);
    current.ip_address = e.get_ip_address()[0];
    current.netmask = e.get_netmask()[0];
    current.gateway = e.get_gateway()[0];
    current.mtu = e.get_mtu();
    current.transmission_delay = e.get_transmission_delay();
    current.udp_ttl = e.get_udp_ttl();
    link_speed = e.get_link_speed();
    // Reached when every getter has succeeded. An exception on the way leaves edited as it was,
    // though current may already be partly new.
    edited = current;
}

// ImGui does not show what follows "##" but counts it in the ID, so cameras with different serial
// numbers get popups of their own under the same title.
std::string dds_config_model::popup_id() const {
    std::string serial = "Unknown";
    if (device && device.supports(KV2_CAMERA_INFO_SERIAL_NUMBER)) serial = device.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
    return "DDS Configuration##" + serial;
}

bool dds_config_model::draw_ip_field(const std::string& label, eth_values::address& address) {
    char buffer[16] = {};
    const std::string text = kvutils::ip_address::to_string(kvutils::ip_address{address});
    std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
    if (!ImGui::InputText(("##" + label).c_str(), buffer, sizeof buffer)) return false;
    const eth_values::address next = edited_address(buffer, address);
    // An edit that does not alter the address, or does not parse, is reported as no change.
    if (next == address) return false;
    address = next;
    return true;
}

// Either restores the defaults, ignoring edited, or sends every edited value, changed or not.
// Failures end up in error_message rather than leaving as exceptions, because the caller is
// between ImGui Begin and End calls.
void dds_config_model::apply(std::string& error_message, bool restore_defaults) {
    try {
        const kv2::eth_config_device& e = eth_device;
        if (restore_defaults) {
            e.restore_defaults();
        } else {
            e.set_dds_domain(edited.dds_domain);
            e.set_link_priority(edited.link_priority);
            e.set_link_timeout(edited.link_timeout);
            e.set_dhcp_config(edited.dhcp_enabled, edited.dhcp_timeout);
            e.set_ip_address(edited.ip_address);
            e.set_netmask(edited.netmask);
            e.set_gateway(edited.gateway);
            e.set_mtu(edited.mtu);
            e.set_transmission_delay(edited.transmission_delay);
            e.set_udp_ttl(edited.udp_ttl);
        }
    } catch (const std::exception& ex) {
        // A setter that throws skips the ones after it as well as the reset.
        error_message = std::string("Failed to set Ethernet configuration: ") + ex.what();
        open_ = false;
        return;
    }
    // Returns with open_ untouched; the buttons in draw_window clear it themselves.
    if (no_reset) return;
    open_ = false;
    try {
        kv2_error* err = nullptr;
        // The C interface reports failure through err. Handing it to error::handle inside the try
        // lets an exception from there reach error_message too.
        kv2_hardware_reset(device.get().get(), &err);
        error::handle(err);
    } catch (const std::exception& ex) {
        error_message = std::string("Failed to set Ethernet configuration: ") + ex.what();
    }
}

void dds_config_model::draw_window(ux_window& window, std::string& error_message) {
    const std::string id = popup_id();
    if (open_requested) {
        // Cleared before the read, so a device that fails is not asked again on each frame.
        open_requested = false;
        try {
            // Reading again also drops edits left over from a cancelled session.
            read_current();
            ImGui::OpenPopup(id.c_str());
            open_ = true;
        } catch (const std::exception& ex) {
            error_message = *ex.what() ? ex.what() : "Unknown exception";
        }
    }

    // Centres the dialog and keeps its corner on screen in a small window: a width of 1000 gives x
    // = 190, a width of 500 gives 0.
    const float x = std::max(0.f, static_cast<float>(window.width()) - window_w) / 2;
    const float y = std::max(0.f, static_cast<float>(window.height()) - window_h) / 2;
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(window_w, window_h));
    style_scope style;
    style.dialog();
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    // False means that the popup is not open, and then EndPopup must not be called.
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr, flags)) {
        open_ = false;
        return;
    }
    // A pending error, or open_ cleared outside this frame's buttons, closes the popup. It has
    // begun by now, so EndPopup is still due.
    if (!error_message.empty() || !open_) {
        open_ = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }

    // The font is pushed before the title is measured; otherwise the centring would use the width
    // in the normal font.
    ImGui::PushFont(window.get_large_font());
    const float title_w = ImGui::CalcTextSize("DDS Configuration").x;
    ImGui::SetCursorPos(ImVec2((window_w - title_w - 10) / 2, 10));
    ImGui::TextColored(ImVec4(white), "DDS Configuration");
    ImGui::PopFont();
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 15));

    ImGui::BeginChild("MainContent", ImVec2(window_w - 10, 400), true);
    ImGui::PushItemWidth(150);
    ImGui::TextUnformatted("Domain ID");
    ImGui::SameLine();
    int_input("##Domain ID", edited.dds_domain, 1, 100, clamp_dds_domain);

    if (ImGui::CollapsingHeader("Connection Priority")) {
        ImGui::TextUnformatted("Select connection priority:");
        link_choice choice = link_choice_of(edited.link_priority);
        if (ImGui::RadioButton("Ethernet First", choice == link_choice::ethernet_first))
            choice = link_choice::ethernet_first;
        // Tested after the Ethernet button and before the other two, so a click on Ethernet First
        // shows the timeout in the same frame.
        if (choice == link_choice::ethernet_first) {
            ImGui::SameLine(0, 50);
            ImGui::TextUnformatted("Link Timeout [ms]");
            ImGui::SameLine();
            int_input("##Link Timeout", edited.link_timeout, 100, 100, clamp_link_timeout);
        }
        if (ImGui::RadioButton("USB First", choice == link_choice::usb_first)) choice = link_choice::usb_first;
        if (ImGui::RadioButton("Dynamic Priority", choice == link_choice::dynamic)) choice = link_choice::dynamic;
        hover_tip(window, "Try connection type from last power up, switch if changed");
        edited.link_priority = link_priority_of(choice, link_speed);
    }

    if (ImGui::CollapsingHeader("Network Configuration")) {
        ImGui::Checkbox("Enable DHCP", &edited.dhcp_enabled);
        // Shows either the timeout or the static addresses. The hidden values stay in edited and
        // are still sent by apply.
        if (edited.dhcp_enabled) {
            ImGui::TextUnformatted("DHCP Timeout [seconds]");
            ImGui::SameLine();
            int_input("##DHCP Timeout", edited.dhcp_timeout, 1, 100, clamp_dhcp_timeout);
        } else {
            ImGui::TextUnformatted("Static IP Address");
            ImGui::SameLine();
            // Remembers where the first field starts, so the two below line up with it despite
            // their different labels.
            const float column = ImGui::GetCursorPosX();
            draw_ip_field("Static IP Address", edited.ip_address);
            ImGui::TextUnformatted("Subnet Mask");
            ImGui::SameLine(column);
            draw_ip_field("Subnet Mask", edited.netmask);
            ImGui::TextUnformatted("Gateway");
            ImGui::SameLine(column);
            draw_ip_field("Gateway", edited.gateway);
        }
    }

    if (ImGui::CollapsingHeader("Traffic Shaping")) {
        ImGui::TextUnformatted("MTU [bytes]");
        ImGui::SameLine();
        int_input("##MTU", edited.mtu, 500, 100, clamp_mtu);
        ImGui::TextUnformatted("Transmission Delay [us]");
        ImGui::SameLine();
        int_input("##Transmission Delay", edited.transmission_delay, 3, 100, clamp_transmission_delay);
        ImGui::TextUnformatted("UDP TTL [hops]");
        ImGui::SameLine();
        int_input("##UDP TTL", edited.udp_ttl, 1, 100, clamp_udp_ttl);
        ImGui::SameLine();
        ImGui::TextUnformatted("(0 means system default)");
    }

    ImGui::Separator();
    ImGui::Checkbox("No Reset after changes", &no_reset);
    // Works on the copies alone; the device is not contacted.
    if (ImGui::Button("Revert changes")) edited = current;
    hover_tip(window, "Revert to current configuration values");
    ImGui::PopItemWidth();
    ImGui::EndChild();

    ImGui::SetCursorPos(ImVec2(127.5f, ImGui::GetCursorPosY() + 8));
    // The edits stay in edited, but the next opening overwrites them.
    if (ImGui::Button("Cancel", ImVec2(button_w, button_h))) open_ = false;
    hover_tip(window, "Close without saving any changes");
    ImGui::SameLine();
    if (ImGui::Button("Factory Reset", ImVec2(button_w, button_h))) {
        apply(error_message, true);
        open_ = false;
    }
    hover_tip(window, "Reset settings back to defult values");
    ImGui::SameLine();
    // There is nothing to send while both sets are equal.
    draw_disabled_if(edited == current, [&] {
        if (ImGui::Button("Apply", ImVec2(button_w, button_h))) {
            apply(error_message, false);
            // Needed after a success with no_reset, where apply leaves open_ set.
            open_ = false;
        }
    });
    hover_tip(window, "Apply changes");
    // Must come before EndPopup, since it closes the popup being drawn.
    if (!open_) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace kv2
