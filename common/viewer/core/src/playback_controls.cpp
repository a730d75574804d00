// The playback row of a played-back device's panel: step, stop, play or
// pause, repeat and speed, and the seek bar with position and duration.
#include "viewer/core/device_model.h"
#include "viewer/core/recording.h"

#include "viewer/shell/sdk_call.h"

#include "viewer/blocks/syncer_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <imgui.h>

#include <algorithm>
#include <stdexcept>

namespace kv2 {

namespace {

// The HeaderHovered colour of the playback row.
constexpr float4 playback_hover = color_from_rgba8(0, 174, 255, 255);

using detail::sdk_call;

// The C calls in this file take this raw pointer. It is borrowed, so it must not be kept after the
// device object lets go of it.
const kv2_device* handle(const device& d) { return d.get().get(); }

// Colours pushed for one scope and popped when it ends, on every path.
class colour_scope {
public:
    // Returns the object itself so that calls can be chained, and counts each push because the
    // destructor has to pop exactly that many.
    colour_scope& set(ImGuiCol id, const float4& c) {
        ImGui::PushStyleColor(id, ImVec4(c));
        ++count_;
        return *this;
    }
    ~colour_scope() { ImGui::PopStyleColor(count_); }

private:
    int count_ = 0;
};

// Keeps ImGui's font stack balanced by popping in the destructor. Copying is deleted because a
// copy would pop a second time for a single push.
class font_push {
public:
    explicit font_push(ImFont* f) { ImGui::PushFont(f); }
    ~font_push() { ImGui::PopFont(); }
    font_push(const font_push&) = delete;
    font_push& operator=(const font_push&) = delete;
};

// A 28 x 28 icon button, drawn disabled unless `enabled`.
bool icon_button(const std::string& label, bool enabled) {
    bool pressed = false;
    draw_disabled_if(!enabled, [&] { pressed = ImGui::Button(label.c_str(), ImVec2(28, 28)); });
    // The result is masked with `enabled`, so callers can act on true without testing the state
    // again, whatever the disabled button reports.
    return pressed && enabled;
}

// Refers to the item drawn last, so it has to be called directly after that item, before anything
// else is drawn.
void tooltip(ux_window& window, const std::string& text) {
    // Hovering counts on disabled items too. Otherwise the greyed step buttons could not show
    // their "(Not available)" text.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    // The row is drawn with the icon font pushed, so the tooltip text needs the window's normal
    // font on top of it.
    font_push f(window.get_font());
    show_tooltip(text.c_str());
}

}  // namespace

// Maps an index of the speed box to its factor, for example 3 to 1.5. The order must match the two
// label arrays in draw_playback_controls(), and an index outside 0 to 4 throws.
float playback_speed(int index) {
    static const float speeds[] = {0.25f, 0.5f, 1.0f, 1.5f, 2.0f};
    if (index < 0 || index > 4) throw std::runtime_error("Speed #" + std::to_string(index) + " is unhandled");
    return speeds[index];
}

// Takes the maximum over both the start profile and the last profile of each stream: 30 and 60 fps
// give 60. Without any profile the result is 0, and step_playback() passes that on as it is.
double highest_stream_rate(const viewer_state& viewer) {
    double rate = 0;
    for (const auto& [uid, view] : viewer.streams) {
        if (view.start_profile) rate = std::max(rate, double(view.start_profile.fps()));
        if (view.last_profile) rate = std::max(rate, double(view.last_profile.fps()));
    }
    return rate;
}

void device_model::seek_playback(long long ns) {
    sdk_call([&](kv2_error** e) { kv2_playback_seek(handle(device), ns, e); });
}

// Moves the position by one step, derived from the fastest stream, with a seek in either
// direction.
void device_model::step_playback(viewer_state& viewer, bool forward) {
    const uint64_t step = playback_frame_step(highest_stream_rate(viewer));
    const uint64_t position = sdk_call([&](kv2_error** e) { return kv2_playback_get_position(handle(device), e); });
    if (forward) {
        seek_playback(static_cast<long long>(position + step));
    } else if (position >= step) {
        // Both values are unsigned, so a position smaller than the step would wrap around to a
        // huge number. At 20,000,000 ns with a step of 33,333,333 ns, stepping back therefore does
        // nothing.
        seek_playback(static_cast<long long>(position - step));
    }
}

void device_model::pause_playback(viewer_state& viewer) {
    sdk_call([&](kv2_error** e) { kv2_playback_device_pause(handle(device), e); });
    for (const auto& sub : sensor_models)
        if (sub->streaming) sub->pause();
    viewer.paused = true;
}

void device_model::resume_playback(viewer_state& viewer) {
    // The hooks on the syncer and on each sensor model are replaced by empty functions before
    // anything resumes, so callbacks set earlier do not run for the frames that follow.
    if (viewer_syncer) viewer_syncer->on_frame = [](frame) {};
    for (const auto& sub : sensor_models) sub->frame_hook = [] {};
    for (const auto& sub : sensor_models)
        if (sub->streaming) sub->resume();
    viewer.paused = false;
    // The device resumes last, the reverse of pause_playback(), so the sensor models and the
    // viewer's flag have already left the paused state when playback continues.
    sdk_call([&](kv2_error** e) { kv2_playback_device_resume(handle(device), e); });
}

void device_model::restart_playback(viewer_state& viewer) {
    // The end of the file (or a stop) ended the sensors' streams in the SDK;
    // their models still count as streaming until they are stopped here.
    for (const auto& sub : sensor_models)
        if (sub->streaming) sub->stop_streaming(viewer.notifications);
    start_default_streams(viewer);
    // Sensors that another owner keeps started (a pipeline) play on again.
    const int status =
        sdk_call([&](kv2_error** e) { return kv2_playback_device_get_current_status(handle(device), e); });
    // The status is read after the streams were started. If starting them already took the device
    // out of the stopped state, no further resume is sent.
    if (status == KV2_PLAYBACK_STATUS_STOPPED) sdk_call([&](kv2_error** e) { kv2_playback_device_resume(handle(device), e); });
}

float device_model::draw_playback_controls(ux_window& window, ImFont* font, viewer_state& viewer) {
    int status = sdk_call([&](kv2_error** e) { return kv2_playback_device_get_current_status(handle(device), e); });
    // The end is recognised as a change between two draws: the last one saw playing or paused,
    // this one sees stopped. A file already stopped when the row is first drawn does not count, so
    // repeat does not start it by itself.
    const bool ended = status == KV2_PLAYBACK_STATUS_STOPPED &&
                       (shown_playback_status == KV2_PLAYBACK_STATUS_PLAYING ||
                        shown_playback_status == KV2_PLAYBACK_STATUS_PAUSED);
    if (ended && !playback_stopped_by_user && playback_repeat) {
        restart_playback(viewer);
        // Restarting changes the status, so it is read again. The buttons below would otherwise be
        // drawn for the stopped state.
        status = sdk_call([&](kv2_error** e) { return kv2_playback_device_get_current_status(handle(device), e); });
    }
    // The user's stop stays remembered for as long as the device is stopped, and is forgotten as
    // soon as it plays or pauses again.
    if (status != KV2_PLAYBACK_STATUS_STOPPED) playback_stopped_by_user = false;
    shown_playback_status = status;
    const bool paused = status == KV2_PLAYBACK_STATUS_PAUSED;
    const bool stopped = status == KV2_PLAYBACK_STATUS_STOPPED;
    const std::string not_available = paused ? "" : "(Not available)";
    // Stays pushed until the function returns, so parts that show words push the window's font
    // over it.
    font_push icons(font);

    // ImGui hides the text after "##" but uses it for the item's identity. The panel_id keeps the
    // same button in two device panels apart.
    if (icon_button(u8"\uf048##Step Backward " + panel_id, paused)) step_playback(viewer, false);
    tooltip(window, "Step Backwards" + not_available);
    ImGui::SameLine();

    if (icon_button(u8"\uf04d##Stop Playback " + panel_id, true)) {
        // Set before the stop call, so the next draw that sees the stopped status does not take it
        // for the end of the file and restart. If the call throws, the next draw that finds
        // another status clears the flag.
        playback_stopped_by_user = true;
        const bool repeat = playback_repeat;
        // Repeat is off only while the stop call runs, and the user's choice is put back on both
        // the normal and the failing path.
        playback_repeat = false;
        try {
            sdk_call([&](kv2_error** e) { kv2_playback_device_stop(handle(device), e); });
        } catch (...) {
            playback_repeat = repeat;
            throw;
        }
        playback_repeat = repeat;
    }
    tooltip(window, "Stop Playback");
    ImGui::SameLine();

    if (paused || stopped) {
        if (icon_button(u8"\uf04b##Play " + panel_id, true)) {
            // One button serves two states: from stopped the streams have to be started anew,
            // while from paused they still exist and only continue.
            if (stopped) restart_playback(viewer);
            else resume_playback(viewer);
        }
        tooltip(window, paused ? "Resume Playback" : "Start Playback");
    } else {
        if (icon_button(u8"\uf04c##Pause Playback " + panel_id, true)) pause_playback(viewer);
        tooltip(window, "Pause Playback");
    }
    ImGui::SameLine();

    if (icon_button(u8"\uf051##Step Forward " + panel_id, paused)) step_playback(viewer, true);
    tooltip(window, "Step Forward" + not_available);
    ImGui::SameLine();

    {
        colour_scope c;
        // The colour is chosen before the click is handled, so a toggle changes the icon on the
        // next draw.
        const float4 colour = playback_repeat ? light_blue : white;
        c.set(ImGuiCol_Text, colour).set(ImGuiCol_TextSelectedBg, colour);
        if (icon_button(u8"\uf0e2##Repeat " + panel_id, true)) playback_repeat = !playback_repeat;
    }
    tooltip(window, std::string(playback_repeat ? "Disable " : "Enable ") + "Repeat ");
    ImGui::SameLine();

    {
        font_push text(window.get_font());
        static const char* const speeds[] = {"Speed:   x0.25", "Speed:   x0.5", "Speed:   x1", "Speed:   x1.5",
                                             "Speed:   x2"};
        static const char* const values[] = {"x0.25", "x0.5", "x1", "x1.5", "x2"};
        // The closed box shows the item whole, or only its value where the
        // font leaves no room for the whole of it left of the arrow.
        const int shown = std::clamp(playback_speed_index, 0, 4);
        const float box_width = 90;
        // The arrow takes a square as wide as the frame is high. With a frame height of 22 and a
        // padding of 4, 90 - 22 - 4 leaves 64, so a label 70 wide gives way to its short value.
        const float room = box_width - ImGui::GetFrameHeight() - ImGui::GetStyle().FramePadding.x;
        const char* preview = ImGui::CalcTextSize(speeds[shown]).x <= room ? speeds[shown] : values[shown];
        bool changed = false;
        ImGui::PushItemWidth(box_width);
        if (ImGui::BeginCombo(("## " + panel_id).c_str(), preview)) {
            for (int i = 0; i < 5; ++i) {
                const bool selected = i == playback_speed_index;
                // Picking the entry that is already selected changes nothing and sends no call to
                // the device.
                if (ImGui::Selectable(speeds[i], selected) && !selected) {
                    playback_speed_index = i;
                    changed = true;
                }
                if (selected) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        ImGui::PopItemWidth();
        // The call waits until the combo is closed and the item width popped, so an exception from
        // it cannot leave either of them open.
        if (changed)
            sdk_call([&](kv2_error** e) {
                kv2_playback_device_set_playback_speed(handle(device), playback_speed(playback_speed_index), e);
            });
        tooltip(window, "Change playback speed rate");
    }
    ImGui::SameLine();
    draw_details_button(window, font, ImVec2(28, 28));
    // The height the row takes up, which draw_playback_row() uses to place the seek bar below it.
    return 35;
}

float device_model::draw_playback_seek_bar() {
    const uint64_t duration = sdk_call([&](kv2_error** e) { return kv2_playback_get_duration(handle(device), e); });
    const uint64_t position = sdk_call([&](kv2_error** e) { return kv2_playback_get_position(handle(device), e); });
    const bool stopped = sdk_call([&](kv2_error** e) {
                             return kv2_playback_device_get_current_status(handle(device), e);
                         }) == KV2_PLAYBACK_STATUS_STOPPED;
    // Recomputed from the device on every draw, so the slider follows playback, and a move made
    // while stopped is not kept.
    playback_progress = playback_progress_percent(position, duration, stopped);

    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::PushItemWidth(300);
    // The slider shares its visible id with the speed combo: its own ID
    // scope keeps a click on one from moving the other.
    ImGui::PushID("seek");
    const bool moved = ImGui::SliderInt(("## " + panel_id).c_str(), &playback_progress, 0, 100, "");
    ImGui::PopID();
    ImGui::PopItemWidth();
    // Converts percent to nanoseconds. With a duration of 20,000,000,000 ns, 25 percent is 25 *
    // 200,000,000 = 5,000,000,000. Dividing by 100.0 keeps the fraction that integer division
    // would drop.
    if (moved && !stopped)
        seek_playback(static_cast<long long>(playback_progress * (duration / 100.0)));

    // The times stand below the slider, however tall the font makes it; the
    // duration ends at the slider's right end.
    const float below = std::max(17.f, ImGui::GetItemRectSize().y + 1);
    ImGui::SetCursorPos(ImVec2(at.x, at.y + below));
    ImGui::Text("%s", format_playback_time(position).c_str());
    ImGui::SameLine();
    const std::string length = format_playback_time(duration);
    // A text 60 wide starts at 240 and ends at 300, the slider's width. One narrower than 45
    // starts at 255.
    ImGui::SetCursorPosX(at.x + 300 - std::max(45.f, ImGui::CalcTextSize(length.c_str()).x));
    ImGui::Text("%s", length.c_str());
    return std::max(50.f, below + ImGui::GetTextLineHeightWithSpacing());
}

// Places both parts relative to the cursor found on entry, using the height each one returns, and
// leaves the cursor below them for whatever is drawn next. With the smallest bar height that is 18
// + 35 + 50 = 103 further down.
void device_model::draw_playback_row(ux_window& window, viewer_state& viewer) {
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(at.x + 10, at.y + 18));
    float controls = 0;
    {
        colour_scope c;
        c.set(ImGuiCol_Button, dark_blue_grey)
            .set(ImGuiCol_Text, pale_blue)
            .set(ImGuiCol_PopupBg, light_grey)
            .set(ImGuiCol_HeaderHovered, playback_hover)
            .set(ImGuiCol_TextSelectedBg, white);
        controls = draw_playback_controls(window, window.get_large_font(), viewer);
    }
    ImGui::SetCursorPos(ImVec2(at.x + 14, at.y + 18 + controls));
    float bar = 0;
    {
        font_push f(window.get_font());
        bar = draw_playback_seek_bar();
    }
    ImGui::SetCursorPos(ImVec2(at.x + 10, at.y + 18 + controls + bar));
}

}  // namespace kv2
