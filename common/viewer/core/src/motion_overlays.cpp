/*
 * Draws the numeric readouts laid over motion and pose streams. Control enters at
 * draw_motion_readouts, which takes the last frame from the view's texture, decodes its bytes by
 * stream type and hands the numbers to one of two stream_model methods. Those turn the numbers
 * into rows of label, value and unit and place them top to bottom with explicit cursor positions.
 * ImGui's colour and width stacks are shared with whatever is drawn next, so each push made here
 * is popped again before its field or block ends.
 */
#include "viewer/core/motion_overlays.h"

#include "viewer/core/stream_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"

#include <imgui.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace kv2 {

namespace {

constexpr float feet_per_metre = 3.2808f;
constexpr float row_height = 18;

// The block's colours, popped when it ends.
struct block_colours {
    block_colours() {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(pale_blue));
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(white));
        for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
            ImGui::PushStyleColor(c, ImVec4(dark_navy));
    }
    // Five matches the pushes above: text, selection background and three button states. A colour
    // added to the constructor must raise this number, or the colour stack stays unbalanced for
    // later widgets.
    ~block_colours() { ImGui::PopStyleColor(5); }
    // A copy would pop the same five colours a second time when destroyed.
    block_colours(const block_colours&) = delete;
    block_colours& operator=(const block_colours&) = delete;
};

// The left and top edges belong to the rectangle, the right and bottom ones do not: with x 0 and w
// 10, a cursor at 0 is inside and one at 10 is outside.
bool inside(const rect& r, float2 p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }

// A read-only field that selects its whole text on click.
void value_field(const std::string& id, const std::string& text, float width, const float4& selection,
                 const float4* text_colour) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(selection));
    if (text_colour) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(*text_colour));
    ImGui::PushItemWidth(width);
    // InputText takes a writable buffer even for a read-only field, so it gets a local copy; the
    // extra byte in the size is the string's terminating null.
    std::string buffer = text;
    ImGui::InputText(id.c_str(), buffer.data(), buffer.size() + 1,
                     ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopItemWidth();
    // The text colour is pushed only when one is given, so the pop count has to follow the same
    // test.
    ImGui::PopStyleColor(text_colour ? 3 : 2);
}

void label_with_tip(float x, float y, const std::string& label, const float4& colour, const std::string& tip) {
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::TextColored(ImVec4(colour), "%s:", label.c_str());
    // IsItemHovered refers to the item drawn last, so this must stay directly after the label.
    if (ImGui::IsItemHovered() && !tip.empty()) show_tooltip(tip.c_str());
}

// The values fill the row's array from the front and must not outnumber its slots. pose_value_text
// stops at the first slot equal to pose_row::unused.
pose_row row(const char* label, std::initializer_list<float> values, const std::string& units, std::string description,
             bool always) {
    pose_row r;
    r.label = label;
    size_t i = 0;
    for (float v : values) r.values[i++] = v;
    r.units = units;
    r.description = std::move(description);
    r.always_shown = always;
    return r;
}

}  // namespace

// Zero and positive numbers carry a plus sign, so 1.5 with three decimals gives "+1.500".
std::string signed_fixed(float v, int decimals) {
    std::ostringstream s;
    s << std::showpos << std::fixed << std::setprecision(decimals) << v;
    return s.str();
}

std::vector<motion_row> motion_rows(float x, float y, float z, const std::string& units) {
    // The fourth row is the vector's length: 3, 4, 0 gives 5.
    const float norm = std::sqrt(x * x + y * y + z * z);
    return {
        {"X", x, units, "Vector X", color_from_rgba8(233, 0, 0, 255), color_from_rgba8(233, 0, 0, 255), 0},
        {"Y", y, units, "Vector Y", color_from_rgba8(0, 255, 0, 255), color_from_rgba8(2, 100, 2, 255), 0},
        {"Z", z, units, "Vector Z", color_from_rgba8(85, 89, 245, 255), color_from_rgba8(0, 0, 245, 255), 0},
        {"N", norm, "Norm", "||V|| = SQRT(X^2 + Y^2 + Z^2)", white, white, 0},
    };
}

std::vector<pose_row> pose_rows(const kv2_pose& p, bool metric) {
    const std::string unit = metric ? "meters" : "feet";
    // Translation, velocity and acceleration are scaled by this, so 2 metres become 6.5616 feet.
    // The radian rows and the quaternion do not depend on the length unit and stay as they are.
    const float k = metric ? 1.f : feet_per_metre;
    static const char* const confidence[] = {"Failed", "Low", "Medium", "High"};
    pose_row conf = row("Confidence", {}, "", "Tracker confidence: High=Green, Medium=Yellow, Low=Red, Failed=Grey", false);
    // The comparison protects the four-entry table: a confidence of 4 or more yields empty text
    // instead of an index past the end.
    conf.text_value = p.tracker_confidence < 4 ? confidence[p.tracker_confidence] : "";
    return {
        conf,
        row("Velocity", {p.velocity.x * k, p.velocity.y * k, p.velocity.z * k}, "(" + unit + "/Sec)",
            "Velocity: X, Y, Z values of velocity, in " + unit + "/Sec", false),
        row("Angular Velocity", {p.angular_velocity.x, p.angular_velocity.y, p.angular_velocity.z}, "(Radians/Sec)",
            "Angular Velocity: X, Y, Z values of angular velocity, in Radians/Sec", false),
        row("Acceleration", {p.acceleration.x * k, p.acceleration.y * k, p.acceleration.z * k},
            "(" + unit + "/Sec^2)", "Acceleration: X, Y, Z values of acceleration, in " + unit + "/Sec^2", false),
        row("Angular Acceleration", {p.angular_acceleration.x, p.angular_acceleration.y, p.angular_acceleration.z},
            "(Radians/Sec^2)", "Angular Acceleration: X, Y, Z values of angular acceleration, in Radians/Sec^2", false),
        row("Translation", {p.translation.x * k, p.translation.y * k, p.translation.z * k}, "(" + unit + ")",
            "Translation: X, Y, Z values of translation in " + unit + " (relative to initial position)", true),
        row("Rotation", {p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w}, "(Quaternion)",
            "Rotation: Qi, Qj, Qk, Qr components of rotation as represented in quaternion rotation (relative to "
            "initial position)",
            true),
    };
}

// Ready-made text wins over numbers. Otherwise the used slots are listed in brackets: a signed row
// with precision 3 holding 1, -2 and 0.5 becomes "[+1.000, -2.000, +0.500]".
std::string pose_value_text(const pose_row& r) {
    if (!r.text_value.empty()) return r.text_value;
    std::string text = "[";
    for (size_t i = 0; i < r.values.size() && r.values[i] != pose_row::unused; ++i) {
        if (i) text += ", ";
        text += r.is_signed ? signed_fixed(r.values[i], r.precision) : [&] {
            std::ostringstream s;
            s << std::fixed << std::setprecision(r.precision) << r.values[i];
            return s.str();
        }();
    }
    return text + "]";
}

float4 pose_confidence_colour(uint32_t confidence) {
    switch (confidence) {
    case 1: return color_from_rgba8(233, 0, 0, 255);
    case 2: return color_from_rgba8(229, 195, 101, 255);
    case 3: return color_from_rgba8(32, 224, 32, 255);
    default: return {0.5f, 0.5f, 0.5f, 1.f};
    }
}

// Returns the height of the rows drawn, or 0 when the cursor is outside or the metadata is
// showing, so that a caller can stack a second block below. The 30 added for visible details is
// left out of the result because each call adds it for itself.
float stream_model::show_motion_info(const rectf& r, const std::array<float, 3>& xyz, const mouse_state& mouse,
                                     const std::string& units, const std::string& title, float top) {
    if (!inside(r, mouse.cursor) || metadata_visible) return 0;
    block_colours colours;
    if (details_visible) top += 30;
    float cx = r.x + 5, cy = r.y + top + 5;
    float height = 0;
    if (!title.empty()) {
        ImGui::SetCursorPos(ImVec2(cx + 12, cy + 4));
        ImGui::TextColored(ImVec4(white), "%s", title.c_str());
        cy += row_height;
        height += row_height;
    }
    const float4 units_colour{1, 1, 1, 100 / 255.f};
    for (const motion_row& m : motion_rows(xyz[0], xyz[1], xyz[2], units)) {
        label_with_tip(cx + 12, cy + 4, m.name, m.name_colour, m.description);
        ImGui::SameLine();
        ImGui::SetCursorPos(ImVec2(cx + 27 + m.indent, cy + 1));
        std::ostringstream id;
        // The vertical position is part of the ID because two blocks of one stream both have rows
        // named X, Y, Z and N; without it their fields would share an ID.
        id << "##" << last_profile.unique_id() << "." << cy << " " << m.name;
        value_field(id.str(), signed_fixed(m.value, 3), 100, m.selection_colour, nullptr);
        ImGui::SetCursorPos(ImVec2(cx + 80 + m.indent, cy + 4));
        ImGui::TextColored(ImVec4(units_colour), "(%s)", m.units.c_str());
        cy += row_height;
        height += row_height;
    }
    return height;
}

void stream_model::show_pose_info(const rectf& r, const kv2_pose& pose, bool fullscreen, float top,
                                  const viewer_state& viewer) {
    block_colours colours;
    const float cx = r.x + 5;
    float cy = r.y + top + 5;
    const float height = fullscreen ? 20 : 18;
    const float indent = fullscreen ? 50 : 0;
    const float4 value_colour = pose_confidence_colour(pose.tracker_confidence);
    const float4 units_colour{1, 1, 1, 100 / 255.f};
    for (const pose_row& p : pose_rows(pose, viewer.metric_system)) {
        // Skipping before cy advances means hidden rows leave no gap.
        if (!fullscreen && !p.always_shown) continue;
        label_with_tip(cx + 12, cy + 4, p.label, pale_blue, p.description);
        ImGui::SameLine();
        ImGui::SetCursorPos(ImVec2(cx + 100 + indent, cy + 1));
        const std::string text = pose_value_text(p);
        // The field is made just wide enough for its text, with the frame padding counted on both
        // sides.
        const float width = ImGui::CalcTextSize(text.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
        value_field("##" + std::to_string(last_profile.unique_id()) + " " + p.label, text, width, white,
                    p.keep_colour ? nullptr : &value_colour);
        ImGui::SetCursorPos(ImVec2(cx + 300 + indent, cy + 4));
        ImGui::TextColored(ImVec4(units_colour), "%s", p.units.c_str());
        cy += height;
    }
}

void draw_motion_readouts(stream_model& view, const rect& picture, const mouse_info& mouse, viewer_state& viewer) {
    if (!view.texture) return;
    const int type = view.last_profile.stream_type();
    if (type != KV2_STREAM_GYRO && type != KV2_STREAM_ACCEL && type != KV2_STREAM_POSE && type != KV2_STREAM_MOTION)
        return;
    const frame f = view.texture->last_frame(0);
    if (!f) return;
    const auto* data = static_cast<const uint8_t*>(f.get_data());
    // Null data counts as size 0, so the length checks below reject it before any copy.
    const size_t size = data ? static_cast<size_t>(f.get_data_size()) : 0;
    if (type == KV2_STREAM_GYRO || type == KV2_STREAM_ACCEL) {
        std::array<float, 3> v{};
        if (size < sizeof v) return;
        // Copying the bytes out avoids reading floats through a pointer that may not be aligned
        // for them.
        std::memcpy(v.data(), data, sizeof v);
        view.show_motion_info(picture, v, mouse, type == KV2_STREAM_GYRO ? "Radians/Sec" : "Meter/Sec^2");
    } else if (type == KV2_STREAM_MOTION) {
        // Angular velocity from byte 32, linear acceleration from byte 56, as doubles.
        double d[6];
        // Six doubles take 48 bytes, so the frame must hold at least 80.
        if (size < 32 + sizeof d) return;
        std::memcpy(d, data + 32, sizeof d);
        const std::array<float, 3> gyro{static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
        const std::array<float, 3> accel{static_cast<float>(d[3]), static_cast<float>(d[4]), static_cast<float>(d[5])};
        // Acceleration is drawn first although it is stored second. With a title and four rows of
        // 18 it returns 90, and the angular block then starts at offset 99.
        const float first = view.show_motion_info(picture, accel, mouse, "Meter/Sec^2", "Linear Acceletion", 0);
        view.show_motion_info(picture, gyro, mouse, "Radians/Sec", "Angular Velocity", first + 9);
    } else if (view.details_visible && inside(picture, mouse.cursor)) {
        const pose_frame p(f);
        if (!p) return;
        view.show_pose_info(picture, p.get_pose_data(), viewer.fullscreen, 30, viewer);
    }
}

}  // namespace kv2
