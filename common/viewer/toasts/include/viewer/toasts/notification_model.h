// A notification toast: a framed panel that slides in at the right edge of
// the window, stacks under the other toasts, fades out when its lifetime
// ends and slides out when dismissed. Subclasses draw their own content
// through the virtual operations. Always held by shared pointers.
#pragma once

#include "viewer/shell/single_consumer_queue.h"

#include <core/notification_data.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kv2 {

class ux_window;

// t = (x - a) / (b - a) clamped to [0, 1], then t²(3 - 2t).
float smoothstep(float x, float a, float b);

// The system clock in 100-ns units since the Unix epoch.
int64_t system_time_ticks();

class notification_model : public std::enable_shared_from_this<notification_model> {
public:
    using ticks = int64_t;  // 100 ns, system clock

    static std::shared_ptr<notification_model> create(const notification_data& data);
    virtual ~notification_model() = default;

    // Runs the posted actions, draws the toast at height `y` and returns the
    // action of a click (one that does nothing otherwise). UI thread.
    std::function<void()> draw(ux_window& win, int window_width, int y,
                               std::shared_ptr<notification_model>& selected, std::string& error_message);

    // Runs `action` on the UI thread at the toast's next draw and waits for
    // it; throws "Invoke operation failed!" when it threw or did not run
    // within 100 s. Job threads only.
    void invoke(std::function<void()> action);

    void snooze(int days);
    bool is_delayed() const;
    void clear_delay();

    void draw_text(const char* text, int x, int y, int box_height);
    std::string get_title() const;
    // The title wrapped to the text box's width (needs a current ImGui font).
    std::string shown_title() const;
    int text_box_width() const;
    static constexpr int text_margin_top = 5;
    // The bottom row of buttons follows the current font: each button is a
    // frame of the font high (20 px at the least) and stands 5 px above the
    // toast's lower edge. The row with its margins is button_row_height();
    // a page laid out for the 20 px row grows by button_row_growth().
    static float button_height();
    static int button_row_height();
    static int button_row_growth();
    // The top of the row in this toast drawn at height `y`.
    float button_row_y(float y) const;

    virtual void apply_fade_colors(float fade);
    virtual int lifetime_ms() const { return 10000; }
    virtual int content_height() const;
    virtual void draw_progress_effect(int x, int y);
    virtual void draw_content(ux_window& win, int x, int y, float fade, std::string& error_message);
    virtual void draw_dismiss_button(ux_window& win, int x, int y);
    virtual void draw_expanded_pane(ux_window& win, std::string& error_message);
    virtual void dismiss(bool by_user);
    // Toasts of one kind posted in a burst show as one: the category, the
    // severity and the text with its numbers left out ("" for a toast
    // without text: never folded).
    virtual std::string burst_kind() const;
    static std::string burst_kind_of(int category, int severity, const std::string& text);
    // The count shown on the toast: its repeats and the toasts folded into it.
    int shown_count() const { return repeat_count + folded; }
    // Takes a later toast of its burst in: its count and its newest text;
    // the lifetime starts again. The toast itself stays where it is.
    virtual void absorb(const notification_model& later);
    // A toast not drawn while its burst's toast is shown follows its job
    // here (nothing for a plain toast).
    virtual void follow_undrawn(std::string& /*error_message*/) {}

    // The configuration key of the snooze.
    std::string snooze_setting() const { return "notifications." + snooze_key + ".next"; }

    std::function<void()> click_action = [] {};
    int repeat_count = 1;
    int folded = 0;  // toasts of the same kind taken in (absorb)
    int height = 40;
    int index = 0;
    std::string text;
    double timestamp_ms = 0;
    int severity = 5;
    ticks created_at = system_time_ticks();
    int category = 4;
    bool ready_to_remove = false;
    int width = 320;
    int stack_step = 4;
    int max_stack_layers = 3;
    bool dismissed = false;
    bool expanded = false;
    bool visible = true;
    bool pinned = false;
    bool show_alongside_pinned = false;
    bool dismissed_by_user = false;
    bool can_dismiss = true;
    bool can_expand = true;
    bool clickable = false;
    bool has_dismiss_options = false;
    std::string snooze_key;
    float shown_x = 500000;
    float shown_y = 200;
    bool sliding = false;
    ticks slide_start = system_time_ticks();
    ticks lifetime_start = created_at - 5'000'000;
    single_consumer_queue<std::function<void()>> ui_actions{10};

protected:
    notification_model() = default;
};

}  // namespace kv2
