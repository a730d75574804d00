// Self-calibration of the newer camera series: one short command sent
// through the SDK's on-chip calibration call while the camera works on its
// own streams, and the toast with its "Calibrate", "Calibrate Dry Run" and
// "Abort" buttons.
#pragma once

#include "viewer/toasts/process_manager.h"

#include <kvwrap/kvwrap.h>

#include <memory>
#include <string>

namespace kv2 {

class viewer_state;
class device_model;
class subdevice_model;

class dravo_on_chip_calib_manager : public process_manager {
public:
    // Refuses a device that reports another product line.
    dravo_on_chip_calib_manager(viewer_state& viewer, std::shared_ptr<subdevice_model> depth_sensor,
                                device_model& model, kv2::device dev);

    // The command text of each action: 0 run, 1 dry run, 2 abort.
    static const char* command_text(int action);
    // Safety sensor to service mode; the depth sensor's preset, projector
    // and auto exposure. UI thread, before the job starts.
    void prepare_calibration();
    // Sends the abort command; true when the camera confirms it. UI thread.
    bool send_abort();
    // Sets `option` unless it already holds `value`, and checks that it took.
    static void set_option_checked(const sensor& s, kv2_option option, float value);

    int action = 0;
    std::shared_ptr<subdevice_model> depth_sensor_model;
    kv2::device dev;
    device_model& model;

    // The time limits (ms) of a run and of the abort command.
    int run_time_limit_ms = 240000;
    int abort_time_limit_ms = 50000;

protected:
    void process_flow(std::function<void()> cleanup, invoker invoke) override;
};

class dravo_autocalib_notification_model : public process_notification_model {
public:
    dravo_autocalib_notification_model(std::string message, std::shared_ptr<dravo_on_chip_calib_manager> manager,
                                       bool expanded);

    std::shared_ptr<dravo_on_chip_calib_manager> get_manager() const;

    int content_height() const override;
    void draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) override;
    void draw_expanded_pane(ux_window&, std::string&) override {}

    // What the buttons and the manager's flags do, without the drawing.
    void press_calibrate();  // pages 0 and 4
    void press_abort();      // page 3
    void abort_now();        // page 5
    void follow_manager();   // page 3: done, failed
    // Page 2: the camera of product "0B6B" restarts once after a run.
    void reset_after_completion();

    std::string error_text;
    bool reset_done = false;
    bool aborted_ok = false;
};

}  // namespace kv2
