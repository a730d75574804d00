// The "CAMERA CALIBRATION" window of one device: the depth calibration table
// field by field, edited live on the camera, loaded from and saved to JSON
// files, restored to the factory table and written to flash.
#pragma once

#include "viewer/blocks/calibration_tables.h"

#include <kvwrap/kvwrap.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv2 {

class ux_window;
class notifications_model;

class calibration_model {
public:
    calibration_model(kv2::device dev, std::shared_ptr<notifications_model> notifications);

    // Once per frame on the UI thread.
    void update(ux_window& win, std::string& error_message);

    // What the buttons do; each takes the changed flag of the frame.
    void open();
    void load(bool& changed);
    void save();
    void restore_factory(bool& changed);
    // Signs the working table, sets it and flashes it.
    void write_table();
    // Sends the working table to the camera; on a failure the first sensor
    // is closed and reopened with `streams` (empty: its own active streams)
    // and the table is sent once more.
    void apply_live(const std::vector<stream_profile>& streams);
    void set_accept_writing(bool accept);
    calibration_layout layout() const { return is_dravo ? calibration_layout::dravo : calibration_layout::arvo; }
    // The rectified entry the resolution list points at.
    int selected_resolution_code() const;

    kv2::device dev;
    bool open_requested = false;
    bool accept_writing = false;
    bool is_arvo = false;
    bool is_dravo = false;
    std::vector<uint8_t> calibration;
    std::vector<uint8_t> original;
    int selected_resolution = 0;
    std::weak_ptr<notifications_model> notifications;
    // The file dialog (mode 1 open, 2 save); an empty text when cancelled.
    std::function<std::string(int mode)> choose_file;

private:
    void draw_arvo_table(ux_window& win, std::string& error_message);
    void draw_dravo_table(ux_window& win, std::string& error_message);
    void draw_frame(ux_window& win, std::string& error_message, const std::function<void(bool&)>& fields,
                    bool arvo);
};

}  // namespace kv2
