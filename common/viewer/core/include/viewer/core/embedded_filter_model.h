// The panel model of one filter that runs inside the camera: its option rows,
// its name and its on/off state (option 105), kept in step with the camera
// through the SDK's options-changed notification.
#pragma once

#include "viewer/core/option_model.h"

#include <kvwrap/kvwrap.h>

#include <imgui.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kv2 {

class subdevice_model;
class viewer_state;

class embedded_filter_model {
public:
    // Builds one option row per option of the filter, reads its state and
    // listens for changes. SDK errors before listening are thrown.
    embedded_filter_model(subdevice_model* model, kv2_embedded_filter_type type,
                          std::shared_ptr<embedded_filter> filter, viewer_state& viewer, std::string& error_message);
    virtual ~embedded_filter_model();
    embedded_filter_model(const embedded_filter_model&) = delete;
    embedded_filter_model& operator=(const embedded_filter_model&) = delete;

    // Every option row except the on/off option, in id order.
    void draw_options(viewer_state& viewer, bool update_read_only, bool is_streaming, std::string& error_message);
    // Switches the filter; `enabled` then holds what the camera reports.
    void enable(bool on);
    bool is_enabled() const { return enabled.load(); }
    // The options-changed report of the filter (SDK thread).
    void on_options_changed(const options_list& list);

    bool visible = true;
    viewer_state* viewer;
    std::atomic<bool> destroying{false};
    // Written by the UI thread and the notification thread.
    std::atomic<bool> enabled{false};
    std::shared_ptr<embedded_filter> filter;
    // Built by the constructor and never changed after; the notification
    // thread only updates the rows' values.
    std::map<int, option_model> option_models;
    std::string name;

private:
    void build_option_models(const std::string& owner_label, subdevice_model* model);
};

// The "Embedded-Filters" section of an open sensor section of the device
// panel: a tree node per visible filter with its option rows. For each filter
// a callback that draws its on/off control at the remembered cursor position
// is appended to `deferred` when `draw_toggle` is given. Draws nothing for a
// sensor without embedded filters.
using embedded_filter_toggle = std::function<void(ImVec2, embedded_filter_model&)>;
void draw_embedded_filters(subdevice_model& model, const std::string& panel_id, viewer_state& viewer,
                           std::string& error_message, std::vector<std::function<void()>>& deferred,
                           bool refresh, const embedded_filter_toggle& draw_toggle = {});

// Whether a value of the on/off option means on: anything but 0, NaN too.
inline bool embedded_filter_is_on(float value) { return value != 0.0f; }

}  // namespace kv2
