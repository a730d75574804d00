// The model of one sensor of a device as the viewer uses it: the sensor and
// its device, its streaming and pause state, the blocks its stream views
// colourise and decode with, and the frame callback that feeds the viewer's
// post-processing. The device panel builds its controls around it.
#pragma once

#include "viewer/float_types.h"

#include <kvwrap/kvwrap.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kv2 {

class viewer_model;

class subdevice_model : public std::enable_shared_from_this<subdevice_model> {
public:
    subdevice_model(device dev, std::shared_ptr<kv2::sensor> s, viewer_model& viewer);
    ~subdevice_model();
    subdevice_model(const subdevice_model&) = delete;
    subdevice_model& operator=(const subdevice_model&) = delete;

    // Opens the sensor on the profiles and starts it; each frame goes to the
    // viewer's syncer or to its post-processing queue for the frame's
    // stream. Then adds a stream view per profile.
    void play(const std::vector<stream_profile>& profiles);
    // Stops and closes the sensor; its views go at the viewer's next frame.
    void stop();

    bool is_paused() const { return paused; }
    void pause() { paused = true; }
    void resume() { paused = false; }

    bool is_playback() const { return dev.is<playback>(); }

    std::shared_ptr<kv2::sensor> sensor;
    device dev;
    std::atomic<bool> streaming{false};
    std::atomic<bool> paused{false};
    std::map<int, bool> stream_enabled;
    float depth_units = 0.001f;   // metres per depth step
    rect normalized_zoom{0, 0, 1, 1};
    bool blocks_need_update = false;

    std::shared_ptr<colorizer> depth_colorizer;
    std::shared_ptr<processing_block> yuy2rgb;
    std::shared_ptr<processing_block> m420_to_rgb;
    std::shared_ptr<processing_block> y411;

private:
    void on_frame(frame f);

    viewer_model& viewer_;
    std::mutex start_mutex_;
    std::shared_ptr<syncer> syncer_;  // set before the sensor starts, cleared after it stopped
};

}  // namespace kv2
