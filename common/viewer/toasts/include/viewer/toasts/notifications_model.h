// The notification list: accepts notifications from any thread, merges
// repeats and bursts of one kind, keeps at most six pending unpinned toasts
// besides the pinned ones, draws them as a stack at the right edge of the
// window (as many as fit), and copies every accepted notification into the
// output panel's log.
#pragma once

#include "viewer/toasts/notification_model.h"
#include "viewer/toasts/output_model.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv2 {

class notifications_model {
public:
    std::shared_ptr<notification_model> add_notification(const notification_data& data);
    std::shared_ptr<notification_model> add_notification_with_action(const notification_data& data,
                                                                     std::function<void()> action,
                                                                     bool use_action);
    void add_notification_model(std::shared_ptr<notification_model> toast);

    // Draws this frame's toasts; true when one of them is expanded. UI thread.
    bool draw_all(ux_window& win, int window_width, int window_height, std::string& error_message);

    // One log line for the output panel.
    void add_log(const std::string& text, int severity = 1);

    // The pending toasts, oldest first (a snapshot).
    std::vector<std::shared_ptr<notification_model>> pending_notifications() const;

    // The command lines of a toast's text: lines starting "$", without their
    // first two characters, each followed by "\n".
    static std::string command_lines(const std::string& text);

    output_model output;

private:
    void trim_locked();
    void draw_details_popup(ux_window& win);

    std::vector<std::shared_ptr<notification_model>> pending_;
    int next_index_ = 1;
    int max_pending_ = 6;
    mutable std::recursive_mutex lock_;
    std::shared_ptr<notification_model> selected_;
};

}  // namespace kv2
