/*
 * Records the recent samples of a motion stream and plots them as one line per axis, with an
 * optional line for the vector's length. process filters and thins out the incoming frames and
 * appends their values; draw works on copies fetched through series. A mutex guards the sample
 * lists, so frames may arrive on a different thread from the one that draws.
 */
#include "viewer/blocks/graph_model.h"

#include "viewer/shell/theme.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace kv2 {

// Keeps a pointer to the clock, which must outlive the model. Time counts from construction, so a
// first sample is taken once update_interval has passed.
graph_model::graph_model(std::string title, int stream_type, bool magnitude, const clock_source& clock)
    : with_magnitude(magnitude), last_update(clock.now()), title_(std::move(title)), stream_type_(stream_type),
      clock_(&clock) {
    reset();
}

// Fills the lists with zeros instead of emptying them: the plot has its full width from the start,
// and new samples enter at the right.
void graph_model::reset() {
    std::lock_guard<std::mutex> lock(series_mutex_);
    const size_t n = static_cast<size_t>(history_length);
    x_series_.assign(n, 0.0f);
    y_series_.assign(n, 0.0f);
    z_series_.assign(n, 0.0f);
    magnitude_series_.assign(with_magnitude ? n : 0, 0.0f);
}

// Expects series_mutex_ to be held. Dropping the oldest value first keeps the list at
// history_length.
void graph_model::push(std::vector<float>& s, float v) const {
    if (s.size() >= static_cast<size_t>(history_length)) s.erase(s.begin());
    s.push_back(v);
}

void graph_model::process(frame f) {
    std::lock_guard<std::mutex> lock(series_mutex_);
    if (paused || !f) return;
    const motion_frame motion(f);
    // Frames of other streams leave before the clock is read, so they do not use up this stream's
    // update interval.
    if (!motion || f.get_profile().stream_type() != stream_type_) return;
    const auto now = clock_->now();
    if (now - last_update < update_interval) return;
    last_update = now;
    const kv2_vector v = motion.get_motion_data();
    last_x = v.x;
    last_y = v.y;
    last_z = v.z;
    push(x_series_, last_x);
    push(y_series_, last_y);
    push(z_series_, last_z);
    if (with_magnitude) {
        // Length of the vector: (3, 4, 0) gives 5.
        last_magnitude = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        push(magnitude_series_, last_magnitude);
    }
}

// Returns a copy made under the lock, so the caller can use it without holding the mutex. Any
// letter but x, y and z means the magnitude, which is empty when it is not recorded.
std::vector<float> graph_model::series(char axis) const {
    std::lock_guard<std::mutex> lock(series_mutex_);
    switch (axis) {
    case 'x': return x_series_;
    case 'y': return y_series_;
    case 'z': return z_series_;
    default: return magnitude_series_;
    }
}

void graph_model::draw(float x, float y, float w, float h) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (series('x').empty()) return;
    struct line {
        const char* name;
        std::vector<float> values;
        float4 colour;
    };
    std::vector<line> lines = {{"X", series('x'), red}, {"Y", series('y'), bright_green}, {"Z", series('z'), blue}};
    if (with_magnitude) lines.push_back({"N", series('n'), orange});

    ImGui::BeginChild(title_.c_str(), ImVec2(w + 2, h), false);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float line_h = ImGui::GetTextLineHeight();
    // Plot area: room for the title above, the value label left and the
    // time label below.
    const ImVec2 a(x + line_h * 2, y + line_h * 1.5f), b(x + w - 10, y + h - line_h * 2);
    draw->AddText(ImVec2(x + (w - ImGui::CalcTextSize(title_.c_str()).x) / 2, y + 2), ImGui::GetColorU32(ImVec4(white)),
                  title_.c_str());
    draw->AddText(ImVec2(x + (w - ImGui::CalcTextSize("Time").x) / 2, b.y + 4), ImGui::GetColorU32(ImVec4(white)),
                  "Time");
    draw->AddText(ImVec2(x + 2, (a.y + b.y) / 2), ImGui::GetColorU32(ImVec4(white)), "Value");
    draw->AddRect(a, b, ImGui::GetColorU32(ImVec4(grey_blue)));
    // A window too small for the margins leaves no plot area, and the lines and legend are left
    // out.
    if (b.x > a.x && b.y > a.y) {
        // Starting from 0 keeps zero inside the range: values from 5 to 9 are plotted on 0 to 9.
        float lo = 0, hi = 0;
        for (const line& l : lines)
            for (float v : l.values) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        // A flat plot gets a range of its own before it divides.
        if (hi - lo < 1e-6f) {
            // Zero is always in the range, so this happens when the values are all about 0; they
            // then run through the middle of -1 to 1.
            lo -= 1;
            hi += 1;
        }
        float legend_x = a.x + 6;
        for (const line& l : lines) {
            const ImU32 colour = ImGui::GetColorU32(ImVec4(l.colour));
            const size_t n = l.values.size();
            // Each segment joins a sample to the one before it, hence the start at 1.
            for (size_t i = 1; i < n; ++i) {
                const auto at = [&](size_t k) {
                    const float px = a.x + (b.x - a.x) * static_cast<float>(k) / static_cast<float>(std::max<size_t>(n - 1, 1));
                    // Screen y grows downwards, so lo lands on the bottom edge b.y and hi on the
                    // top edge a.y.
                    const float py = b.y - (b.y - a.y) * (l.values[k] - lo) / (hi - lo);
                    return ImVec2(px, py);
                };
                draw->AddLine(at(i - 1), at(i), colour);
            }
            draw->AddText(ImVec2(legend_x, a.y + 2), colour, l.name);
            legend_x += ImGui::CalcTextSize(l.name).x + 10;
        }
    }
    ImGui::EndChild();
}

}  // namespace kv2
