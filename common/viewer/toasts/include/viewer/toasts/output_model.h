// The output model: the program's bounded log that every panel writes to,
// the frame queues of the open dashboards, and the thread that collects and
// parses the firmware logs of the devices it is given.
#pragma once

#include "viewer/shell/animated_int.h"
#include "viewer/shell/single_consumer_queue.h"
#include "viewer/toasts/dashboard.h"

#include <kvwrap/kvwrap.h>
#include <kvwrap/processing.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv2 {

struct log_entry {
    std::string text;
    std::string file;
    int severity = 0;  // SDK log severity
    int line = 0;
    double gui_time = 0;  // seconds since the program started
    std::string time;     // local time, "HH:MM:SS"
    bool selected = false;
};

// Whether the device keeps firmware logs (SDK extension 47).
bool is_firmware_logger(const device& d);
// A firmware log entry's bytes as text: two lower-case hexadecimal digits
// and a blank per byte.
std::string firmware_log_hex(const unsigned char* data, int size);

class output_model {
public:
    static constexpr unsigned max_entries = 100;

    // Reads the panel settings and starts the firmware-log thread.
    output_model();
    // Stops the firmware-log thread (within one poll period) and joins it.
    ~output_model();
    output_model(const output_model&) = delete;
    output_model& operator=(const output_model&) = delete;

    // Appends a line stamped with the times; an empty text is ignored. The
    // oldest line goes once the log holds `max_entries`. Any thread.
    void add_log(int severity, const std::string& file, int line, const std::string& text);
    std::vector<log_entry> entries() const;

    // Hands a reference to the frame to every open dashboard's queue.
    void update_dashboards(frame f);
    // Adds the dashboard the factory makes under `name` ("Frame Drops per Second").
    void add_dashboard(const std::string& name);
    std::vector<std::shared_ptr<stream_dashboard>> dashboards() const;
    // Opens a bare queue of `capacity` frames fed like the dashboards.
    frame_queue open_dashboard(unsigned capacity = 1, bool keep_frames = false);

    // The devices whose firmware logs are collected while the switch is on.
    void set_firmware_log_devices(std::vector<device> devices);
    void enable_firmware_logs(bool on) { firmware_logs_on_ = on; }

    // Height of the output panel at the bottom of the view area.
    animated_int default_output_height{0, 0, 0, 0};

    std::atomic<bool> new_log{false};
    bool output_open = false;
    bool dashboard_open = true;
    bool search_open = false;
    std::string search_term;
    // Written by the frame-drops dashboard once a second: late frames and frames.
    int late_frames = 0;
    int frame_count = 0;

private:
    void firmware_log_thread();
    // Sleeps one poll period; false once the model is being destroyed.
    bool pause();

    single_consumer_queue<log_entry> log_{max_entries};
    std::atomic<bool> firmware_logs_on_{false};
    std::mutex devices_mutex_;
    std::vector<device> devices_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<stream_dashboard>> dashboards_;
    std::vector<frame_queue> queues_;
    std::mutex stop_mutex_;
    std::condition_variable stop_signal_;
    std::atomic<int> stop_{0};
    std::thread thread_;
};

}  // namespace kv2
