// Small widgets of the device panels: the link button and the yes/no popup.
// UI thread, inside an ImGui frame.
#pragma once

#include <string>

namespace kv2 {

class ux_window;

// A button of default size that opens `url`; asks for the hand cursor while
// hovered. Returns whether it is hovered.
bool link_button(ux_window& window, const char* label, const char* url);

// A modal question titled `title`: "Yes" and "No", or one "Close" with the
// warning text under the message when `information_only`. True in the frame
// in which the user answers; the answer goes to `choice`.
bool yes_no_popup(const char* title, const std::string& message, bool& choice, ux_window& window,
                  bool information_only = false, const std::string& warning = {});

}  // namespace kv2
