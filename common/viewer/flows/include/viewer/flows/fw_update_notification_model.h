// The toast that offers, runs and reports one firmware update; expanded, a
// modal popup with the progress and the whole log.
#pragma once

#include "viewer/flows/firmware_update_manager.h"

namespace kv2 {

class fw_update_notification_model : public process_notification_model {
public:
    static std::shared_ptr<fw_update_notification_model> create(const std::string& text,
                                                                std::shared_ptr<firmware_update_manager> manager,
                                                                bool expanded);

    void apply_fade_colors(float fade) override;
    int content_height() const override { return (process_state == 2 ? 65 : 150) + button_row_growth(); }
    void draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) override;
    void draw_expanded_pane(ux_window& win, std::string& error_message) override;

    // What the Install button does: stops the device's streams and starts
    // the update.
    void install();

    // The texts of the current state.
    std::string header_text() const;
    std::string body_text() const;

protected:
    fw_update_notification_model(const std::string& text, std::shared_ptr<process_manager> manager, bool expanded);
};

}  // namespace kv2
