// Toasts with a fixed look and text: the focal-length calibration
// limitation, the frame-metadata warning, the software update alert, the
// up-to-date status, the self-calibration disclaimer and the welcome toast.
#pragma once

#include "viewer/toasts/process_manager.h"

#include <string>

namespace kv2 {

// A plain toast that leaves apply_fade_colors alone and so keeps the inherited colors; only its
// lifetime, height and content are its own.
class fl_cal_limitation_model : public notification_model {
public:
    fl_cal_limitation_model();
    int lifetime_ms() const override { return 10000; }
    // The fixed part already includes a 20 px button row, so the height stays 100 until a larger
    // font makes the row grow. The other toasts here follow the same pattern with their own base
    // height.
    int content_height() const override { return 100 + button_row_growth(); }
    void draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) override;
};

// Pinned until its Enable button (which enables frame metadata through the
// metadata helper) or Dismiss is used.
class metadata_warning_model : public notification_model {
public:
    metadata_warning_model();
    void apply_fade_colors(float fade) override;
    int lifetime_ms() const override { return 40000; }
    int content_height() const override { return 130 + button_row_growth(); }
    void draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) override;
};

// The texts are handed over once by the creator and cannot change while the toast is shown;
// another version needs a new toast.
class sw_recommended_update_alert_model : public notification_model {
public:
    sw_recommended_update_alert_model(std::string current, std::string recommended, std::string link);
    void apply_fade_colors(float fade) override;
    int lifetime_ms() const override { return 10000; }
    // The tallest base height of the toasts here.
    int content_height() const override { return 150 + button_row_growth(); }
    void draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) override;

    // Being const, these three members also rule out assigning one such toast to another.
    const std::string current_version;
    const std::string recommended_version;
    const std::string download_link;
};

class sw_update_up_to_date_model : public notification_model {
public:
    sw_update_up_to_date_model();
    void apply_fade_colors(float fade) override;
    int lifetime_ms() const override { return 10000; }
    int content_height() const override { return 65 + button_row_growth(); }
    void draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) override;
};

// Like the calibration limitation toast it inherits its fade colors, but it stays 15 s instead of
// 10.
class ucal_disclaimer_model : public notification_model {
public:
    ucal_disclaimer_model();
    int lifetime_ms() const override { return 15000; }
    int content_height() const override { return 110 + button_row_growth(); }
    void draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) override;
};

// Unlike the other toasts here it builds on process_notification_model, the base that the export
// toast also uses, so whatever it does not override comes from there and a change to that base
// reaches it too.
class version_upgrade_model : public process_notification_model {
public:
    // Marked explicit so that a bare integer never turns into a toast by implicit conversion.
    explicit version_upgrade_model(int api_version);
    void apply_fade_colors(float fade) override;
    // In milliseconds: 40 s, four times the default of notification_model.
    int lifetime_ms() const override { return 40000; }
    int content_height() const override { return 80 + button_row_growth(); }
    void draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) override;

    const int api_version;
    bool first_draw = true;
};

// The addresses the toasts open.
std::string documentation_page(const std::string& path);
// Takes the version as the same kind of integer that version_upgrade_model keeps in api_version.
std::string release_notes_page(int api_version);

}  // namespace kv2
