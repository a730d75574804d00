// Background jobs of the viewer and the toast that follows one. A job runs
// its flow on a detached thread of its own; the thread touches the viewer
// only through the invoker, which runs an action on the UI thread.
#pragma once

#include "viewer/shell/float_types.h"
#include "viewer/toasts/notification_model.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kv2 {

using invoker = std::function<void(std::function<void()>)>;

// The time source of the process toasts (tests inject their own).
using system_clock_source = std::function<std::chrono::system_clock::time_point()>;
system_clock_source system_clock_now();

class process_manager : public std::enable_shared_from_this<process_manager> {
public:
    explicit process_manager(std::string name) : process_name(std::move(name)) {}
    virtual ~process_manager() = default;

    // Launches the flow on a detached thread. The manager must be held by a
    // shared pointer.
    void start(invoker invoke);
    void fail(const std::string& text);
    void log(const std::string& line);
    std::string get_log() const;
    // Back to idle for another run; the log stays.
    void reset();
    // Copies the last error into `text` when the job failed.
    void get_error(std::string& text) const;

    // Tries `action` every 100 ms until it answers true (true) or `limit`
    // (100-ns units) has passed (false). An exception fails the job, calls
    // `cleanup` and gives false.
    bool check_for(const std::function<bool()>& action, const std::function<void()>& cleanup, int64_t limit);

    std::string last_error() const;
    const std::string process_name;

    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::atomic<float> progress{0};

protected:
    virtual void process_flow(std::function<void()> cleanup, invoker invoke) = 0;

private:
    mutable std::mutex log_mutex;
    std::string log_text;
    std::string last_error_;
};

// The smoothed progress bar: moves on at the last observed speed between
// updates, at most one further step ahead, never past 100.
struct progress_bar {
    float velocity = 5;
    std::chrono::system_clock::time_point last_update{};
    int last_progress = 0;
    float shown_progress = 0;
    float ceiling = 5;

    // Advances the shown value to `now` for a reported `progress`.
    void advance(int progress, std::chrono::system_clock::time_point now);
    void draw(ux_window& win, int bar_width, int progress, std::chrono::system_clock::time_point now);
};

class process_notification_model : public notification_model {
public:
    explicit process_notification_model(std::shared_ptr<process_manager> manager);

    void draw_progress_bar(ux_window& win, int bar_width);
    void draw_progress_effect(int x, int y) override;
    // Whether the completion effect shows at this moment.
    bool completion_effect_visible() const;

    // The end of a running toast's content: follows the manager's flags and
    // draws the bar (see the export and firmware toasts).
    void follow_manager(ux_window& win, int x, int y, std::string& error_message);
    // The flags part of it: done unpins the toast and starts its lifetime, a
    // failure (while collapsed) hands the error out and dismisses it. False
    // while the toast is expanded.
    bool follow_flags(std::string& error_message);
    void follow_undrawn(std::string& error_message) override;
    // The base colours with the window background of the state: accent blue
    // x 0.7 when done, else dark slate.
    void apply_state_colors(float fade);
    // The translucent header band with its title at (x + 9, y + 4).
    void draw_header(int x, int y, const std::string& title) const;
    // A button at the cursor whose colour pulses around `base` (times
    // 1 + 0.1 sin(t / 700), t in ms since the toast was made), hovered
    // `base` x 1.5; true when pressed.
    bool pulsing_button(const std::string& label, float width, float height, const float4& base) const;
    // `base` x (1 + 0.1 sin(t / 700)) in red, green and blue.
    float4 pulsed(const float4& base) const;

    std::chrono::system_clock::time_point now() const { return clock(); }

    std::shared_ptr<process_manager> manager;
    int process_state = 0;  // 0 idle, 1 running, 2 done, 3 failed
    int saved_state = 0;
    kv2::progress_bar progress_bar;
    system_clock_source clock = system_clock_now();
};

// An invoker that passes each action to the toast's UI-thread queue.
invoker toast_invoker(std::shared_ptr<notification_model> toast);

// The trophy of a finished job at (x + 10, y + 35) in the large font, then
// `text` at (x + 40, y + 35), wrapped to `wrap_width` when that is positive.
void draw_trophy_line(ux_window& win, int x, int y, const std::string& text, float wrap_width = 0);

// Ticks (100 ns) of a system time point, the unit of the toasts' times.
int64_t to_ticks(std::chrono::system_clock::time_point t);

}  // namespace kv2
