// Small widgets of the device panels: the link button and the yes/no popup.
// UI thread, inside an ImGui frame.
#pragma once

#include <string>

namespace kv2 {

class ux_window;

// A button of default size that opens `url`; asks for the hand cursor while
// hovered. Returns whether it is hovered.
bool link_button(ux_window& window, const char* label, const char* url);

// Opens `url` in the browser. When that fails (no browser, a bad address)
// nothing is thrown: the address waits for draw_unopened_page, which says
// in the window that the page could not be opened and offers the address
// to copy. Returns whether the page was opened.
bool open_url_or_notice(const std::string& url);

// The address open_url_or_notice could not open, empty when none waits.
const std::string& unopened_page();

// Draws the notice of the page that could not be opened, a modal with the
// address in a selectable field, "Copy" and "OK". Called once per frame
// outside any popup.
void draw_unopened_page(ux_window& window);

// A modal question titled `title`: "Yes" and "No", or one "Close" with the
// warning text under the message when `information_only`. True in the frame
// in which the user answers; the answer goes to `choice`.
bool yes_no_popup(const char* title, const std::string& message, bool& choice, ux_window& window,
                  bool information_only = false, const std::string& warning = {});

}  // namespace kv2
