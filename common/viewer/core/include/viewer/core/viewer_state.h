// What the device, sensor, stream and filter models and the update and
// calibration flows share of the viewer: the stream views with their lock,
// the post-processing worker, the syncer, the notification and update
// models, the view flags they read or set, and the few viewer actions they
// start. The viewer model implements it; the models hold it by reference and
// never see the viewer's views or toolbar. UI thread, except where noted.
#pragma once

#include "viewer/blocks/syncer_model.h"
#include "viewer/core/post_processing_filters.h"
#include "viewer/core/stream_model.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/toasts/notifications_model.h"

#include <kvwrap/kvwrap.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace kv2 {

class device_model;
struct device_menu_entry;
class updates_model;
class viewer_state;

// What the update and calibration flows add to each device model. The
// viewer model installs them; each may be empty.
struct device_flow_hooks {
    // Once a device model is built (the update check of a new device).
    std::function<void(device_model&, viewer_state&)> added;
    // From a device model's destructor.
    std::function<void(device_model&)> removed;
    // The firmware and update-check entries at the end of the device menu.
    std::function<void(device_model&, std::vector<device_menu_entry>&, viewer_state&, std::string&)> menu_entries;
    // The calibration entries, drawn below the entries in the menu's popup.
    std::function<void(device_model&, viewer_state&, std::string&)> calibration_menu;
};

// "2.58.10" for 25810, the plain number below 10000.
std::string sdk_version_text(int version);

class viewer_state {
public:
    explicit viewer_state(kv2::context& ctx);
    virtual ~viewer_state();
    viewer_state(const viewer_state&) = delete;
    viewer_state& operator=(const viewer_state&) = delete;

    // Adds (or restarts) the view of a stream the sensor model started.
    virtual void add_stream_view(std::shared_ptr<subdevice_model> dev, const stream_profile& profile) = 0;
    // The first frame of a frameset (or the frame itself) that feeds the
    // point cloud; empty when none does. Worker thread.
    virtual frame pick_depth_source(frame f) = 0;
    // The first frame that textures the point cloud; empty when none does.
    // Worker thread.
    virtual frame pick_texture_source(frame f) = 0;
    // Ends a running 3D measurement (its depth stream stopped).
    virtual void disable_measurement() = 0;

    std::mutex streams_mutex;
    std::map<int, stream_model> streams;
    std::map<int, int> streams_origin;
    bool fullscreen = false;
    stream_model* maximized_stream = nullptr;
    std::shared_ptr<syncer_model> syncer;
    post_processing_filters post_processing;
    kv2::context& context;
    std::shared_ptr<notifications_model> notifications;
    std::atomic<bool> is_3d_view{false};  // read by the post-processing worker
    bool paused = false;
    bool metric_system = true;
    bool show_stop_button = true;
    std::atomic<bool> synchronization_enabled{true};
    std::atomic<bool> saved_synchronization{true};
    std::atomic<bool> occlusion_invalidation{true};  // read by the post-processing worker
    std::shared_ptr<updates_model> updates;  // made by the viewer model
    std::unordered_set<int> skipped_options;
    bool reflectivity_enabled = false;
    device_flow_hooks device_flows;
};

}  // namespace kv2
