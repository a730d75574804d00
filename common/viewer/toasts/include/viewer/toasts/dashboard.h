// Dashboards: small live graphs about the incoming frames, each fed by its own
// frame queue and worker thread. The frame-drops dashboard counts per second
// the frames that arrived later than 1.5 frame periods after their stream's
// previous one.
#pragma once

#include <core/clock.h>
#include <kvwrap/kvwrap.h>
#include <kvwrap/processing.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kv2 {

class ux_window;

// The value and index ranges of a graph, widened where they are degenerate so
// that nothing divides by zero.
struct graph_bounds {
    float min_x = 0, max_x = 1, min_y = 0, max_y = 1;
    static graph_bounds of(const std::vector<std::pair<float, float>>& points);
    // Screen offset of a point in a plot area of width w and height h (y down).
    std::pair<float, float> place(float px, float py, float w, float h) const;
};

class stream_dashboard {
public:
    stream_dashboard(std::string name, int queue_size);
    virtual ~stream_dashboard();
    stream_dashboard(const stream_dashboard&) = delete;
    stream_dashboard& operator=(const stream_dashboard&) = delete;

    virtual void draw(ux_window& win, float x, float y, float w, float h) = 0;
    virtual int get_height() const { return 150; }
    virtual void clear(bool /*full*/) {}

    void add_frame(frame f) const { queue_.enqueue(std::move(f)); }
    const std::string& name() const { return name_; }
    bool close_requested() const { return close_request_; }

protected:
    virtual void process_frame(frame f) = 0;
    void add_point(float x, float y) { points_.emplace_back(x, y); }
    void draw_graph(ux_window& win, float w, float h);
    // Stops and joins the worker; subclasses call it first in their destructor.
    void stop();

    mutable std::mutex mutex_;

private:
    void worker_loop();

    std::string name_;
    frame_queue queue_;
    std::atomic<int> stop_{0};
    std::thread thread_;
    std::vector<std::pair<float, float>> points_;
    bool close_request_ = false;
};

class frame_drops_dashboard final : public stream_dashboard {
public:
    static constexpr int history_size = 100;

    frame_drops_dashboard(std::string name, int* late_frames_output, int* frame_count_output,
                          const clock_source& clock = clock_source::steady());
    ~frame_drops_dashboard() override;

    void draw(ux_window& win, float x, float y, float w, float h) override;
    int get_height() const override;
    void clear(bool full) override;

    // Counts one arrival of the stream `profile_id` at time t (seconds) with
    // the stream's frame rate fps.
    void count(int profile_id, double t, double fps);
    std::deque<int> history() const;
    // 0 "Viewer Processing Rate", 1 "Camera Timestamp Rate".
    void set_measurement(int m);

private:
    void process_frame(frame f) override;
    double now() const;

    const clock_source& clock_;
    std::map<int, double> arrivals_;
    int late_frames_ = 0;
    double second_start_;
    std::deque<int> history_;
    int* late_frames_output_;
    int* frame_count_output_;
    int frames_ = 0;
    std::atomic<int> measurement_{0};
};

}  // namespace kv2
