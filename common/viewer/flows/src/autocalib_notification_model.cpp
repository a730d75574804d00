/*
 * Drives the calibration toast as a state machine: process_state picks the page, its height, its
 * title and which buttons are drawn. A button press usually starts a run on the shared
 * on_chip_calib_manager and moves to a progress page; while that page is drawn, follow_manager
 * polls the manager's done and failed flags and moves on to a result or failure page. Results can
 * be switched between the new and the original table before close_result writes the new one or
 * dismiss puts the old one back. Drawing also measures the wrapped text and stores the extra
 * height, which content_height then reports. Target sizes and the ground truth distance live in
 * the config file, so they outlast the toast.
 */
#include "viewer/flows/autocalib_notification_model.h"

#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <core/config_file.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace kv2 {

namespace {

constexpr const char* kGroundTruthKey = "viewer_model.ground_truth_r";
constexpr const char* kTargetWidthKey = "viewer_model.target_width_r";
constexpr const char* kTargetHeightKey = "viewer_model.target_height_r";
const ImVec4 kText{195 / 255.f, 213 / 255.f, 229 / 255.f, 1};

// Matches the exact strings health_rating returns, so the two must change together: a reworded
// rating would fall through to the red used for "(Requires Calibration)".
ImVec4 rating_colour(const std::string& rating) {
    if (rating == "(Good)") return {0, 174 / 255.f, 239 / 255.f, 1};
    if (rating == "(Can be Improved)") return {1, 253 / 255.f, 191 / 255.f, 1};
    return {1, 46 / 255.f, 54 / 255.f, 1};
}

// Kinds without a case of their own, 1 among them, get the on-chip title. draw_content asks for it
// on pages 3, 4 and 7, whose entries in its title table are null.
const char* kind_title(int kind) {
    switch (kind) {
    case 3: return "Tare Calibration";
    case 5: return "Focal Length Calibration";
    case 6: return "UV-Mapping Calibration";
    default: return "On-Chip Calibration";
    }
}

// Draws `text` at the cursor wrapped at `width` and returns its height in
// whole pixels, which the pages below it add to their layout.
float wrapped_note(const char* text, float width) {
    const float height = std::ceil(ImGui::CalcTextSize(text, nullptr, false, width).y);
    // The wrap position is measured in window coordinates, hence GetCursorPosX and not the screen
    // position that the pages use for placement.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    return height;
}

}  // namespace

// The sign is ignored and each limit belongs to the worse rating: -0.2 is "(Good)", 0.25 is "(Can
// be Improved)" and 0.75 is "(Requires Calibration)". A NaN fails both comparisons and so also
// ends up as "(Requires Calibration)".
std::string health_rating(float value) {
    const float v = std::fabs(value);
    if (v < 0.25f) return "(Good)";
    if (v < 0.75f) return "(Can be Improved)";
    return "(Requires Calibration)";
}

std::string result_number_text(float value, int decimals, const char* unit) {
    // Keeps a tiny negative number from printing as minus zero. With 4 decimals, -0.00004 scales
    // to -0.4 and rounds to zero, so the text is "0.0000" and not "-0.0000"; -0.00006 rounds to -1
    // and keeps its sign.
    if (std::round(value * std::pow(10.0f, static_cast<float>(decimals))) == 0) value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, value, unit);
    return text;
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
    // A toast that starts expanded begins with visible off. draw_expanded_pane reads that flag and
    // holds back its OK button until the run is done or has failed.
    if (start_expanded) visible = false;
    process_state = 0;
}

// Gives null if the base's manager is of another type. The callers dereference the result without
// a check, so the model must hold an on_chip_calib_manager whenever it is drawn or pressed.
std::shared_ptr<on_chip_calib_manager> autocalib_notification_model::get_manager() const {
    return std::dynamic_pointer_cast<on_chip_calib_manager>(manager);
}

// Runs the action at once on the calling thread, so a restore passed this invoker does its work
// inside the button handler, and what the action throws comes out there as well.
invoker autocalib_notification_model::run_now() const {
    return [](std::function<void()> action) { action(); };
}

// Needs the model to be owned by a shared_ptr already, so it can't be used from the constructor.
// Runs are started with this invoker, while restores use run_now.
invoker autocalib_notification_model::toast() { return toast_invoker(shared_from_this()); }

void autocalib_notification_model::apply_fade_colors(float fade) {
    notification_model::apply_fade_colors(fade);
    // Takes the top colour off the style stack after the base has pushed its own, and the push
    // below puts one back. The number of pushed colours stays what the base left, which whoever
    // pops them relies on.
    ImGui::PopStyleColor();
    // The alpha is 1 - fade, so a fade of 0 is opaque and 1 is fully transparent. Page 2 (applied)
    // turns blue, page 1 (failed) turns red and the others keep the dark background.
    ImVec4 bg{36 / 255.f, 44 / 255.f, 51 / 255.f, 1 - fade};
    if (process_state == 2) bg = {0, 0.7f * 174 / 255.f, 0.7f * 239 / 255.f, 1 - fade};
    else if (process_state == 1) bg = {200 / 255.f, 46 / 255.f, 54 / 255.f, 1 - fade};
    ImGui::PushStyleColor(ImGuiCol_WindowBg, bg);
}

int autocalib_notification_model::content_height() const {
    // The pages are laid out for a 20 px button row; a larger font's row
    // makes them taller.
    return page_height() + (process_state == 2 ? 0 : button_row_growth());
}

// The base height that draw_result measures its overflow against. Tare depends on the firmware:
// 190 px with its two health numbers, 140 px without. Focal length takes 190, UV mapping 160 and
// the rest 170.
int autocalib_notification_model::result_page_height() const {
    const int kind = get_manager()->calib_kind;
    return kind == 5 || (kind == 3 && get_manager()->tare_health_supported) ? 190
           : kind == 3                                                  ? 140
           : kind == 6                                                  ? 160
                                                                        : 170;
}

// Several pages add page_growth_ or failure_text_height_, which draw_content and draw_result set
// while drawing. The height therefore reflects the last page drawn, and a new page that uses
// page_growth_ must set it on every draw.
int autocalib_notification_model::page_height() const {
    switch (process_state) {
    case 0: return 120;
    // The failure pages grow with the error's wrapped text.
    case 1: return std::max(110, 30 + failure_text_height_ + 35);
    case 2: return 65;
    case 3: return 100;
    // Tare shows its two health numbers where the firmware reports them,
    // as many rows as focal length.
    case 4: return result_page_height() + page_growth_;
    case 5: return 105;
    case 6: return 230;
    case 7: return 90;
    case 8: return 135 + page_growth_;
    case 9: case 10: return 100;
    case 11: return std::max(115, 30 + failure_text_height_ + 35);
    case 12: return 200 + page_growth_;
    case 13: return 140 + page_growth_;
    default: return 100;
    }
}

// Common start for the page buttons. The streams are restored and the manager reset before the new
// run, so nothing of the last run, such as its done or failed flag, is taken for the new one's. A
// kind of 0 keeps the manager's current kind, as page 7 does. Page is the progress page to show: 3
// for a calibration, 9 for the ground truth.
void autocalib_notification_model::start_run(int kind, int page) {
    auto m = get_manager();
    m->restore_stream_state(run_now());
    m->reset();
    // Set after the reset and before start, so the run begins with the kind that was asked for.
    if (kind) m->calib_kind = kind;
    m->start(toast());
    process_state = page;
    // The toast can't be closed while a run is under way; follow_manager or land_on_failure allows
    // it again at the end.
    can_dismiss = false;
}

// Called while pages 3, 9 and 10 are drawn; it moves the toast on once the manager's flags change.
// Callers must reread process_state afterwards, since it may name another page.
void autocalib_notification_model::follow_manager() {
    auto m = get_manager();
    // A run that recorded its failure and then went on to its end is both
    // failed and done: it failed.
    if (process_state == 3) {
        if (m->failed) {
            // With the expanded pane open the failure stays there, so its log can be read; the
            // pane's OK button then calls land_on_failure.
            if (!expanded) land_on_failure(1);
        } else if (m->done) {
            process_state = 4;
            can_dismiss = true;
            // The new table goes into use at once so that the user can compare it with the old one
            // on the result page. UV mapping (6) has no such choice, and its result is applied in
            // close_result.
            if (m->calib_kind != 6) {
                m->apply_calibration(true);
                use_new_calibration = true;
            }
        }
    } else if (process_state == 9) {
        if (m->failed) {
            land_on_failure(11);
        } else if (m->done) {
            process_state = 10;
            can_dismiss = true;
        }
    } else if (process_state == 10) {
        // Page 10 lasts for a single draw. It sets the kind back from the ground truth run (4) to
        // tare (3) and returns to the tare page, 5 or 6, that press_get saved.
        m->calib_kind = 3;
        process_state = saved_state;
        try {
            m->restore_stream_state(run_now());
        } catch (const std::exception& e) {
            failure_text = e.what();
        }
    }
}

// Page is 1 for a calibration and 11 for a ground truth run. The page and can_dismiss are set
// before the restore is tried, so a restore that throws still leaves a failure page that can be
// closed.
void autocalib_notification_model::land_on_failure(int page) {
    auto m = get_manager();
    // Read before the restore below, whose own error is added on a line of its own and doesn't
    // replace the cause of the failed run.
    failure_text = m->last_error();
    process_state = page;
    can_dismiss = true;
    // The streams, the laser and the views go back to what they were before
    // the run; a retry sets them up again.
    try {
        m->restore_laser_and_thermal();
        m->restore_stream_state(run_now());
    } catch (const std::exception& e) {
        failure_text += std::string("\n") + e.what();
    }
}

// Repeats the failed run with the manager's current kind, unlike start_run, which may set another.
// Page 11 goes back to the ground truth progress page 9, page 1 to page 3.
void autocalib_notification_model::retry() {
    auto m = get_manager();
    m->restore_stream_state(run_now());
    m->reset();
    m->start(toast());
    process_state = process_state == 11 ? 9 : 3;
    can_dismiss = false;
}

// Puts the chosen table into use at once for comparison, without writing it. The flag later
// decides whether close_result writes the new table or dismisses the toast.
void autocalib_notification_model::choose_table(bool use_new) {
    use_new_calibration = use_new;
    get_manager()->apply_calibration(use_new);
}

// Ends the result page. UV mapping and a chosen new table are applied and written, then page 2
// confirms it. Otherwise nothing is written, and dismiss puts the original table back into use.
void autocalib_notification_model::close_result() {
    auto m = get_manager();
    if (m->calib_kind == 6 || use_new_calibration) {
        m->apply_calibration(true);
        m->write_calibration();
        process_state = 2;
        // The confirmation needs no answer: it is unpinned, can't be closed by hand and gets a
        // fresh lifetime counted from now, not from when the toast first appeared.
        pinned = false;
        can_dismiss = false;
        lifetime_start = to_ticks(now()) + 5'000'000;
        progress_bar.last_update = now() + std::chrono::milliseconds(500);
        if (m->calib_kind != 6) m->restore_laser_and_thermal();
    } else {
        dismiss(false);
        m->restore_laser_and_thermal();
    }
    m->restore_stream_state(run_now());
}

void autocalib_notification_model::toggle_options() { process_state = process_state == 5 ? 6 : 5; }

// Remembers whether the simple (5) or the advanced (6) tare page was open, so that press_back and
// the end of the ground truth run return to the same one.
void autocalib_notification_model::press_get() {
    saved_state = process_state;
    process_state = 8;
    get_manager()->start_ground_truth_preview();
}

// Leaves the ground truth preview without a run. The preview's streams are stopped before the
// earlier stream state is restored, and the kind goes back to tare. The page is set before the
// restore, so an exception there can't keep the toast on page 8.
void autocalib_notification_model::press_back() {
    auto m = get_manager();
    m->calib_kind = 3;
    process_state = saved_state;
    m->stop_sensor_streams();
    try {
        // The preview's changes go back, the emitter it switched off too.
        m->restore_laser_and_thermal();
        m->restore_stream_state(run_now());
    } catch (const std::exception& e) {
        failure_text = e.what();
    }
}

float autocalib_notification_model::shown_ground_truth() const { return calibration_setting(kGroundTruthKey, 1200.0f); }

void autocalib_notification_model::set_ground_truth(float mm) {
    get_manager()->ground_truth = mm;
    // Writes when the value differs or when the key isn't stored yet. Entering 1200 with no key
    // equals the fallback, so without the second test that choice would never reach the file.
    if (mm != shown_ground_truth() || !config_file::instance().contains(kGroundTruthKey))
        config_file::instance().set<float>(kGroundTruthKey, mm);
}

// The calls are in order: done is read and the old table put back before reset clears the run, and
// the base class closes the toast last. close_result also comes through here, with by_user false,
// when the original is kept.
void autocalib_notification_model::dismiss(bool by_user) {
    auto m = get_manager();
    m->record_calibration_notice();
    // The new table went into use when the run ended. If the user chose the original, it must be
    // put back here, and only a finished run has a table to undo.
    if (!use_new_calibration && m->done) m->apply_calibration(false);
    m->restore_laser_and_thermal();
    m->restore_stream_state(run_now());
    // The simple tare page stays as it is, while every other page starts over at the health-check
    // prompt.
    if (process_state != 5) process_state = 0;
    m->clear_target_rectangles();
    m->reset();
    notification_model::dismiss(by_user);
    dismissed_by_user = by_user;
}

// Runs on each draw, so the rectangles follow the page without any handler having to switch them.
// They are shown where a target must be lined up or measured: the setup pages 8, 12 and 13, the
// ground truth run 9, and focal length and UV mapping runs on page 3.
void autocalib_notification_model::update_target_rectangles() {
    auto m = get_manager();
    const int p = process_state;
    if (p == 8 || p == 9 || p == 12 || p == 13 || (p == 3 && (m->calib_kind == 5 || m->calib_kind == 6)))
        m->show_target_rectangles();
    else
        m->clear_target_rectangles();
}

void autocalib_notification_model::draw_content(ux_window& win, int x, int y, float fade, std::string&) {
    auto m = get_manager();
    update_target_rectangles();
    const int W = width;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // Width shared by the action button and the progress bar. Starting at x + 5 it ends at W -
    // 110, which leaves 5 px before the 100 px Expand button at W - 105.
    const float B = static_cast<float>(W - 115);
    const std::string id = std::to_string(index);
    const float line = ImGui::GetTextLineHeight();
    ImGui::GetWindowDrawList()->AddRectFilled({fx, fy}, {fx + static_cast<float>(W), fy + 25},
                                              ImColor(1.f, 1.f, 1.f, 0.1f));
    // Indexed by process_state, so the order must match the page numbers 0 to 13. Pages 3, 4 and 7
    // are null because their title depends on the calibration kind.
    const char* titles[] = {"Calibration Health-Check", "Calibration Failed", "Calibration Complete", nullptr, nullptr,
                            "Tare Calibration", "Tare Calibration", nullptr, "Get Tare Calibration Ground Truth",
                            "Get Tare Calibration Ground Truth", "Get Tare Calibration Ground Truth",
                            "Get Tare Calibration Ground Truth Failed", "Focal Length Calibration",
                            "UV-Mapping Calibration"};
    const char* title = process_state >= 0 && process_state <= 13 ? titles[process_state] : nullptr;
    if (process_state == 3 || process_state == 4 || process_state == 7) title = kind_title(m->calib_kind);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(kText.x, kText.y, kText.z, 1 - fade));
    // Pops the text colour however the function is left, so a new page can return early without
    // unbalancing ImGui's style stack.
    struct pop_text {
        ~pop_text() { ImGui::PopStyleColor(); }
    } pop;
    if (title) {
        ImGui::SetCursorScreenPos({fx + 5, fy + 4});
        ImGui::Text("%s", title);
    }
    auto at = [&](float dx, float dy) { ImGui::SetCursorScreenPos({fx + dx, fy + dy}); };
    auto tooltip = [](const char* text) {
        if (ImGui::IsItemHovered()) show_tooltip_format("%s", text);
    };
    const float row_y = button_row_y(0);
    // The page's action button, B wide in the bottom row at x + 5 unless
    // given, `lift` px above it.
    auto action_button = [&](const std::string& label, const float4& base, float w = -1, float dx = 5, float lift = 0) {
        at(dx, row_y - lift);
        return pulsing_button(label, w < 0 ? B : w, button_height(), base);
    };
    const float4 retry_base = color_from_rgba8(255, 46, 54, 255);

    switch (process_state) {
    case 0:
        at(5, 30);
        ImGui::Text("Following devices support On-Chip Calibration:");
        ImGui::TextColored({1, 1, 1, 1}, "%s", text.c_str());
        ImGui::Text("Run quick calibration Health-Check? (~30 sec)");
        {
            const bool pressed = action_button("Health-Check##health_check" + id, grey_blue);
            tooltip("Keep the camera pointing at an object or a wall");
            // A run that was started elsewhere also leaves this page; press_health_check doesn't
            // start it a second time.
            if (pressed || m->started) press_health_check();
        }
        break;
    case 1:
    case 11:
        at(5, 30);
        // Measured at the width left from the cursor, as TextWrapped uses below, so that
        // page_height reserves the space the error really takes.
        failure_text_height_ = static_cast<int>(std::ceil(
            ImGui::CalcTextSize(failure_text.c_str(), nullptr, false, ImGui::GetContentRegionAvail().x).y));
        ImGui::TextWrapped("%s", failure_text.c_str());
        if (action_button("Retry##retry" + id, retry_base)) retry();
        tooltip(process_state == 1 || process_state == 3 ? "Retry on-chip calibration process"
                                                         : "Retry calculating ground truth");
        break;
    case 2:
        draw_trophy_line(win, x, y, "Camera Calibration Applied Successfully");
        break;
    case 3:
    case 9: {
        can_dismiss = false;
        at(5, 30);
        ImGui::Text("%s", process_state == 9 ? "Distance to Target calculation is in process...\nKeep camera "
                                               "stationary pointing at the target"
                          : (m->calib_kind == 5 || m->calib_kind == 6)
                              ? "Camera is being calibrated...\nKeep the camera stationary pointing at the target"
                              : "Camera is being calibrated...\nKeep the camera stationary pointing at a wall");
        // Kept from before follow_manager, which may change process_state. The tests below compare
        // the two and skip the progress bar and Expand button when the page has just moved on or
        // the expanded pane shows the progress.
        const int page = process_state;
        follow_manager();
        if (page == 3 && (expanded || process_state != 3)) break;
        if (page == 9 && process_state != 9) break;
        at(5, row_y);
        draw_progress_bar(win, static_cast<int>(B));
        if (page == 3) {
            at(static_cast<float>(W - 105), row_y);
            ImGui::PushStyleColor(ImGuiCol_Text, kText);
            if (ImGui::Button(("Expand##" + id).c_str(), {100, button_height()})) expanded = true;
            ImGui::PopStyleColor();
        }
        break;
    }
    case 4:
        draw_result(x, y);
        break;
    case 5:
    case 6: {
        at(static_cast<float>(W - 30), 0);
        ImGui::PushStyleColor(ImGuiCol_Text, process_state == 5 ? kText : rating_colour("(Good)"));
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        const bool toggle = ImGui::Button(u8"\uf0d7");
        ImGui::PopStyleColor(2);
        tooltip(process_state == 5 ? "More Options..." : "Less Options...");
        if (toggle) toggle_options();
        // The values start right of the page's longest label, in the current font.
        const char* const ground_truth_label = process_state == 5 ? "Ground Truth (mm):" : "Ground Truth(mm):";
        float labels = ImGui::CalcTextSize(ground_truth_label).x;
        if (process_state == 6)
            for (const char* l : {"Avg Step Count:", "Step Count:", "Accuracy:"})
                labels = std::max(labels, ImGui::CalcTextSize(l).x);
        // At least 135 px, or more when a font makes the labels wide: a longest label of 130 px
        // gives 9 + 130 + 6 = 145, one of 100 px stays at 135.
        const float column = std::max(135.f, std::ceil(9 + labels + 6));
        float row = 30;
        if (process_state == 6) {
            const float w = static_cast<float>(W - 10) - column;
            const float step = std::max(25.f, ImGui::GetFrameHeight() + 3);
            auto slider = [&](const char* label, const char* tip, const std::string& wid, int& value) {
                at(9, row);
                ImGui::Text("%s", label);
                tooltip(tip);
                at(column, row);
                ImGui::PushItemWidth(w);
                ImGui::SliderInt(wid.c_str(), &value, 1, 30);
                ImGui::PopItemWidth();
                row += step;
            };
            slider("Avg Step Count:", "Number of frames to average, Min = 1, Max = 30, Default = 20",
                   "##avg_step_count_" + id, m->average_step_count);
            slider("Step Count:", "Max iteration steps, Min = 5, Max = 30, Default = 20", "##step_count_" + id,
                   m->step_count);
            at(9, row);
            ImGui::Text("Accuracy:");
            tooltip("Subpixel accuracy level, Very high = 0 (0.025%), High = 1 (0.05%), Medium = 2 (0.1%), Low = 3 "
                    "(0.2%), Default = Very high (0.025%)");
            at(column, row);
            ImGui::PushItemWidth(w);
            const char* levels[] = {"Very High", "High", "Medium", "Low"};
            ImGui::Combo(("##accuracy_" + id).c_str(), &m->accuracy, levels, 4);
            ImGui::PopItemWidth();
            row += 30;
            at(9, row);
            ImGui::Checkbox(("Apply High-Accuracy Preset##apply_preset_" + id).c_str(), &m->apply_preset);
            row += 30;
        }
        at(9, row);
        ImGui::Text("%s", ground_truth_label);
        tooltip("Distance in millimeter to the flat wall, between 60 and 10000.");
        at(column, row - 3);
        float gt = shown_ground_truth();
        // Set on every draw, not only after an edit, so that Calibrate uses the distance on screen
        // even if the user never touched the field.
        m->ground_truth = gt;
        // The field ends at W - 61, 9 px short of the Get button at W - 52, wherever the label
        // column starts.
        if (number_field("##ground_truth_for_tare" + id, gt, static_cast<float>(W - 61) - column)) set_ground_truth(gt);
        at(static_cast<float>(W - 52), row - 3);
        const bool get = pulsing_button("Get##tare" + id, 42, button_height(), grey_blue);
        tooltip("Calculate ground truth for the specific target");
        if (get) press_get();
        const bool calibrate = action_button("Calibrate##tare" + id, grey_blue, -1, 5, 3);
        tooltip("Begin Tare Calibration");
        if (calibrate) start_run(3, 3);
        break;
    }
    case 7: {
        const bool calibrate = action_button("Calibrate##self" + id, grey_blue, -1, 5, 3);
        tooltip("Begin On-Chip Calibration");
        if (calibrate) start_run(0, 3);
        break;
    }
    case 8: {
        at(9, 30);
        // Wrapped inside the toast; the page grows by what a larger font
        // adds to the note and the two rows.
        const char* note = "Please make sure target is inside yellow rectangle.";
        const float note_height = wrapped_note(note, static_cast<float>(W - 18));
        const int rows = target_size_fields(
            "Target Width:", "The width of the rectangle in millimeter inside the specific target", "Target Height:",
            "The height of the rectangle in millimeter inside the specific target", x,
            y + 39 + static_cast<int>(note_height), -1);
        // The page's 135 px allow for one line of note and 50 px of rows. A note of 60 px with 20
        // px lines and rows of 56 px give (60 - 20) + 56 - 50 = 46 px more.
        page_growth_ = std::max(0, static_cast<int>(note_height - line) + rows - 50);
        const bool back = action_button("Back##tare" + id, grey_blue, 60, 9);
        if (back) press_back();
        const bool calculate = action_button("Calculate##tare" + id, grey_blue, B - 70, 85);
        tooltip("Begin calculating Tare Calibration/Distance to Target");
        // Back has already changed the page and begun the restore, so a run must not start in the
        // same frame.
        if (calculate && !back) start_run(4, 9);
        break;
    }
    case 10:
        follow_manager();
        break;
    case 12: {
        at(9, 30);
        // Wrapped inside the toast; the page grows by what a larger font
        // adds to the note, the two rows and the checkbox.
        const char* note = "Please make sure the target is inside yellow rectangle of both left and right images. "
                           "Adjust camera position if necessary before to start.";
        const float note_height = wrapped_note(note, static_cast<float>(W - 18));
        const int rows = target_size_fields(
            "Target Width (mm):", "The width of the rectangle in millimeters inside the specific target",
            "Target Height (mm):", "The height of the rectangle in millimeters inside the specific target", x,
            y + 30 + static_cast<int>(note_height) + 10, 80);
        const float checkbox_y = 30 + note_height + 20 + static_cast<float>(rows);
        // The checkbox's row, 5 px, then the 20 px button row of the page's
        // 200 px.
        page_growth_ = std::max(0, static_cast<int>(std::ceil(checkbox_y + ImGui::GetFrameHeight() + 5 + 30)) - 200);
        at(9, checkbox_y);
        // ImGui needs a bool while the manager keeps an int, so the value is copied out here and
        // written back as 1 or 0 only when the box is clicked.
        bool both = m->adjust_both_sides == 1;
        if (ImGui::Checkbox("Adjust both sides focal length", &both)) m->adjust_both_sides = both ? 1 : 0;
        tooltip("check = adjust both sides, uncheck = adjust right side only");
        const bool calibrate = action_button("Calibrate##fl" + id, grey_blue);
        tooltip("Start focal length calibration after setting up camera position correctly.");
        if (calibrate) start_run(5, 3);
        break;
    }
    case 13: {
        at(9, 30);
        // Wrapped inside the toast; the page grows by what a larger font
        // adds to the note and the two checkbox rows below it.
        const char* note = "Please make sure the target is inside yellow rectangle on both left and color images. "
                           "Adjust camera position if necessary before to start.";
        const float note_height = wrapped_note(note, static_cast<float>(W - 18));
        const float frame = ImGui::GetFrameHeight();
        const float first_y = 30 + note_height + 8, second_y = first_y + frame + 4;
        // The second checkbox's row, 5 px, then the 20 px button row of the
        // page's 140 px.
        page_growth_ = std::max(0, static_cast<int>(std::ceil(second_y + frame + 5 + 25)) - 140);
        at(9, first_y);
        ImGui::Checkbox(("Px/Py only##px_py_only" + id).c_str(), &m->px_py_only);
        tooltip("Calibrate: {Fx/Fy/Px/Py}/{Px/Py}");
        at(9, second_y);
        ImGui::Checkbox(("Py Px Calibration only##py_px_only" + id).c_str(), &m->px_py_only);
        const bool calibrate = action_button("Calibrate##uvmapping" + id, grey_blue, B - 60, 9);
        tooltip("Begin UV-Mapping calibration after adjusting camera position");
        if (calibrate) start_run(6, 3);
        break;
    }
    default:
        break;
    }
}

// Also reached when the run is already going, in which case it just moves to the progress page.
// Starting again would launch a second run on the same manager.
void autocalib_notification_model::press_health_check() {
    auto m = get_manager();
    if (!m->started) m->start(toast());
    process_state = 3;
    can_dismiss = false;
    progress_bar.last_update = now();
}

// Draws a text field for a number and returns true in frames where its text changed, with value
// then holding the parsed number. Text that doesn't start with a number gives 0, and "12ab" gives
// 12. No range is enforced here, so callers get whatever was typed.
bool autocalib_notification_model::number_field(const std::string& label, float& value, float width) {
    std::ostringstream shown;
    shown << value;
    std::string buffer = shown.str();
    // InputText edits in place within the size it is given, terminator included. "1200" gets the
    // minimum of 10 bytes, room for 9 characters, and a longer text gets its own length plus 1.
    buffer.resize(std::max<size_t>(10, buffer.size() + 1), '\0');
    ImGui::PushItemWidth(width);
    const bool edited = ImGui::InputText(label.c_str(), buffer.data(), buffer.size());
    ImGui::PopItemWidth();
    if (!edited) return false;
    // Reading from c_str() stops at the first zero, so the padding after the typed text isn't
    // parsed.
    std::istringstream read(buffer.c_str());
    float v = 0;
    if (!(read >> v)) v = 0;
    value = v;
    return true;
}

// Draws both target size rows from y down and returns their total height, which the callers use to
// place what follows and to grow the page. With the smallest step of 25 px that is 50. A negative
// field_width fills the room left in the toast; a positive one is cut to that room.
int autocalib_notification_model::target_size_fields(const char* width_label, const char* width_tip,
                                                     const char* height_label, const char* height_tip, int x, int y,
                                                     float field_width) {
    const std::string id = std::to_string(index);
    struct field {
        const char* label;
        const char* tip;
        const char* key;
        float fallback;
        std::string wid;
    } fields[] = {{width_label, width_tip, kTargetWidthKey, 175.0f, "##target_width_" + id},
                  {height_label, height_tip, kTargetHeightKey, 100.0f, "##target_height_" + id}};
    // The fields start right of the longer label and end inside the toast.
    const float labels = std::max(ImGui::CalcTextSize(width_label).x, ImGui::CalcTextSize(height_label).x);
    const float column = std::max(160.f, std::ceil(9 + labels + 8));
    const float room = static_cast<float>(width) - column - 9;
    field_width = field_width < 0 ? room : std::min(field_width, room);
    const float step = std::max(25.f, ImGui::GetFrameHeight() + 3);
    float row = static_cast<float>(y);
    for (const auto& f : fields) {
        ImGui::SetCursorScreenPos({static_cast<float>(x + 9), row + 3});
        ImGui::Text("%s", f.label);
        if (ImGui::IsItemHovered()) show_tooltip_format("%s", f.tip);
        ImGui::SetCursorScreenPos({static_cast<float>(x) + column, row});
        float v = calibration_setting(f.key, f.fallback);
        // Each edit goes straight to the config file, and the next draw reads it back from there,
        // so the model holds no copy of the sizes.
        if (number_field(f.wid, v, field_width)) config_file::instance().set<float>(f.key, v);
        row += step;
    }
    return static_cast<int>(row) - y;
}

void autocalib_notification_model::draw_result(int x, int y) {
    auto m = get_manager();
    const int W = width;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float B = static_cast<float>(W - 115);
    const std::string id = std::to_string(index);
    const float line = ImGui::GetTextLineHeight();
    float row = fy + 30;
    int box = 0;
    bool good = true;
    // One number in a read-only box after its label; `rated` adds its rating.
    // One number in a read-only box after its label; `rated` adds its rating.
    // What does not fit left of the toast's right margin goes on a line of
    // its own below.
    const float right = fx + static_cast<float>(W) - 9;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Moves row down past what it drew, so calls stack from top to bottom. It also counts the
    // boxes for box_id and clears good when a rated value isn't "(Good)".
    auto number = [&](const char* label, float value, int decimals, const char* unit, const char* tip, bool rated,
                      float box_width, const std::string& wid) {
        ImGui::SetCursorScreenPos({fx + 9, row + 3});
        ImGui::Text("%s", label);
        float box_x = ImGui::GetItemRectMax().x + spacing;
        // For example, with right at 291, a label that ends at 200 and 8 px spacing put an 86 px
        // box at 208 to 294. That is too far, so the box moves one line down and is indented by a
        // line's height.
        if (box_x + box_width > right) {
            row += line + 6;
            box_x = fx + 9 + line;
        }
        char text[64];
        std::snprintf(text, sizeof text, "%s", result_number_text(value, decimals, unit).c_str());
        ImGui::SetCursorScreenPos({box_x, row});
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, ImVec4(0, 0, 0, 0));
        ImGui::InputTextMultiline(wid.c_str(), text, sizeof text, {box_width, line + 6}, ImGuiInputTextFlags_ReadOnly);
        ImGui::PopStyleColor(4);
        if (*tip && ImGui::IsItemHovered()) show_tooltip_format("%s", tip);
        if (rated) {
            const std::string rating = health_rating(value);
            good = good && rating == "(Good)";
            float rating_x = box_x + box_width + spacing;
            if (rating_x + ImGui::CalcTextSize(rating.c_str()).x > right) {
                row += line + 6;
                rating_x = box_x;
            }
            ImGui::SetCursorScreenPos({rating_x, row + 3});
            ImGui::TextColored(rating_colour(rating), "%s", rating.c_str());
        }
        row += line + 10;
        ++box;
    };
    // The page grows by what reaches below its last row, 5 px above the
    // 20 px button row.
    const auto grow_to = [&](float bottom) {
        // Measured against result_page_height, to which page_height adds this growth again. A
        // bottom 165 px below the toast's top on a 170 px page gives 165 + 30 - 170 = 25, so the
        // page becomes 195 px high.
        page_growth_ = std::max(0, static_cast<int>(std::ceil(bottom - fy + 5 + 25)) - result_page_height());
    };
    // ImGui tells widgets apart by ID, so each box gets its number and the toast's index. The ID
    // is built before number raises the count, so the first box is 1.
    auto box_id = [&] { return "##notification_text_" + std::to_string(box + 1) + "_" + id; };
    const int kind = m->calib_kind;
    if (kind == 6) {
        const char* labels[] = {"Health-Check Number for PX: ", "Health Check Number for PY: ",
                                "Health Check Number for FX: ", "Health Check Number for FY: "};
        const char* tips[] = {"Health check for PX", "Health check for PY", "Health check for FX",
                              "Health check for FY"};
        for (int i = 0; i < 4; ++i) number(labels[i], m->uv_health[i], 4, "", tips[i], false, 86, box_id());
        // Each row advances by line + 10 but its box is only line + 6 high, so the last 4 px are
        // an empty gap that needs no room.
        grow_to(row - 4);
        ImGui::SetCursorScreenPos({fx + 5, button_row_y(fy)});
        const bool apply = pulsing_button("Apply##apply" + id, B - 60, button_height(), grey_blue);
        if (ImGui::IsItemHovered()) show_tooltip_format("%s", "New calibration values will be saved in device");
        if (apply) close_result();
        // UV mapping offers no choice between new and original, so the radio buttons below are
        // skipped and Apply always writes the result.
        return;
    }
    if (kind == 3 && m->tare_health_supported) {
        number("Health-Check Before Calibration: ", m->health_1, 4, "%", "Health-check number before Tare Calibration",
               false, 86, box_id());
        number("Health-Check After Calibration: ", m->health_2, 4, "%", "Health-check number after Tare Calibration",
               false, 86, box_id());
    } else if (kind == 5) {
        number("Focal Length Imbalance: ", m->focal_length_imbalance, 3, " %", "", false, 86, box_id());
        number("Estimated Tilt Angle: ", m->tilt_angle, 3, " deg", "", false, 86, box_id());
    } else if (kind != 3) {
        number("Health-Check: ", m->health, 2, "",
               "Calibration Health-Check captures how far camera calibration is from the optimal one\n[0, 0.25) - "
               "Good\n[0.25, 0.75) - Can be Improved\n[0.75, ) - Requires Calibration",
               true, 66, "##notification_text_" + id);
    }
    // Wrapped inside the toast; the page grows by what a larger font adds to
    // the note and the rows above it.
    ImGui::SetCursorScreenPos({fx + 9, row});
    const float note_height =
        wrapped_note("Please compare new vs old calibration\nand decide if to keep or discard the result...",
                     static_cast<float>(W - 18));
    const float radio_y = row + note_height + 6;
    grow_to(radio_y + ImGui::GetFrameHeight());
    ImGui::SetCursorScreenPos({fx + 9, radio_y});
    // choose_table changes the flag at once, so the label of the closing button below already
    // matches the new choice in this frame.
    if (ImGui::RadioButton(("New##new" + id).c_str(), use_new_calibration)) choose_table(true);
    ImGui::SameLine();
    if (ImGui::RadioButton(("Original##original" + id).c_str(), !use_new_calibration)) choose_table(false);
    float close_x = 5, close_w = B;
    // Focal length shares the button row: two buttons of 3/7 of B with a gap of 1/7. With B = 175
    // they are 75 px wide, start at 5 and 105, and end at 180 like the single button would.
    if (kind == 5) {
        ImGui::SetCursorScreenPos({fx + 5, button_row_y(fy)});
        if (pulsing_button("Recalibrate##refl" + id, 3 * B / 7, button_height(), grey_blue)) {
            start_run(5, 3);
            // The run has begun and the page is now 3, so the closing button must not be drawn or
            // pressed for the old result.
            return;
        }
        close_x = 5 + 4 * B / 7;
        close_w = 3 * B / 7;
    }
    const std::string label = use_new_calibration ? "Apply New##apply" + id : "Keep Original##original" + id;
    ImGui::SetCursorScreenPos({fx + close_x, button_row_y(fy)});
    // The button pulses for tare, which has no rating, and for a health number that isn't
    // "(Good)". Focal length adds no rated number, so good stays true and its button is plain.
    const bool highlighted = !(good && kind != 3);
    const bool close = highlighted ? pulsing_button(label, close_w, button_height(), grey_blue)
                                   : ImGui::Button(label.c_str(), {close_w, button_height()});
    if (ImGui::IsItemHovered()) show_tooltip_format("%s", "New calibration values will be saved in device");
    if (close) close_result();
}

void autocalib_notification_model::draw_dismiss_button(ux_window& win, int x, int y) {
    auto m = get_manager();
    // For an on-chip result within the "(Good)" limit of health_rating, the dismiss button pulses
    // in place of the closing button, which draw_result then leaves plain.
    if (process_state == 4 && m->calib_kind == 1 && std::fabs(m->health) < 0.25f) {
        ImGui::PushStyleColor(ImGuiCol_Button, static_cast<ImVec4>(pulsed(grey_blue)));
        notification_model::draw_dismiss_button(win, x, y);
        ImGui::PopStyleColor();
        return;
    }
    notification_model::draw_dismiss_button(win, x, y);
}

// Modal view of a run with its progress and log. It reads the manager directly; the move to the
// result page is left to follow_manager, while a failure is taken over by the OK button here.
void autocalib_notification_model::draw_expanded_pane(ux_window& win, std::string& error_message) {
    auto m = get_manager();
    // A run started while the toast still showed the health-check prompt must be on page 3, or
    // follow_manager would not pick up its end.
    if (m->started && process_state == 0) process_state = 3;
    const char* name;
    switch (m->calib_kind) {
    case 1: name = "On-Chip Calibration"; break;
    case 3: name = "Tare Calibration"; break;
    case 4: name = "Ground Truth Calculation"; break;
    case 5: name = "Focal Length Calibration"; break;
    case 6: name = "UV - Mapping Calibration"; break;
    default: name = "Calibration"; break;
    }
    const std::string title = std::string(name) + (m->failed ? " Failed" : "");
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(36 / 255.f, 44 / 255.f, 51 / 255.f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(500, 100));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    // The title is also the popup's ID, so OpenPopup and BeginPopupModal must get the same string.
    // When a run fails, the added " Failed" makes it a different popup, which this call opens.
    ImGui::OpenPopup(title.c_str());
    if (ImGui::BeginPopupModal(title.c_str(), nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse)) {
        ImGui::SetCursorPosX(200);
        ImGui::Text("Progress: %d%%", static_cast<int>(m->progress.load()));
        ImGui::SetCursorPosX(5);
        draw_progress_bar(win, 490);
        std::string log = m->get_log();
        // InputTextMultiline takes a zero-terminated buffer and its full size, so the terminator
        // has to be counted in log.size(). The text is a local copy fetched anew on each draw.
        log.push_back('\0');
        ImGui::InputTextMultiline("##autocalib_log", log.data(), log.size(), ImVec2(490, 100),
                                  ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
        ImGui::SetCursorPosX(190);
        if (visible || m->done || m->failed) {
            if (ImGui::Button("OK", ImVec2(120, 0))) {
                expanded = false;
                // follow_manager leaves a failed run on page 3 while the pane is expanded, so this
                // is where the toast gets its error text and the streams are restored.
                if (m->failed) land_on_failure(1);
                ImGui::CloseCurrentPopup();
            }
        } else {
            const ImVec4 clear(0, 0, 0, 0);
            // Until the run ends, a fully transparent button of the same size keeps the pane's
            // height steady. Its result is ignored, so a click on it does nothing.
            for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonActive, ImGuiCol_ButtonHovered, ImGuiCol_Text})
                ImGui::PushStyleColor(c, clear);
            ImGui::Button("OK", ImVec2(120, 0));
            ImGui::PopStyleColor(4);
        }
        ImGui::EndPopup();
    }
    // The counts must match the three style variables and two colours pushed above. They are
    // popped whether or not the popup was drawn, whereas EndPopup belongs only to a successful
    // BeginPopupModal.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    error_message.clear();
}

}  // namespace kv2
