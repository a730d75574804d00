// Pending software and firmware update offers and the updates window that
// shows them. Offers come from the update check; without any the window is
// not drawn.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kv2 {

class notifications_model;
class ux_window;

struct update_profile {
    std::string device_name;
    std::string serial;
    std::string description;
};

class updates_model {
public:
    void add_profile(update_profile p);
    bool has_updates() const;
    // Draws the updates window for this frame while offers are pending.
    void draw(notifications_model& notifications, ux_window& window, std::string& error_message);

private:
    std::vector<update_profile> profiles_;
    mutable std::mutex lock_;
};

}  // namespace kv2
