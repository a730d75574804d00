// The output panel's model: the bounded log that every panel writes to, the
// panel height the 2D view leaves free for it, and the frame queues of the
// open dashboards.
#pragma once

#include "viewer/animated_int.h"

#include <kvwrap/processing.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kv2 {

struct log_entry {
    int severity = 0;  // SDK log severity
    std::string file;
    int line = 0;
    std::string text;
    std::string time;  // local time, "HH:MM:SS"
};

class output_model {
public:
    static constexpr size_t max_entries = 1000;

    // Appends a line stamped with the local time; an empty text is ignored.
    // The oldest line goes when the log is full. Any thread.
    void add_log(int severity, const std::string& file, int line, const std::string& text);
    std::vector<log_entry> entries() const;

    // Hands a reference to the frame to every open dashboard's queue.
    void update_dashboards(frame f);
    // Opens a dashboard fed by a queue of `capacity` frames.
    frame_queue open_dashboard(unsigned capacity = 1, bool keep_frames = false);

    // Height of the output panel at the bottom of the view area.
    animated_int default_output_height{0, 0, 0, 0};

private:
    mutable std::mutex mutex_;
    std::deque<log_entry> entries_;
    std::vector<frame_queue> dashboards_;
};

}  // namespace kv2
