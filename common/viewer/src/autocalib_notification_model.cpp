/*
 * Draws the calibration notification and runs its workflow as a state machine over process_state.
 * Each draw first calls follow_manager, which moves the page on when the calibration manager
 * reports done or failed, and then draws the page for the resulting state. Buttons start runs or
 * switch state, and the new page shows on the next draw. The manager holds the results and the
 * kind of calibration, while this model holds the page and the choice between the new and the
 * original table. Closing a result or dismissing restores the stream state through the manager.
 */
#include "viewer/autocalib_notification_model.h"

#include "viewer/ux_window.h"

#include <core/config_file.h>

#include <imgui.h>

#include <cmath>
#include <sstream>

namespace kv2 {

namespace {

constexpr const char* kGroundTruthKey = "viewer_model.ground_truth_r";
const ImVec4 kText{195 / 255.f, 213 / 255.f, 229 / 255.f, 1};

// Matches the exact strings of health_rating, so a changed wording there would fall through to the
// red colour.
ImVec4 rating_colour(const std::string& rating) {
    if (rating == "(Good)") return {0, 174 / 255.f, 239 / 255.f, 1};
    if (rating == "(Can be Improved)") return {1, 253 / 255.f, 191 / 255.f, 1};
    return {1, 46 / 255.f, 54 / 255.f, 1};
}

const char* kind_title(int kind) {
    switch (kind) {
    case 3: return "Tare Calibration";
    case 5: return "Focal Length Calibration";
    case 6: return "UV-Mapping Calibration";
    // Covers every kind without its own title, including 1, the kind whose single health figure is
    // shown on the result page.
    default: return "On-Chip Calibration";
    }
}

}  // namespace

std::string health_rating(float value) {
    // The sign is dropped, so -0.3 rates like 0.3, (Can be Improved). The limits belong to the
    // worse rating: exactly 0.25 can be improved and exactly 0.75 requires calibration.
    const float v = std::fabs(value);
    if (v < 0.25f) return "(Good)";
    if (v < 0.75f) return "(Can be Improved)";
    return "(Requires Calibration)";
}

autocalib_notification_model::autocalib_notification_model(std::string message,
                                                           std::shared_ptr<on_chip_calib_manager> manager,
                                                           bool start_expanded)
    : process_notification_model(std::move(manager)) {
    text = std::move(message);
    severity = 1;
    category = 3;
    pinned = true;
    can_dismiss = true;
    can_expand = false;
    expanded = start_expanded;
    if (start_expanded) visible = false;
    process_state = 0;
}

// The base class keeps the manager under its own type, so it is cast back here. The constructor
// accepts only an on_chip_calib_manager, which is what lets callers use the result without a null
// test.
std::shared_ptr<on_chip_calib_manager> autocalib_notification_model::get_manager() const {
    return std::dynamic_pointer_cast<on_chip_calib_manager>(manager);
}

invoker autocalib_notification_model::run_now() const {
    return [](std::function<void()> action) { action(); };
}

// shared_from_this needs the model to be owned by a shared_ptr already, so this cannot be called
// from the constructor.
invoker autocalib_notification_model::toast() { return toast_invoker(shared_from_this()); }

void autocalib_notification_model::apply_fade_colors(float fade) {
    notification_model::apply_fade_colors(fade);
    // One colour comes off and one goes on, so the style stack keeps the depth the base call left
    // and later pops still match.
    ImGui::PopStyleColor();
    ImVec4 bg{36 / 255.f, 44 / 255.f, 51 / 255.f, 1 - fade};
    if (process_state == 2) bg = {0, 0.7f * 174 / 255.f, 0.7f * 239 / 255.f, 1 - fade};
    else if (process_state == 1) bg = {200 / 255.f, 46 / 255.f, 54 / 255.f, 1 - fade};
    ImGui::PushStyleColor(ImGuiCol_WindowBg, bg);
}

int autocalib_notification_model::content_height() const {
    const int kind = get_manager()->calib_kind;
    switch (process_state) {
    case 0: return 120;
    case 1: return 110;
    case 2: return 65;
    case 3: return 100;
    case 4: return kind == 5 ? 190 : kind == 3 ? 140 : kind == 6 ? 160 : 170;
    case 5: return 105;
    case 6: return 230;
    case 7: return 90;
    case 8: return 135;
    case 9: case 10: return 100;
    case 11: return 115;
    case 12: return 200;
    case 13: return 140;
    default: return 100;
    }
}

// Kind 0 keeps the manager's current kind, as the Calibrate button of state 7 does. The kind is
// set after reset and before start, and page is the running state to show: 3 for a calibration, 9
// for the ground truth measurement.
void autocalib_notification_model::start_run(int kind, int page) {
    auto m = get_manager();
    m->restore_stream_state(run_now());
    m->reset();
    if (kind) m->calib_kind = kind;
    m->start(toast());
    process_state = page;
    can_dismiss = false;
}

void autocalib_notification_model::follow_manager() {
    auto m = get_manager();
    if (process_state == 3) {
        if (m->done) {
            process_state = 4;
            can_dismiss = true;
            // Kind 6 waits for the Apply button. The others take effect at once, so that the user
            // can compare the live result with the original before deciding.
            if (m->calib_kind != 6) {
                m->apply_calibration(true);
                use_new_calibration = true;
            }
        } else if (m->failed && !expanded) {
            failure_text = m->last_error();
            process_state = 1;
            can_dismiss = true;
        }
    } else if (process_state == 9) {
        if (m->done) {
            process_state = 10;
            can_dismiss = true;
        } else if (m->failed) {
            failure_text = m->last_error();
            process_state = 11;
            can_dismiss = true;
        }
    } else if (process_state == 10) {
        // State 10 lasts for one draw: the next one switches the kind from 4 back to 3 and returns
        // to the tare page that press_get saved.
        m->calib_kind = 3;
        process_state = saved_state;
    }
}

void autocalib_notification_model::retry() {
    auto m = get_manager();
    m->restore_stream_state(run_now());
    m->reset();
    m->start(toast());
    // The kind is untouched, so the failed run is repeated. State 11 is the failed ground truth
    // measurement and returns to 9; state 1 returns to 3.
    process_state = process_state == 11 ? 9 : 3;
    can_dismiss = false;
}

// Applies the choice immediately, which makes the radio buttons a live comparison;
// write_calibration is called only from close_result.
void autocalib_notification_model::choose_table(bool use_new) {
    use_new_calibration = use_new;
    get_manager()->apply_calibration(use_new);
}

void autocalib_notification_model::close_result() {
    auto m = get_manager();
    // Kind 6 offers no choice between tables, so its result is taken as accepted.
    if (m->calib_kind == 6 || use_new_calibration) {
        m->apply_calibration(true);
        m->write_calibration();
        process_state = 2;
        pinned = false;
        can_dismiss = false;
        lifetime_start = system_time_ticks() + 5'000'000;
        progress_bar.last_update = std::chrono::system_clock::now() + std::chrono::milliseconds(500);
        if (m->calib_kind != 6) m->restore_laser_and_thermal();
    } else {
        // Keeping the original goes through dismiss, which puts the old table back when a result
        // exists.
        dismiss(false);
        m->restore_laser_and_thermal();
    }
    m->restore_stream_state(run_now());
}

void autocalib_notification_model::toggle_options() { process_state = process_state == 5 ? 6 : 5; }

void autocalib_notification_model::press_get() {
    // Remembers 5 or 6, so that both press_back and a finished measurement return to the same
    // page.
    saved_state = process_state;
    process_state = 8;
    get_manager()->start_ground_truth_preview();
}

void autocalib_notification_model::press_back() {
    auto m = get_manager();
    m->calib_kind = 3;
    process_state = saved_state;
    m->stop_sensor_streams();
}

float autocalib_notification_model::shown_ground_truth() const { return calibration_setting(kGroundTruthKey, 1200.0f); }

void autocalib_notification_model::set_ground_truth(float mm) {
    get_manager()->ground_truth = mm;
    // The second test stores a value that equals the shown one while the key is still missing. If
    // 1200 is shown only as a fallback, entering 1200 still writes it.
    if (mm != shown_ground_truth() || !config_file::instance().contains(kGroundTruthKey))
        config_file::instance().set<float>(kGroundTruthKey, mm);
}

void autocalib_notification_model::dismiss(bool by_user) {
    auto m = get_manager();
    m->record_calibration_notice();
    // Comes before reset because it depends on the manager's done flag. A result that was not
    // accepted is undone by applying the original table.
    if (!use_new_calibration && m->done) m->apply_calibration(false);
    m->restore_laser_and_thermal();
    m->restore_stream_state(run_now());
    // State 5, the shorter tare page, survives dismissal; every other state, 6 included, falls
    // back to the opening prompt.
    if (process_state != 5) process_state = 0;
    m->reset();
    notification_model::dismiss(by_user);
    dismissed_by_user = by_user;
}

void autocalib_notification_model::draw_content(ux_window& win, int x, int y, float fade, std::string&) {
    (void)win;
    auto m = get_manager();
    follow_manager();
    const int W = width, H = height;
    const float B = static_cast<float>(W - 115);
    const std::string id = std::to_string(index);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled({float(x), float(y)}, {float(x + W), float(y + 25)}, ImColor(1.f, 1.f, 1.f, 0.1f));
    const char* titles[] = {"Calibration Health-Check", "Calibration Failed", "Calibration Complete", nullptr, nullptr,
                            "Tare Calibration", "Tare Calibration", nullptr, "Get Tare Calibration Ground Truth",
                            "Get Tare Calibration Ground Truth", "Get Tare Calibration Ground Truth",
                            "Get Tare Calibration Ground Truth Failed", "Focal Length Calibration",
                            "UV-Mapping Calibration"};
    // The bounds test keeps an unknown state from indexing past the table. The null entries 3, 4
    // and 7 get their title from the calibration kind instead.
    const char* title = process_state >= 0 && process_state <= 13 ? titles[process_state] : nullptr;
    if (process_state == 3 || process_state == 4 || process_state == 7) title = kind_title(m->calib_kind);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(kText.x, kText.y, kText.z, 1 - fade));
    if (title) {
        ImGui::SetCursorScreenPos({float(x + 5), float(y + 4)});
        ImGui::Text("%s", title);
    }
    ImGui::SetCursorScreenPos({float(x + 5), float(y + 30)});
    // Anchors the button to the lower edge; a negative w means the standard width B. Labels carry
    // the index after ##, which ImGui hides but uses in the widget ID, so buttons of several
    // notifications stay apart.
    auto bottom_button = [&](const std::string& label, float w = -1) {
        ImGui::SetCursorScreenPos({float(x + 5), float(y + H - 25)});
        return ImGui::Button(label.c_str(), {w < 0 ? B : w, 20});
    };
    // Cases must leave by break, not return, so that the text colour pushed above is popped at the
    // end.
    switch (process_state) {
    case 0:
        ImGui::Text("Following devices support On-Chip Calibration:");
        ImGui::TextColored({1, 1, 1, 1}, "%s", text.c_str());
        ImGui::Text("Run quick calibration Health-Check? (~30 sec)");
        // The button is tested first so that it is drawn even when the manager has already been
        // started. In that case the page only moves to 3 and start is not called again.
        if (bottom_button("Health-Check##health_check" + id) || m->started) {
            if (!m->started) m->start(toast());
            process_state = 3;
            can_dismiss = false;
            progress_bar.last_update = std::chrono::system_clock::now();
        }
        break;
    case 1:
    case 11:
        ImGui::TextWrapped("%s", failure_text.c_str());
        if (bottom_button("Retry##retry" + id)) retry();
        break;
    case 2:
        ImGui::Text("Camera Calibration Applied Successfully");
        break;
    case 3:
    case 9:
        can_dismiss = false;
        ImGui::Text("%s", process_state == 9 ? "Distance to Target calculation is in process...\nKeep camera "
                                               "stationary pointing at the target"
                          : (m->calib_kind == 5 || m->calib_kind == 6)
                              ? "Camera is being calibrated...\nKeep the camera stationary pointing at the target"
                              : "Camera is being calibrated...\nKeep the camera stationary pointing at a wall");
        if (!expanded) {
            ImGui::SetCursorScreenPos({float(x + 5), float(y + H - 25)});
            draw_progress_bar(win, static_cast<int>(B));
        }
        break;
    case 4: {
        if (m->calib_kind == 1) {
            const std::string rating = health_rating(m->health);
            ImGui::Text("Health-Check: %.2f", m->health);
            ImGui::SameLine();
            ImGui::TextColored(rating_colour(rating), "%s", rating.c_str());
        } else if (m->calib_kind == 3 && m->tare_health_supported) {
            ImGui::Text("Health-Check Before Calibration: %.4f%%", m->health_1);
            ImGui::Text("Health-Check After Calibration: %.4f%%", m->health_2);
        } else if (m->calib_kind == 5) {
            ImGui::Text("Focal Length Imbalance: %.3f %%", m->focal_length_imbalance);
            ImGui::Text("Estimated Tilt Angle: %.3f deg", m->tilt_angle);
        } else if (m->calib_kind == 6) {
            ImGui::Text("Health-Check Number for PX: %.4f", m->uv_health[0]);
            ImGui::Text("Health Check Number for PY: %.4f", m->uv_health[1]);
            ImGui::Text("Health Check Number for FX: %.4f", m->uv_health[2]);
            ImGui::Text("Health Check Number for FY: %.4f", m->uv_health[3]);
            if (bottom_button("Apply##apply" + id, B - 60)) close_result();
            // Leaves the switch, so kind 6 skips the choice between new and original.
            break;
        }
        ImGui::Text("Please compare new vs old calibration\nand decide if to keep or discard the result...");
        if (ImGui::RadioButton(("New##new" + id).c_str(), use_new_calibration)) choose_table(true);
        ImGui::SameLine();
        if (ImGui::RadioButton(("Original##original" + id).c_str(), !use_new_calibration)) choose_table(false);
        const std::string label = use_new_calibration ? "Apply New##apply" + id : "Keep Original##original" + id;
        if (bottom_button(label)) close_result();
        break;
    }
    case 5:
    case 6: {
        ImGui::SetCursorScreenPos({float(x + W - 30), float(y)});
        if (ImGui::Button((u8"\uf0d7##options" + id).c_str())) toggle_options();
        ImGui::SetCursorScreenPos({float(x + 5), float(y + 30)});
        ImGui::Text("%s", process_state == 5 ? "Ground Truth (mm):" : "Ground Truth(mm):");
        ImGui::SameLine();
        float gt = shown_ground_truth();
        // Refreshed on each draw, so the manager holds the displayed value even when the user
        // starts without editing it.
        m->ground_truth = gt;
        ImGui::PushItemWidth(static_cast<float>(W - 196));
        if (ImGui::InputFloat(("##ground_truth_for_tare" + id).c_str(), &gt, 0, 0, "%g")) set_ground_truth(gt);
        ImGui::PopItemWidth();
        ImGui::SameLine();
        if (ImGui::Button(("Get##tare" + id).c_str(), {42, 20})) press_get();
        ImGui::SetCursorScreenPos({float(x + 5), float(y + H - 28)});
        if (ImGui::Button(("Calibrate##tare" + id).c_str(), {B, 20})) start_run(3, 3);
        break;
    }
    case 7:
        ImGui::SetCursorScreenPos({float(x + 5), float(y + H - 28)});
        if (ImGui::Button(("Calibrate##self" + id).c_str(), {B, 20})) start_run(0, 3);
        break;
    case 8:
        ImGui::Text("Please make sure target is inside yellow rectangle.");
        ImGui::SetCursorScreenPos({float(x + 9), float(y + H - 25)});
        if (ImGui::Button(("Back##tare" + id).c_str(), {60, 20})) press_back();
        ImGui::SameLine();
        if (ImGui::Button(("Calculate##tare" + id).c_str(), {B - 70, 20})) start_run(4, 9);
        break;
    case 12: {
        ImGui::Text("Please make sure the target is inside yellow\nrectangle of both left and right images. Adjust\n"
                    "camera position if necessary before to start.");
        // ImGui edits a bool, while the manager stores 1 or 0, so the value is converted both
        // ways.
        bool both = m->adjust_both_sides == 1;
        if (ImGui::Checkbox("Adjust both sides focal length", &both)) m->adjust_both_sides = both ? 1 : 0;
        if (bottom_button("Calibrate##fl" + id)) start_run(5, 3);
        break;
    }
    case 13:
        if (bottom_button("Calibrate##uvmapping" + id, B - 60)) start_run(6, 3);
        break;
    default:
        break;
    }
    ImGui::PopStyleColor();
}

}  // namespace kv2
