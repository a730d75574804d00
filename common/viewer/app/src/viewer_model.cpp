/*
 * Sets up the viewer's shared state, loads the stored settings into it and takes it down again in
 * an order that suits the threads using it. Construction installs the device flows and reports any
 * problem with the settings file before the settings are applied. The same settings routine can
 * run again later, optionally after replacing the whole configuration with another one. A small
 * processing filter also lives here, which pairs each frame passing through it with the raw frame
 * last shown as a texture.
 */
#include "viewer/app/viewer_model.h"

#include "viewer/flows/device_flows.h"
#include "viewer/shell/sdk_call.h"


namespace kv2 {

// Computes a times b for matrices stored row by row. For arrays stored column by column, as OpenGL
// does, the same arithmetic yields b times a, so check the layout before choosing the operand
// order. The sum goes into a separate array, so the result may be assigned to either operand.
std::array<float, 16> mat4_multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    std::array<float, 16> r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = sum;
        }
    return r;
}

// The callback keeps a plain pointer to the viewer, so the viewer must outlive any frame
// processing done here.
frameset_allocator::frameset_allocator(viewer_model* viewer)
    : filter([viewer](frame f, const frame_source& source) { combine(viewer, std::move(f), source); }, 1),
      owner_(viewer) {}

void frameset_allocator::combine(viewer_model* viewer, frame f, const frame_source& source) {
    // The shared pointer is copied so that the texture stays alive through this call even if the
    // viewer switches to another one.
    const std::shared_ptr<texture_buffer> texture = viewer->last_texture;
    frame raw;
    if (texture) raw = texture->last_frame(0);
    // With a raw frame at hand the result is a composite of both, raw frame first. Without a
    // texture, or before it has a frame, `f` is passed on alone, so each call delivers exactly one
    // result.
    if (raw) {
        source.frame_ready(source.allocate_composite_frame({raw, f}));
        return;
    }
    source.frame_ready(f);
}

viewer_model::viewer_model(kv2::context& ctx, bool log_set_by_command_line)
    : viewer_state(ctx), log_set_by_command_line(log_set_by_command_line), frameset_allocator(this) {
    updates = std::make_shared<updates_model>();
    install_device_flows(*this);
    look_at_origin_from({0, 0, -1});

    // The version is logged whatever the SDK says about the call.
    kv2_error* e = nullptr;
    const int version = kv2_get_api_version(&e);
    if (e) kv2_free_error(e);
    notifications->add_log("libkorvane version: " + sdk_version_text(version) + "\n", 1);
    // A settings file that could not be used is told in the window, with
    // what became of it.
    const std::string settings_problem = config_file::instance().load_problem();
    if (!settings_problem.empty()) notifications->add_notification({settings_problem, 2, 0});

    reload_settings();

    // The filter text contains null characters as separators, so its length is given explicitly:
    // 25 for the description, 1 null, 5 for the pattern and 2 closing nulls make 33. Built without
    // the length, the string would end at the first null.
    exporters.emplace(export_kind::ply,
                      exporter_info{"PLY", ".ply", std::string("Polygon File Format (PLY)\0*.ply\0\0", 33), {}});
    for (int id : {43, 44, 45, 19, 83, 98}) skipped_options.insert(id);
}

viewer_model::~viewer_model() {
    // The worker reads the views and the queue map: it goes first.
    post_processing.stop();
    // The views go outside the mutex: a view may hold the last reference to
    // a streaming sensor model, whose stop waits for its frame callback,
    // which takes the mutex.
    std::map<int, stream_model> views;
    {
        std::lock_guard<std::mutex> lock(streams_mutex);
        // Cleared under the same lock that empties the map, so code holding the mutex does not see
        // a maximized view that has already left `streams`. The swapped-out views are destroyed
        // when the body ends, after the lock is released.
        maximized_stream = nullptr;
        views.swap(streams);
    }
}

void viewer_model::reload_settings(const config_file* source) {
    config_file& settings = config_file::instance();
    // `settings` is a reference to the shared instance, so this assignment replaces the
    // configuration for the whole program, not just for this call.
    if (source) settings = *source;

    const int version = detail::sdk_call([](kv2_error** e) { return kv2_get_api_version(e); });
    // The notice appears once per newer library: the version is stored right after it, and a
    // missing entry counts as 0. Running an older library shows nothing and keeps the higher
    // stored number.
    if (settings.get_int("viewer_model.sdk_version", 0) < version) {
        notifications->add_notification(
            {"What's new in libkorvane " + sdk_version_text(version) + "`See the release notes for this version.", 1, 4});
        settings.set_int("viewer_model.sdk_version", version);
    }

    continue_with_current_fw = settings.get_or_default("viewer_model.continue_with_current_fw", false);
    is_3d_view = settings.get_or_default("viewer_model.is_3d_view", true);
    metric_system = settings.get_or_default("viewer_model.metric_system", true);
    if (settings.get_or_default("viewer_model.is_measuring", false)) measurement.enable();
    measurement.on_log = [this](const std::string& text) { notifications->add_log(text, 1); };
    // The unit setting is looked up at each call, so a later change of `metric_system` takes
    // effect without setting the callback again. Both callbacks capture this object and must not
    // be called after it is gone.
    measurement.is_metric = [this] { return metric_system; };

    glsl_for_rendering = settings.get("performance.glsl_for_rendering.v2");
    occlusion_invalidation = settings.get_or_default("performance.occlusion_invalidation", true);
    ground_truth_mm = settings.get_int("viewer_model.ground_truth_r", 1200);
    shading_mode = settings.get_int("viewer_model.shading_mode", 2);

    const int severity = settings.get_int("viewer_model.log_severity", 2);
    // A console log chosen on the command line takes precedence over the stored settings. The file
    // log below does not depend on this flag.
    if (!log_set_by_command_line) {
        // The registered default applies when nothing is stored.
        const bool to_console = settings.get("viewer_model.log_to_console");
        // The SDK is called even when console logging is off, with level 5 in place of the stored
        // severity.
        const int console = to_console ? severity : 5;
        detail::sdk_call(
            [&](kv2_error** err) { kv2_log_to_console(static_cast<kv2_log_severity>(console), err); });
    }
    if (settings.get_or_default("viewer_model.log_to_file", false)) {
        const std::string file = settings.get("viewer_model.log_filename");
        detail::sdk_call([&](kv2_error** err) {
            kv2_log_to_file(static_cast<kv2_log_severity>(severity), file.c_str(), err);
        });
    }

    show_skybox = settings.get_bool("performance.show_skybox", show_skybox_fallback);
    // draw_labeled_pointcloud enlarges its points three times for 1 and five times for 2; the
    // default 0 leaves them at the computed size.
    lpc_point_size = settings.get_int("viewer_model.lpc_point_size", 0);
    show_zones_3d = settings.get_or_default("viewer_model.show_safety_zones_3d", true);
}

void viewer_model::add_error_popup(ux_window&, const std::string& message) {
    // The kv2:: qualifier is required: inside the class the plain name finds this member, which
    // hides the free function.
    kv2::add_error_popup(popups, *notifications, message);
}

}  // namespace kv2
