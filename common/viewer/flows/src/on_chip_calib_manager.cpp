/*
 * Runs a calibration of a depth camera from start to end: it saves the viewer's state, streams in
 * the mode the chosen kind needs, measures, and puts back streams and settings. The value of
 * calib_kind selects the path throughout process_flow, with 4 for ground truth, 5 for focal
 * length, 6 for UV mapping and the other values for the plain calibration. Steps that touch the
 * sensor models go through the invoker. The old table is read before the run and the new one kept
 * beside it, so apply_calibration can switch between the two.
 */
#include "viewer/flows/on_chip_calib_manager.h"

#include "viewer/core/device_model.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/flows/firmware_update_manager.h"

#include <core/config_file.h>

#include <sstream>
#include <thread>

namespace kv2 {

namespace {

bool info_is(const device& d, kv2_camera_info info, const std::string& text) {
    return d.supports(info) && text == d.get_info(info);
}

// A stream prints six significant digits by default, so 0.123456789 becomes 0.123457 and 1.5 stays
// 1.5, without the trailing zeros of std::to_string.
std::string float_text(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

// Kind 3 is sent as type 2 with extra fields around the shared ones; every other kind is sent as
// type 0 with the shared fields alone.
std::string calibration_json(const calibration_parameters& p) {
    std::ostringstream s;
    // The flag is inverted here: scan_parameter_zero set to true sends 0.
    const int scan_parameter = p.scan_parameter_zero ? 0 : 1;
    const int scan_only = p.host_assistance != 0 ? 1 : 0;
    // Each field brings its own leading comma, so "calib type" has to be written first without
    // this helper. A speed of 3 adds a comma, a line break and "speed":3.
    auto field = [&](const char* name, int value) { s << ",\n \"" << name << "\":" << value; };
    // The fields both kinds send, in their order.
    auto scan_fields = [&] {
        field("speed", p.speed);
        field("average step count", p.average_step_count);
        field("scan parameter", scan_parameter);
        field("step count", p.step_count);
        field("apply preset", p.apply_preset ? 1 : 0);
        field("accuracy", p.accuracy);
        field("scan only", scan_only);
        field("interactive scan", 0);
    };
    const bool tare = p.calib_kind == 3;
    s << "{\n \"calib type\":" << (tare ? 2 : 0);
    field("host assistance", p.host_assistance);
    if (tare) {
        field("fl step count", p.fl_step_count);
        field("fy scan range", p.fy_scan_range);
        field("keep new value after sucessful scan", p.keep_new_value_after_scan);
        field("fl data sampling", p.fl_data_sampling);
        field("adjust both sides", p.adjust_both_sides);
        field("fl scan location", p.fl_scan_location);
        field("fy scan direction", p.fy_scan_direction);
        field("white wall mode", p.white_wall_mode);
    }
    scan_fields();
    if (tare) field("depth", 0);
    s << "}";
    return s.str();
}

on_chip_calib_manager::on_chip_calib_manager(viewer_state& viewer, std::shared_ptr<subdevice_model> depth_sensor,
                                             device_model& model, kv2::device dev,
                                             std::shared_ptr<subdevice_model> color_sensor, bool uv_full_mapping)
    : process_manager("On-Chip Calibration"),
      depth_sensor_model(std::move(depth_sensor)),
      color_sensor_model(std::move(color_sensor)),
      px_py_only(!uv_full_mapping),
      dev(std::move(dev)),
      viewer(viewer),
      model(model) {
    // Within this body plain dev names the constructor's parameter, which has already been moved
    // from, so the member must be reached through this.
    if (this->dev.supports(KV2_CAMERA_INFO_NAME)) device_name = this->dev.get_info(KV2_CAMERA_INFO_NAME);
    if (info_is(this->dev, KV2_CAMERA_INFO_CONNECTION_TYPE, "GMSL")) host_assistance = 1;
    if (this->dev.supports(KV2_CAMERA_INFO_FIRMWARE_VERSION))
        tare_health_supported = is_newer_version("05.12.14.100", this->dev.get_info(KV2_CAMERA_INFO_FIRMWARE_VERSION));
}

// The sensor models are shared and may outlive the manager, so the target marks are taken off them
// here.
on_chip_calib_manager::~on_chip_calib_manager() { clear_target_rectangles(); }

void on_chip_calib_manager::show_target_rectangles() {
    // Either model may be null, for instance when no colour sensor was passed in.
    for (auto* s : {depth_sensor_model.get(), color_sensor_model.get()})
        if (s) s->target = {true, 480, 240, 800, 480};
}

void on_chip_calib_manager::clear_target_rectangles() {
    for (auto* s : {depth_sensor_model.get(), color_sensor_model.get()})
        if (s) s->target = {};
}

void on_chip_calib_manager::apply_calibration(bool use_new) {
    const std::vector<uint8_t> table = use_new ? new_calib : old_calib;
    // process_flow empties new_calib at its start, so asking for the new table before a run has
    // produced one changes nothing on the device.
    if (table.empty()) return;
    auto_calibrated_device(dev).set_calibration_table(table);
}

// process_flow does not call this itself: it only sets the new table on the device through
// apply_calibration.
void on_chip_calib_manager::write_calibration() { auto_calibrated_device(dev).write_calibration(); }

void on_chip_calib_manager::record_calibration_notice() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string serial = depth_sensor_model->sensor->get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
    // The key contains the serial number, so each camera keeps its own time, and a later run
    // overwrites the earlier one.
    config_file::instance().set("viewer_model.last_calib_notice." + serial, std::to_string(seconds));
}

void on_chip_calib_manager::save_laser_and_thermal() {
    // A second call must not replace the user's values with those of the run. If the emitter was
    // at 1 and the run set it to 0, saving again would lose the 1.
    if (laser_saved) return;
    auto laser = depth_sensor_model->option_models.find(KV2_OPTION_EMITTER_ENABLED);
    if (laser != depth_sensor_model->option_models.end()) saved_laser_power = laser->second.value_as_float();
    auto thermal = depth_sensor_model->option_models.find(KV2_OPTION_THERMAL_COMPENSATION);
    if (thermal != depth_sensor_model->option_models.end())
        saved_thermal_compensation = thermal->second.value_as_float();
    laser_saved = true;
}

void on_chip_calib_manager::restore_laser_and_thermal() {
    if (!laser_saved) return;
    set_laser_power(saved_laser_power);
    set_thermal_compensation(saved_thermal_compensation);
    // Clearing the flag makes the restore happen once per save; a repeated call leaves later
    // changes by the user alone.
    laser_saved = false;
}

// Runs the whole calibration and reports failure by throwing, in which case done is not set here.
// Several invoked lambdas write to local variables that are read right afterwards, so the invoker
// must finish an action before it returns.
void on_chip_calib_manager::process_flow(std::function<void()> cleanup, invoker invoke) {
    (void)cleanup;
    new_calib.clear();  // a table is only ever the run's own
    invoke([this] { borrow_program_streams(); });
    stop_viewer(invoke);
    // The colour check comes after stop_viewer and before the notice is recorded, so a refused run
    // does not count as a calibration of this camera.
    if (calib_kind == 1 || calib_kind == 3) {
        bool colour_streaming = false;
        invoke([&] {
            for (const auto& s : model.sensor_models)
                if (s->sensor->is<color_sensor>() && s->streaming) colour_streaming = true;
        });
        if (colour_streaming) throw std::runtime_error("Turn off RGB Camera streaming before calibrating.");
    }
    record_calibration_notice();
    if (calib_kind == 5) log("Starting focal length calibration");
    else if (calib_kind == 6) log("Starting UV-Mapping calibration");
    else log("Starting OCC calibration at speed " + std::to_string(speed));

    saved_3d_view = viewer.is_3d_view.load();
    invoke([this] {
        // A view remembered from before a preview takes precedence over the current flag, and is
        // then reset so that it serves one run only.
        if (view_before_preview_) saved_3d_view = *view_before_preview_;
        view_before_preview_.reset();
    });
    viewer.is_3d_view = calib_kind != 4;

    // This must be read before the run changes anything, as apply_calibration(false) sets this
    // copy.
    old_calib = auto_calibrated_device(dev).get_calibration_table();

    // The current values are saved before they are changed. A selection remembered from before a
    // preview again takes precedence over the one in the model.
    invoke([&] {
        was_streaming = depth_sensor_model->streaming;
        saved_post_processing = depth_sensor_model->filters_enabled.load();
        depth_sensor_model->filters_enabled = false;
        save_laser_and_thermal();
        saved_selection = selection_before_preview_
                              ? selection_before_preview_
                              : std::make_shared<subdevice_ui_selection>(depth_sensor_model->selection);
        selection_before_preview_.reset();
        if (calib_kind == 6 && color_sensor_model)
            saved_color_selection = std::make_shared<subdevice_ui_selection>(color_sensor_model->selection);
    });
    // exchange turns synchronization off and returns the earlier setting in one step.
    saved_sync = viewer.synchronization_enabled.exchange(false);
    workspace_restored = false;

    // The rfind call at position 0 is a prefix test: a descriptor "3.2" keeps 30 frames per
    // second, "2.1" drops to 6, and a device without a descriptor keeps 30.
    int fps = 30;
    if (depth_sensor_model->device.supports(KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR) &&
        std::string(depth_sensor_model->device.get_info(KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR)).rfind("3.", 0) != 0)
        fps = 6;

    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    if (calib_kind == 5 || calib_kind == 6) viewer.is_3d_view = false;

    // Only kinds 4 and up use the fps found above. The others stream 1280x720 with a rate of 0
    // under host assistance, or else 256x144 at 90.
    if (calib_kind >= 4) start_streaming(1280, 720, fps, invoke);
    else if (host_assistance) start_streaming(1280, 720, 0, invoke);
    else start_streaming(256, 144, 90, invoke);

    // The emitter is off for kinds 4 and 5 and for this one camera name, and on for the rest;
    // thermal compensation is off for every kind. save_laser_and_thermal has already kept the
    // user's values.
    const bool laser_off = calib_kind == 4 || calib_kind == 5 || device_name == "Mernak Korvane Arvo-B5";
    invoke([&] {
        set_laser_power(laser_off ? 0.0f : 1.0f);
        set_thermal_compensation(0.0f);
    });

    switch (calib_kind) {
    case 4: get_ground_truth(invoke); break;
    case 5: calibrate_focal_length(invoke); break;
    case 6: calibrate_uv_map(invoke); break;
    default: calibrate(invoke); break;
    }

    if (calib_kind == 4) log("Tare ground truth is got: " + float_text(ground_truth));
    else if (calib_kind == 5) log("Focal length ratio is got: " + float_text(focal_length_imbalance));
    else if (calib_kind == 6) log("UV-Mapping calibration completed.");
    else log("Calibration completed, health factor = " + float_text(health));
    // The user judges a measurement's result by the depth with the emitter
    // back on; a calibration's table waits on the toast first.
    if (calib_kind == 4 || calib_kind == 5) invoke([&] { restore_laser_and_thermal(); });

    // Kind 6 leaves its streams running and its saved selections in place; for the other kinds the
    // streams stop before the selections are put back.
    if (calib_kind != 6) {
        stop_viewer(invoke);
        invoke([&] {
            if (saved_selection) depth_sensor_model->selection = *saved_selection;
            saved_selection.reset();
            if (saved_color_selection && color_sensor_model) color_sensor_model->selection = *saved_color_selection;
            saved_color_selection.reset();
        });
    }
    if (calib_kind == 1 || calib_kind == 3 || calib_kind == 5) {
        if (calib_kind == 5) viewer.is_3d_view = true;
        // The program's own streams come back where the run borrowed them;
        // else the sensor model streams the restored selection.
        bool given_back = false;
        invoke([&] {
            // The flag is copied before the streams are given back, because that call may change
            // it.
            given_back = program_streams_lent_;
            give_back_program_streams();
        });
        if (!given_back) start_streaming(0, 0, 0, invoke);
        apply_calibration(true);
    }
    // Reached only when no step threw; progress is complete before done is set.
    progress = 100;
    done = true;
}

}  // namespace kv2
