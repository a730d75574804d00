// The scrolling plot of a gyro or accelerometer stream: the three axes and
// the magnitude over the last 300 samples, one sample per 50 ms at most.
// UI thread; the mutex guards the series against a copy taken for drawing.
#pragma once

#include <core/clock.h>
#include <kvwrap/kvwrap.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv2 {

class graph_model {
public:
    graph_model(std::string title, int stream_type, bool with_magnitude,
                const clock_source& clock = clock_source::steady());

    // Every series back to `history_length` zeros.
    void reset();
    // Takes one sample from a motion frame of the graph's stream type, when
    // not paused and `update_interval` passed since the last one.
    void process(frame f);
    // The plot over the screen rectangle.
    void draw(float x, float y, float w, float h);
    void pause() { paused = true; }
    void resume() { paused = false; }
    bool is_paused() const { return paused; }

    // Copies of the series, oldest sample first.
    std::vector<float> series(char axis) const;

    float last_x = 0, last_y = 0, last_z = 0, last_magnitude = 0;
    bool with_magnitude;
    std::chrono::steady_clock::duration update_interval = std::chrono::milliseconds(50);
    clock_source::time_point last_update;
    bool paused = false;
    int history_length = 300;

private:
    void push(std::vector<float>& s, float v) const;

    std::vector<float> x_series_, y_series_, z_series_, magnitude_series_;
    mutable std::mutex series_mutex_;
    std::string title_;
    int stream_type_;
    const clock_source* clock_;
};

}  // namespace kv2
