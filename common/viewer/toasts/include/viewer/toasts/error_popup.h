// The error popup: errors of a window frame wait in a list and are shown one
// at a time in a modal popup with "OK" and "Don't show this error again".
// A suppressed message (or one that differs from it only in hexadecimal
// words) becomes an error toast instead. UI thread.
#pragma once

#include "viewer/shell/error_popup_text.h"

#include <functional>
#include <string>
#include <vector>

namespace kv2 {

class notifications_model;
class ux_window;

struct popup {
    std::string header;
    std::string message;
    std::function<void()> custom_command;
};

// Queues `message` unless it is empty or already waiting; a suppressed one
// goes to the notifications as an error toast.
void add_error_popup(std::vector<popup>& popups, notifications_model& notifications, const std::string& message);

// Draws the front popup of the list (nothing when it is empty).
void draw_front_popup(ux_window& win, std::vector<popup>& popups);

// The body of an error popup: the reflowed, wrapped message, "OK" and the
// check box. "OK" removes the front popup.
void error_popup_body(std::vector<popup>& popups, notifications_model& notifications);

}  // namespace kv2
