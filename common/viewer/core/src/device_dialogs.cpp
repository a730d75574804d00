// The device's network configuration and HDR preset dialogs, drawn with
// its menu, and the menu entry that opens the first.
#include "viewer/core/device_model.h"

#include "viewer/shell/ux_window.h"

#include <core/error_message.h>

namespace kv2 {

void device_model::add_network_menu_entry(std::vector<device_menu_entry>& entries, bool streaming) {
    if (!dds_config || !dds_config->supported) return;
    device_menu_entry e;
    e.label = "DDS Configuration";
    e.disabled = streaming;
    e.tooltip = std::string("Change the configuration of Ethernet based devices") +
                (streaming ? " (Disabled while streaming)" : "");
    e.action = [this] { dds_config->open(); };
    entries.push_back(std::move(e));
}

void device_model::draw_device_dialogs(ux_window& window, std::string& error_message) {
    try {
        if (hdr && hdr->is_supported()) hdr->draw_window(window, error_message);
    } catch (const kv2::error& e) {
        error_message = format_error_message(e);
    } catch (const std::exception& e) {
        error_message = e.what();
    }
    if (dds_config && dds_config->supported) dds_config->draw_window(window, error_message);
}

}  // namespace kv2
