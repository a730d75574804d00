// The frame-drops dashboard's counting, its clearing, its worker thread, and
// the graph ranges that must never divide by zero.
#include "viewer/toasts/dashboard.h"
#include "viewer/toasts/output_model.h"

#include "camera.h"
#include "gl_context.h"
#include "viewer/shell/ux_window.h"

#include <backends/imgui_impl_glfw.h>

#include <core/clock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

// The limit is 1.5 periods: 50 ms at 30 fps and 100 ms at 15 fps. The rows sit close to both sides
// of it, such as 49 and 51 ms.
TEST(frame_drops_dashboard, counts_arrivals_later_than_one_and_a_half_periods) {
    struct row {
        const char* what;
        double gap_ms;  // between the first and second frame of a stream
        double fps;
        int late;
    };
    const row rows[] = {
        {"30 fps, 40 ms: in time", 40, 30, 0},
        {"30 fps, 51 ms: late", 51, 30, 1},
        {"30 fps, 49 ms: in time", 49, 30, 0},
        {"15 fps (actual-rate metadata), 90 ms: in time", 90, 15, 0},
        {"15 fps, 101 ms: late", 101, 15, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Starting at -1 proves that the constructor itself writes the zeros expected below.
        int late = -1, frames = -1;
        manual_clock clock;
        frame_drops_dashboard d("Frame Drops per Second", &late, &frames, clock);
        EXPECT_EQ(late, 0);
        EXPECT_EQ(frames, 0);
        // Arrival times are passed in seconds on the scale of the dashboard's clock, so the test
        // starts from that clock's present time.
        const double t0 = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
        d.count(7, t0 + 0.1, r.fps);  // first frame of the stream: never late
        d.count(7, t0 + 0.1 + r.gap_ms / 1000, r.fps);
        // Lateness is judged per stream, so this arrival adds to the frame count but not to the
        // late count.
        d.count(8, t0 + 0.3, r.fps);  // another stream's first frame
        // The outputs are checked after this arrival because it lies more than a second past the
        // start. It is counted in the second it closes: three frames of stream 7 and one of stream
        // 8 make 4.
        d.count(7, t0 + 1.2, 1000);    // closes the second
        EXPECT_EQ(frames, 4);
        // The 900 ms gap of the closing frame is late too.
        EXPECT_EQ(late, r.late + 1);
        EXPECT_EQ(d.history().back(), r.late + 1);
    }
}

TEST(frame_drops_dashboard, history_starts_flat_and_holds_101_counts_when_full) {
    int late = 0, frames = 0;
    manual_clock clock;
    frame_drops_dashboard d("Frame Drops per Second", &late, &frames, clock);
    EXPECT_EQ(d.history(), std::deque<int>(100, 0));
    double t = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    // Each step of 1.5 s ends a second, so each call adds a history entry. The size goes from 100
    // to 101 and stays there, as older entries drop out. Each such gap is also far over the 50 ms
    // limit, which leaves 1 as the last count.
    for (int second = 0; second < 5; ++second) d.count(1, t += 1.5, 30);
    EXPECT_EQ(d.history().size(), 101u);
    EXPECT_EQ(d.history().back(), 1);

    // Switching the measurement clears arrivals and outputs, keeps the history.
    d.set_measurement(1);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(d.history().size(), 101u);
    d.count(1, 0.5, 30);  // after the clear: a first frame again, not late
    // The gap of 1.1 s both ends the second, which publishes the counts, and is late at 30 fps.
    d.count(1, 1.6, 30);
    EXPECT_EQ(late, 1) << "only the second arrival is late";
    // Passing true also resets the history to its 100 zeros, which set_measurement left alone.
    d.clear(true);
    EXPECT_EQ(d.history(), std::deque<int>(100, 0));
}

TEST(frame_drops_dashboard, worker_counts_queued_frames) {
    context ctx;
    test::frame_grabber grab(test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480, 30));
    int late = 0, frames = 0;
    manual_clock clock;
    frame_drops_dashboard d("Frame Drops per Second", &late, &frames, clock);
    // The manual clock moves only when told to. Advancing it before the frame is queued puts the
    // arrival past the first second, so a single frame is enough to add a history entry.
    clock.advance(1500ms);
    d.add_frame(grab.next());
    // The worker runs on its own thread, so the wait is bounded by real time; the manual clock
    // stands still and would never reach a deadline.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (d.history().size() < 101 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(d.history().size(), 101u);
    // The only frame is the first of its stream, so the closed second has no late arrival.
    EXPECT_EQ(d.history().back(), 0);
}

TEST(graph_bounds, degenerate_ranges_are_widened) {
    using pts = std::vector<std::pair<float, float>>;
    struct row {
        const char* what;
        pts points;
        float min_x, max_x, min_y, max_y;
    };
    // An axis with no extent is widened to 1 upwards from its minimum: the point (3, 5) gives x
    // from 3 to 4 and y from 5 to 6. With no points both axes run from 0 to 1. A real range is
    // left as it is.
    const row rows[] = {
        {"no point", {}, 0, 1, 0, 1},
        {"flat zeros", {{0, 0}, {1, 0}, {2, 0}}, 0, 2, 0, 1},
        {"one point", {{3, 5}}, 3, 4, 5, 6},
        {"a real range", {{0, 2}, {4, -2}}, 0, 4, -2, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const graph_bounds b = graph_bounds::of(r.points);
        EXPECT_EQ(b.min_x, r.min_x);
        EXPECT_EQ(b.max_x, r.max_x);
        EXPECT_EQ(b.min_y, r.min_y);
        EXPECT_EQ(b.max_y, r.max_y);
        for (const auto& [x, y] : r.points) {
            // Placing scales by the width of the range, so an unwidened one would divide by zero.
            // Every point must land within the 100 by 50 plot, edges included.
            const auto [sx, sy] = b.place(x, y, 100, 50);
            EXPECT_TRUE(std::isfinite(sx) && std::isfinite(sy));
            EXPECT_GE(sx, 0);
            EXPECT_LE(sx, 100);
            EXPECT_GE(sy, 0);
            EXPECT_LE(sy, 50);
        }
    }
    // A flat line of zeros lies on the plot's bottom edge.
    EXPECT_EQ(graph_bounds::of({{0, 0}, {1, 0}}).place(1, 0, 100, 50), std::make_pair(100.0f, 50.0f));
}

}  // namespace
}  // namespace kv2

namespace kv2 {
namespace {

// The dashboard drawn in a real window: the close button records the request.
class dashboard_window : public ::testing::Test {
protected:
    void SetUp() override {
        { test::gl_window warm_up; }
        window = std::make_unique<ux_window>("Flatscope", ctx.get().get());
        window->on_load = [] { return true; };
    }
    // The window goes first, while the context whose handle it was given and the dashboard drawn
    // in it still exist.
    void TearDown() override { window.reset(); }
    // Draws one frame, or returns false once the window reports that it is closed. Position and
    // size are pinned each time, so the recorded origin stays valid for a click worked out from
    // it.
    bool frame() {
        if (!*window) return false;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 320));
        ImGui::Begin("Dashboards", nullptr, ImGuiWindowFlags_NoTitleBar);
        origin = ImGui::GetCursorScreenPos();
        dashboard.draw(*window, origin.x, origin.y, 400, 200);
        ImGui::End();
        return true;
    }
    // The frames after the cursor move let ImGui see the new position before the press. Press and
    // release are handed straight to the backend callback with a frame between them, because ImGui
    // recognises a click from a change of button state across frames.
    void click(float x, float y) {
        GLFWwindow* w = window->get_window();
        glfwFocusWindow(w);
        glfwSetCursorPos(w, x, y);
        for (int i = 0; i < 3; ++i) frame();
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        frame();
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        for (int i = 0; i < 3; ++i) frame();
    }

    context ctx;
    std::unique_ptr<ux_window> window;
    // Declared before the dashboard, which takes their addresses: members are built in order and
    // destroyed in reverse, so both counters outlive it.
    int late = 0, frames = 0;
    frame_drops_dashboard dashboard{"Frame Drops per Second", &late, &frames};
    ImVec2 origin;
};

TEST_F(dashboard_window, close_button_records_the_request) {
    // Drawing first fills in the origin, which the click position depends on.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    EXPECT_FALSE(dashboard.close_requested());
    // The target is 386 right of and 45 below the origin: the button's corner at (375, 34) plus 11
    // each way to land inside it.
    click(origin.x + 400 - 25 + 11, origin.y + 34 + 11);
    EXPECT_TRUE(dashboard.close_requested());
}

}  // namespace
}  // namespace kv2

namespace kv2 {
namespace {

TEST(output_model_dashboards, the_frame_drops_dashboard_counts_what_the_model_hands_it) {
    context ctx;
    test::frame_grabber grab(test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480, 30));
    output_model out;
    const auto ds = out.dashboards();
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0]->name(), "Frame Drops per Second");
    // The model hands out its dashboards through a base type, so the cast is needed to reach the
    // history.
    auto* drops = dynamic_cast<frame_drops_dashboard*>(ds[0].get());
    ASSERT_NE(drops, nullptr);
    // Frames over a bit more than one second close the first second.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (drops->history().size() < 101 && std::chrono::steady_clock::now() < deadline) out.update_dashboards(grab.next());
    // The loop also ends at its deadline, so this check tells a closed second from a timeout.
    ASSERT_EQ(drops->history().size(), 101u);
}

}  // namespace
}  // namespace kv2
