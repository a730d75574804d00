/*
 * Counts late frames second by second on a worker thread and draws the counts as a line graph. The
 * worker takes frames from a queue and hands them to process_frame, which files each arrival time
 * through count. Once more than a second has passed, count moves the tally of late frames into the
 * history. Drawing turns a copy of that history into points, which draw_graph scales, draws and
 * discards. The mutex guards the arrivals, tallies and history that both threads use.
 */
#include "viewer/toasts/dashboard.h"

#include "viewer/shell/ux_window.h"

#include <core/config_file.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace kv2 {

graph_bounds graph_bounds::of(const std::vector<std::pair<float, float>>& points) {
    graph_bounds b;
    if (!points.empty()) {
        b.min_x = b.max_x = points.front().first;
        b.min_y = b.max_y = points.front().second;
        for (const auto& [x, y] : points) {
            b.min_x = std::min(b.min_x, x);
            b.max_x = std::max(b.max_x, x);
            b.min_y = std::min(b.min_y, y);
            b.max_y = std::max(b.max_y, y);
        }
    }
    // A flat range is widened to 1 because place divides by it: points all at y = 3 get the range
    // 3 to 4 and lie on the bottom edge.
    if (!(b.max_x > b.min_x)) b.max_x = b.min_x + 1;
    if (!(b.max_y > b.min_y)) b.max_y = b.min_y + 1;
    return b;
}

// Maps a point to pixels from the top left corner of a w by h area. Screen y grows downwards,
// hence the 1 minus: with y from 0 to 10 and h = 100, the value 10 lands at 0 and 2 lands at 80.
std::pair<float, float> graph_bounds::place(float px, float py, float w, float h) const {
    return {(px - min_x) / (max_x - min_x) * w, (1 - (py - min_y) / (max_y - min_y)) * h};
}

stream_dashboard::stream_dashboard(std::string name, int queue_size)
    : name_(std::move(name)), queue_(static_cast<unsigned>(queue_size)) {
    thread_ = std::thread([this] { worker_loop(); });
}

stream_dashboard::~stream_dashboard() { stop(); }

// Returns once the worker has finished its current wait or frame. A second call finds the thread
// no longer joinable and does nothing more.
void stream_dashboard::stop() {
    stop_ = 1;
    if (thread_.joinable()) thread_.join();
}

void stream_dashboard::worker_loop() {
    while (stop_ == 0) {
        frame f;
        try {
            // The bounded wait lets the loop look at stop_ again even when no frames come.
            if (queue_.try_wait_for_frame(&f, 100)) process_frame(std::move(f));
        } catch (const error&) {
            // A frame the SDK cannot answer for is skipped.
        }
    }
}

namespace {
std::string label(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}
}  // namespace

void stream_dashboard::draw_graph(ux_window& win, float rw, float rh) {
    const graph_bounds b = graph_bounds::of(points_);
    const float L = ImGui::GetTextLineHeight();
    const int h = get_height();
    const float gap = rh - 2 * L - 10;
    // About one grid interval per text line: a gap of 100 with lines of 13 gives ceil(7.7) = 8
    // intervals and nine labels. The minimum of 1 keeps the divisions by n valid.
    const int n = std::max(1, static_cast<int>(std::ceil(gap / L)));
    std::vector<std::string> labels;
    float W = 0;
    for (int i = 0; i <= n; ++i) {
        labels.push_back(label(b.max_y - i * (b.max_y - b.min_y) / n));
        W = std::max(W, ImGui::CalcTextSize(labels.back().c_str()).x);
    }
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
    dl->AddRectFilled(o, ImVec2(o.x + rw - 1, o.y + h - 1), IM_COL32(62, 77, 89, 255));
    dl->AddRect(o, ImVec2(o.x + rw, o.y + h), IM_COL32(27, 33, 37, 170));

    const ImVec2 cursor = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(cursor.x + (rw - ImGui::CalcTextSize(name_.c_str()).x) / 2, cursor.y + 36));
    ImGui::TextUnformatted(name_.c_str());

    ImGui::SetCursorPos(ImVec2(cursor.x + rw - 25, cursor.y + 34));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.5f, 0.5f, 0.5f, 1.0f));
    if (ImGui::Button((u8"\uf00d##Close_" + name_).c_str(), ImVec2(22, 22))) close_request_ = true;
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Remove Dashboard from View");
        win.request_hand_cursor();
    }
    ImGui::PopStyleColor();

    const ImU32 grid = IM_COL32(195, 213, 229, 255);
    dl->AddRectFilled(ImVec2(o.x + W + 15, o.y + L + 5), ImVec2(o.x + rw - 10, o.y + rh - L - 5), IM_COL32(230, 230, 230, 255));
    for (int i = 0; i <= n; ++i) {
        ImGui::SetCursorPos(ImVec2(cursor.x + 10, cursor.y + L + i * gap / n + 31));
        ImGui::TextUnformatted(labels[i].c_str());
        const float ly = o.y + L + i * gap / n + 5;
        dl->AddLine(ImVec2(o.x + W + 15, ly), ImVec2(o.x + rw - 10, ly), grid);
    }

    const float S = rw - W - 25;
    auto index_label = [&](int j, int k) { return label(b.min_x + j * (b.max_x - b.min_x) / k); };
    int k = 2;
    // Looks for the first k whose k + 1 intervals, with k + 2 labels, no longer fit side by side
    // in the plot width S. The limit of 1000 bounds the search.
    for (;; ++k) {
        float sum = 0;
        for (int j = 0; j <= k + 1; ++j) sum += ImGui::CalcTextSize(index_label(j, k + 1).c_str()).x;
        if (!(sum < S) || k > 1000) break;
    }
    // Using k - 3 intervals leaves room between the labels, and the test keeps that divisor
    // positive. A search that stopped at 8 gives five intervals with labels 0 to 4; the label at
    // the right edge is left out.
    if (k >= 4) {
        for (int j = 0; j <= k - 4; ++j) {
            const float gx = W + 15 + j * S / (k - 3);
            ImGui::SetCursorPos(ImVec2(cursor.x + gx, cursor.y + rh - L + 31));
            ImGui::TextUnformatted(index_label(j, k - 3).c_str());
            dl->AddLine(ImVec2(o.x + gx, o.y + L + 5), ImVec2(o.x + gx, o.y + L + 5 + gap), grid);
        }
    }

    // Sorted by x so that the line runs from left to right.
    std::sort(points_.begin(), points_.end());
    for (size_t i = 1; i < points_.size(); ++i) {
        const auto a = b.place(points_[i - 1].first, points_[i - 1].second, S, gap);
        const auto c = b.place(points_[i].first, points_[i].second, S, gap);
        dl->AddLine(ImVec2(o.x + 15 + W + a.first, o.y + L + 5 + a.second), ImVec2(o.x + 15 + W + c.first, o.y + L + 5 + c.second),
                    IM_COL32(0, 0, 0, 255));
    }
    ImGui::PopStyleColor();
    points_.clear();
}

frame_drops_dashboard::frame_drops_dashboard(std::string name, int* late_frames_output, int* frame_count_output,
                                             const clock_source& clock)
    : stream_dashboard(std::move(name), 30), clock_(clock), second_start_(0), late_frames_output_(late_frames_output),
      frame_count_output_(frame_count_output) {
    std::lock_guard<std::mutex> lock(mutex_);
    second_start_ = now();
    arrivals_.clear();
    *late_frames_output_ = 0;
    *frame_count_output_ = 0;
    history_.assign(history_size, 0);
}

// Joins the worker while this class's process_frame and the members it uses still exist; in the
// base destructor they would already be gone.
frame_drops_dashboard::~frame_drops_dashboard() { stop(); }

double frame_drops_dashboard::now() const {
    return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
}

int frame_drops_dashboard::get_height() const {
    return static_cast<int>(ImGui::GetTextLineHeightWithSpacing() + 160);
}

// Forgets the arrival times, so that no gap is measured across the reset. With second_start_ at 0,
// the next frame with t above 1 closes the running second. Only a full clear also flattens the
// graph to zeros.
void frame_drops_dashboard::clear(bool full) {
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.clear();
    second_start_ = 0;
    *late_frames_output_ = 0;
    *frame_count_output_ = 0;
    if (full) history_.assign(history_size, 0);
}

// Files an arrival at t seconds. A frame is late when its gap to the previous one of the same
// profile exceeds 1.5 frame periods: at 30 fps the limit is 50 ms, so a gap of 60 ms adds one. The
// first frame of a profile, or an fps of 0, adds none.
void frame_drops_dashboard::count(int profile_id, double t, double fps) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = arrivals_.find(profile_id);
    if (it != arrivals_.end() && fps > 0 && (t - it->second) * 1000 > (1000 / fps) * 1.5) ++late_frames_;
    ++frames_;
    // Only an arriving frame closes a second, so without frames the history stands still and a
    // period can last longer.
    if (t - second_start_ > 1) {
        if (history_.size() > history_size) history_.pop_front();
        history_.push_back(late_frames_);
        *frame_count_output_ = frames_;
        *late_frames_output_ = late_frames_;
        late_frames_ = 0;
        second_start_ = t;
        frames_ = 0;
    }
    arrivals_[profile_id] = t;
}

std::deque<int> frame_drops_dashboard::history() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return history_;
}

// The two measurements use different time scales, so arrivals filed under the old one must not be
// compared with new ones. The history stays.
void frame_drops_dashboard::set_measurement(int m) {
    if (m == measurement_) return;
    measurement_ = m;
    clear(false);
}

void frame_drops_dashboard::process_frame(frame f) {
    const stream_profile p = f.get_profile();
    double fps = p.fps();
    // The metadata gives the rate in thousandths, 30000 for 30 fps, and takes precedence over the
    // profile's rate.
    if (f.supports_frame_metadata(KV2_FRAME_METADATA_ACTUAL_FPS)) fps = f.get_frame_metadata(KV2_FRAME_METADATA_ACTUAL_FPS) / 1000.0;
    // Both sources are brought to seconds, as count expects.
    const double t = measurement_ == 1 ? f.get_timestamp() / 1000 : now();
    count(p.unique_id(), t, fps);
}

void frame_drops_dashboard::draw(ux_window& win, float, float, float w, float h) {
    // The position in the history becomes x, with the oldest entry at 0.
    for (const auto& [i, v] : [&] {
             std::vector<std::pair<int, int>> copy;
             int i = 0;
             for (int v : history()) copy.emplace_back(i++, v);
             return copy;
         }())
        add_point(static_cast<float>(i), static_cast<float>(v));
    h -= ImGui::GetTextLineHeightWithSpacing() + 10;
    if (config_file::instance().get_or_default("viewer_model.dashboard_open", true)) draw_graph(win, w, h);
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 40, ImGui::GetCursorPosY() + 3));
    ImGui::TextUnformatted("Measurement Metric:");
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 3);
    ImGui::SetCursorPosX(11.5f * win.get_font_size());
    ImGui::PushItemWidth(-1);
    int m = measurement_.load();
    const char* items[] = {"Viewer Processing Rate", "Camera Timestamp Rate"};
    if (ImGui::Combo("##fps_method", &m, items, 2)) set_measurement(m);
    ImGui::PopItemWidth();
}

}  // namespace kv2
