// The wizard toast of the on-chip calibration manager: one page at a time
// (setup, running, result, failure), starting the job, following it, and
// keeping the new table or going back to the original one.
#pragma once

#include "viewer/flows/on_chip_calib_manager.h"
#include "viewer/toasts/process_manager.h"

#include <memory>
#include <string>

namespace kv2 {

// "(Good)" below 0.25, "(Can be Improved)" below 0.75, else "(Requires Calibration)".
std::string health_rating(float value);
// A result page's number: `value` with `decimals` decimals, then `unit`; one
// that rounds to zero shows no sign.
std::string result_number_text(float value, int decimals, const char* unit);

class autocalib_notification_model : public process_notification_model {
public:
    autocalib_notification_model(std::string message, std::shared_ptr<on_chip_calib_manager> manager, bool expanded);

    std::shared_ptr<on_chip_calib_manager> get_manager() const;

    void apply_fade_colors(float fade) override;
    int content_height() const override;
    // The page's height with a 20 px button row.
    int page_height() const;
    // The result page's height at the smallest font.
    int result_page_height() const;
    void draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) override;
    // Pulses while an on-chip result is rated good.
    void draw_dismiss_button(ux_window& win, int x, int y) override;
    // The progress window of an expanded toast: progress, log and "OK".
    void draw_expanded_pane(ux_window& win, std::string& error_message) override;
    void dismiss(bool by_user) override;

    // What the pages' buttons and the manager's events do.
    void start_run(int kind, int page);     // the start sequence; kind 0 keeps the manager's
    void follow_manager();                  // pages 3, 9 and 10: done, failed
    void retry();                           // pages 1 and 11
    // The failure page `page` (1 or 11) with the run's error; the run's
    // streams and laser go back to what they were.
    void land_on_failure(int page);
    void choose_table(bool use_new);        // "New" / "Original"
    void close_result();                    // "Apply" / "Apply New" / "Keep Original"
    void toggle_options();                  // pages 5 and 6
    void press_get();                       // tare: measure the ground truth
    void press_back();                      // ground-truth setup
    void press_health_check();              // page 0, or once the manager started
    // The target rectangles of the page: shown while the run needs a target.
    void update_target_rectangles();
    // The ground-truth field's value; written to the settings when it changes.
    void set_ground_truth(float mm);
    float shown_ground_truth() const;

    bool use_new_calibration = true;
    std::string failure_text;

private:
    int failure_text_height_ = 0;  // of the failure page's wrapped text, as last drawn
    int page_growth_ = 0;          // of the ground-truth, focal-length and UV-mapping setup pages and the result page over their height, as last drawn
    // A float in a text box as an output stream writes it; true with the
    // edited value (text that is not a number reads as 0).
    static bool number_field(const std::string& label, float& value, float width);
    // The target width and height rows from (x, y), their fields
    // `field_width` wide (-1: to the toast's right margin) and never past it;
    // each writes its setting when edited. Returns the rows' height.
    int target_size_fields(const char* width_label, const char* width_tip, const char* height_label,
                            const char* height_tip, int x, int y, float field_width);
    void draw_result(int x, int y);
    invoker run_now() const;
    invoker toast();
};

}  // namespace kv2
