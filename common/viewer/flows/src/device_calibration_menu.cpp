// The calibration entries of the device menu, and the recovery of the
// firmware logs kept in the camera's flash.
#include "viewer/flows/device_flows.h"

#include "viewer/core/viewer_state.h"
#include "viewer/flows/autocalib_notification_model.h"
#include "viewer/flows/dravo_calibration.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/toasts/fixed_toasts.h"
#include "viewer/toasts/notifications_model.h"

#include <core/config_file.h>
#include <core/error_message.h>

#include <imgui.h>

#include <fstream>
#include <iterator>

namespace kv2 {

namespace {

constexpr const char* source_file = "common/device-model";
constexpr const char* streaming_suffix = " (Disabled while streaming)";
constexpr const char* on_chip_tooltip =
    "This will improve the depth noise.\nPoint at a scene that normally would have > 50 %% valid depth pixels,\nthen "
    "press calibrate.The health-check will be calculated.\nIf >0.25 we recommend applying the new "
    "calibration.\n\"White wall\" mode should only be used when pointing at a flat white wall with projector on";
constexpr const char* focal_length_tooltip =
    "Focal length calibration is used to adjust camera focal length with specific target.";
constexpr const char* tare_tooltip =
    "Tare calibration is used to adjust camera absolute distance to flat target.\nUser needs either to enter the "
    "known ground truth or use the get button\nwith specific target to get the ground truth.";

// Adds `toast` on `page`, dismisses the device's earlier toasts of kind T
// and keeps the new one.
template <class T>
void show_calibration_toast(device_model& model, viewer_state& viewer, std::shared_ptr<process_notification_model> toast,
                            int page) {
    // The toast is added to the viewer before its page is set and before the device's list is
    // locked; model.mutex guards only related_notifications here.
    viewer.notifications->add_notification_model(toast);
    toast->show_alongside_pinned = true;
    toast->process_state = page;
    std::lock_guard<std::mutex> lock(model.mutex);
    // The new toast joins the list only after this loop, so it does not dismiss itself. Toasts
    // that do not cast to T stay open.
    for (auto& n : model.related_notifications)
        if (std::dynamic_pointer_cast<T>(n)) n->dismiss(false);
    model.related_notifications.push_back(std::move(toast));
}

// The older wizard on `page` over a new manager.
std::shared_ptr<on_chip_calib_manager> open_wizard(device_model& model, viewer_state& viewer,
                                                   std::shared_ptr<subdevice_model> sensor, int page,
                                                   std::shared_ptr<subdevice_model> colour = nullptr) {
    // The manager is shared with the toast and also returned, so that a caller can start preview
    // streams on it. Without a colour sensor argument the manager gets a null one.
    auto manager = std::make_shared<on_chip_calib_manager>(viewer, sensor, model, model.device, colour);
    show_calibration_toast<autocalib_notification_model>(
        model, viewer, std::make_shared<autocalib_notification_model>("", manager, false), page);
    return manager;
}

// Does the same with the Dravo manager and toast types. Nothing is returned because its callers
// start no preview.
void open_dravo_toast(device_model& model, viewer_state& viewer, std::shared_ptr<subdevice_model> sensor, int page) {
    auto manager = std::make_shared<dravo_on_chip_calib_manager>(viewer, sensor, model, model.device);
    show_calibration_toast<dravo_autocalib_notification_model>(
        model, viewer, std::make_shared<dravo_autocalib_notification_model>("", manager, false), page);
}

// Gives "unknown" when the sensor lacks the field. As a USB type this does not start with "3.", so
// the focal length check below treats it like a slow link.
std::string sensor_info(const subdevice_model& s, kv2_camera_info info) {
    return s.sensor->supports(info) ? s.sensor->get_info(info) : "unknown";
}

// Gives an empty string when the device lacks the field, so comparisons with a product line or id
// simply fail.
std::string info_text(const device& d, kv2_camera_info info) {
    return d.supports(info) ? std::string(d.get_info(info)) : std::string();
}

// Searching backwards from position 0 can match only at the start: "3.2" starts with "3.", while
// "2.3." does not.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Runs a chosen entry's action; its failure becomes the panel's error message.
void act(std::string& error_message, const std::function<void()>& action) {
    try {
        // Exceptions stop here, so a failing action does not break off the drawing of the menu. On
        // success error_message is left as it was.
        action();
    } catch (const kv2::error& e) {
        error_message = format_error_message(e);
    } catch (const std::exception& e) {
        error_message = e.what();
    }
}

void hover_tooltip(const char* text, bool even_disabled = false) {
    // ImGui does not report a greyed item as hovered unless this flag is given, so tooltips that
    // explain a disabled entry must ask for it.
    if (ImGui::IsItemHovered(even_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) show_tooltip_format("%s", text);
}

// Drawn only for devices that support auto calibration and have a calibration model. Choosing it
// just sets a flag on that model and opens nothing here.
void draw_calibration_data_entry(device_model& model) {
    if (!model.calibration || !model.device.is<auto_calibrated_device>()) return;
    if (ImGui::Selectable("Calibration Data")) model.calibration->open_requested = true;
    hover_tooltip("Access low level camera calibration parameters");
}

}  // namespace

// Picks the entries by product line; anything other than "Dravo", including a device that reports
// no product line, gets the Arvo set. If the chosen function finds no self-calibrating sensor, two
// greyed entries take its place.
void draw_calibration_menu(device_model& model, viewer_state& viewer, std::string& error_message) {
    const bool dravo = info_text(model.device, KV2_CAMERA_INFO_PRODUCT_LINE) == "Dravo";
    const bool drawn = dravo ? draw_dravo_calibration_entries(model, viewer, error_message)
                             : draw_arvo_calibration_entries(model, viewer, error_message);
    if (drawn) return;
    ImGui::Selectable("On-Chip Calibration", false, ImGuiSelectableFlags_Disabled);
    ImGui::Selectable("Tare Calibration", false, ImGuiSelectableFlags_Disabled);
}

// Draws the calibration entries for one kind of device and returns false, before drawing anything,
// if there is no self-calibrating sensor. The caller relies on that to add its placeholders
// without duplicates.
bool draw_arvo_calibration_entries(device_model& model, viewer_state& viewer, std::string& error_message) {
    const kv2::device& device = model.device;
    // A streaming colour sensor greys the on-chip and tare entries. The focal length entry stays
    // available.
    bool colour_streaming = false;
    for (const auto& s : model.sensor_models)
        if (s->sensor->is<color_sensor>() && s->streaming) colour_streaming = true;
    const auto self = model.self_calibrating_sensor();
    if (!self) return false;

    const std::string pid = sensor_info(*self, KV2_CAMERA_INFO_PRODUCT_ID);
    const std::string usb = sensor_info(*self, KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR);
    const bool show_disclaimer = pid == "0AD2" || pid == "0AD3";
    // Holds for three product ids when the USB type does not start with "3.". For example, "0B5C"
    // on "2.1" is limited and on "3.2" is not.
    const bool focal_length_limited = (pid == "0B5C" || show_disclaimer) && !starts_with(usb, "3.");
    // Adds its toast for two product ids only and does nothing for the rest, so the actions can
    // call it unconditionally.
    auto disclaimer = [&] {
        if (show_disclaimer) viewer.notifications->add_notification_model(std::make_shared<ucal_disclaimer_model>());
    };
    const auto disabled = colour_streaming ? ImGuiSelectableFlags_Disabled : 0;

    if (ImGui::Selectable("On-Chip Calibration", false, disabled))
        act(error_message, [&] {
            disclaimer();
            open_wizard(model, viewer, self, 7);
        });
    hover_tooltip(on_chip_tooltip);

    if (info_text(device, KV2_CAMERA_INFO_PRODUCT_ID) != "1155") {
        if (ImGui::Selectable("Focal Length Calibration"))
            act(error_message, [&] {
                // The limitation toast replaces the wizard: the action returns before any manager
                // is created or stream touched.
                if (focal_length_limited) {
                    viewer.notifications->add_notification_model(std::make_shared<fl_cal_limitation_model>());
                    return;
                }
                const auto colour = model.first_colour_sensor();
                disclaimer();
                // The preview starts once the wizard's toast is in place. start_preview_streams
                // swallows its own exceptions, so what can reach error_message comes from the
                // steps before it.
                open_wizard(model, viewer, self, 12, colour)->start_preview_streams();
            });
        hover_tooltip(focal_length_tooltip);
    }

    if (ImGui::Selectable("Tare Calibration", false, disabled))
        act(error_message, [&] {
            disclaimer();
            open_wizard(model, viewer, self, 5);
        });
    hover_tooltip(tare_tooltip);

    draw_calibration_data_entry(model);

    if (is_firmware_logger(device)) {
        // Not wrapped in act(), since recover_flash_logs writes its failures to the output log and
        // not to the panel's error message.
        if (ImGui::Selectable("Recover Logs from Flash")) recover_flash_logs(model, viewer);
        hover_tooltip("Recovers last set of firmware logs prior to camera shutdown / disconnect");
    }
    return true;
}

// Offers two sets of entries: devices with "Dravo-F5" in their name use the older wizard, and the
// others get the Dravo toast with a dry run. Returns false before drawing if no sensor can
// calibrate itself.
bool draw_dravo_calibration_entries(device_model& model, viewer_state& viewer, std::string& error_message) {
    const bool streaming = model.any_streaming();
    const auto self = model.self_calibrating_sensor();
    if (!self) return false;
    const bool is_f5 = info_text(model.device, KV2_CAMERA_INFO_NAME).find("Dravo-F5") != std::string::npos;
    // Unlike in the Arvo menu, any running stream disables the entry, not just colour.
    const auto disabled = streaming ? ImGuiSelectableFlags_Disabled : 0;
    // Repeats the label as a tooltip and adds the reason while streaming. It is shown on disabled
    // entries too, where the reason matters most.
    auto streaming_tooltip = [&](const std::string& label) {
        const std::string text = label + (streaming ? streaming_suffix : "");
        hover_tooltip(text.c_str(), true);
    };

    if (ImGui::Selectable("On-Chip Calibration", false, disabled))
        act(error_message, [&] {
            if (is_f5) open_wizard(model, viewer, self, 0);
            else open_dravo_toast(model, viewer, self, 0);
        });
    // The F5 tooltip explains the calibration itself, so it does not mention streaming even when
    // the entry is greyed.
    if (is_f5) hover_tooltip(on_chip_tooltip, true);
    else streaming_tooltip("On-Chip Calibration");

    if (is_f5) {
        // The focal length and tare entries of the F5 do not take the disabled flag, so they can
        // be chosen while streaming.
        if (ImGui::Selectable("Focal Length Calibration"))
            act(error_message,
                [&] { open_wizard(model, viewer, self, 12, model.first_colour_sensor())->start_preview_streams(); });
        hover_tooltip(focal_length_tooltip);
        if (ImGui::Selectable("Tare Calibration")) act(error_message, [&] { open_wizard(model, viewer, self, 5); });
        hover_tooltip(tare_tooltip);
        draw_calibration_data_entry(model);
    } else {
        // The dry run opens the same toast as the real calibration and differs only in the
        // starting page, 4 instead of 0.
        if (ImGui::Selectable("Dry Run On-Chip Calibration", false, disabled))
            act(error_message, [&] { open_dravo_toast(model, viewer, self, 4); });
        streaming_tooltip("Dry Run On-Chip Calibration");
    }
    return true;
}

// Copies the logs from the camera's flash to the output window, as text where the parser
// definition allows it and as hex otherwise. It runs to the end of the stored logs before
// returning to the caller.
void recover_flash_logs(device_model& model, viewer_state& viewer) {
    output_model& out = viewer.notifications->output;
    kv2_device* dev = model.device.get().get();
    bool parser_ready = false;
    const std::string path = config_file::instance().get("viewer_model.hwlogger_xml").str();
    // The definition file is optional: if it cannot be opened, parser_ready stays false without a
    // warning and the entries come out as hex.
    if (std::ifstream file{path}) {
        const std::string xml{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        kv2_error* e = nullptr;
        parser_ready = kv2_init_fw_log_parser(dev, xml.c_str(), &e) != 0;
        // A bad definition file only costs the readable text; the warning is logged and recovery
        // goes on. The error object belongs to this function and is freed after its message has
        // been used.
        if (e) {
            parser_ready = false;
            out.add_log(KV2_LOG_SEVERITY_WARN, source_file, 3418,
                        "Invalid Hardware Logger XML at '" + path + "': " + kv2_get_error_message(e) +
                            "\nEither configure valid XML or remove it");
            kv2_free_error(e);
        }
    }
    try {
        // The SDK call's result; its failure raised as kv2::error.
        auto checked = [](auto result, kv2_error*& e) {
            // e is taken by reference, so it is read after the SDK call in the first argument has
            // filled it in. It is cleared before handle() can throw, so the next call starts with
            // a null error.
            kv2_error* failure = e;
            e = nullptr;
            error::handle(failure);
            return result;
        };
        kv2_error* e = nullptr;
        // The shared_ptr's deleter frees the message however the loop ends, including through an
        // exception. The same message object is refilled for each log entry.
        std::shared_ptr<kv2_firmware_log_message> message(checked(kv2_create_fw_log_message(dev, &e), e),
                                                          kv2_delete_fw_log_message);
        for (;;) {
            // A zero result without an error means there are no more entries, which is the normal
            // way out of the loop.
            if (!checked(kv2_get_flash_log(dev, message.get(), &e), e)) break;
            std::shared_ptr<kv2_firmware_log_parsed_message> parsed(
                checked(kv2_create_fw_log_parsed_message(dev, &e), e), kv2_delete_fw_log_parsed_message);
            const int severity = checked(kv2_fw_log_message_severity(message.get(), &e), e);
            // A zero result sends just this entry to the hex branch, while an SDK error is thrown
            // and ends the recovery.
            if (parser_ready && checked(kv2_parse_firmware_log(dev, message.get(), parsed.get(), &e), e) != 0) {
                // The texts are copied into strings, so they do not depend on the parsed message,
                // which is released at the end of the pass.
                const std::string thread = checked(kv2_get_fw_log_parsed_thread_name(parsed.get(), &e), e);
                const std::string text = checked(kv2_get_fw_log_parsed_message(parsed.get(), &e), e);
                const std::string file = checked(kv2_get_fw_log_parsed_file_name(parsed.get(), &e), e);
                const int line = static_cast<int>(checked(kv2_get_fw_log_parsed_line(parsed.get(), &e), e));
                out.add_log(severity, file, line, "FW-LOG [" + thread + "] " + text);
            } else {
                const int size = checked(kv2_fw_log_message_size(message.get(), &e), e);
                const unsigned char* data = checked(kv2_fw_log_message_data(message.get(), &e), e);
                out.add_log(severity, source_file, 0, firmware_log_hex(data, size));
            }
        }
    } catch (const std::exception& ex) {
        // Entries logged before the failure stay in the output, and this warning follows them.
        out.add_log(KV2_LOG_SEVERITY_WARN, source_file, 3461, std::string("Failed to fetch firmware logs: ") + ex.what());
    }
}

}  // namespace kv2
