#include "viewer/device_model.h"

#include "gl_context.h"
#include "viewer/ux_window.h"
#include "viewer/viewer_model.h"

#include <gtest/gtest.h>

namespace kv2 {
namespace {

class device_panel : public ::testing::Test {
protected:
    void SetUp() override {
        { test::gl_window warm_up; }
        window = std::make_unique<ux_window>("Flatscope", ctx.get().get());
        window->on_load = [] { return true; };
        viewer = std::make_unique<viewer_model>(ctx, false);
        model = std::make_shared<device_model>(ctx.query_devices()[0], error, *viewer, false);
    }
    void TearDown() override {
        model.reset();
        viewer.reset();
        window.reset();
    }
    // One window frame with the panel and then its deferred controls drawn.
    bool frame(size_t& deferred) {
        if (!*window) return false;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, static_cast<float>(window->height())));
        ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar);
        std::vector<std::function<void()>> draw_later;
        device_model* to_remove = nullptr;
        model->draw_controls(350, 50, *window, error, to_remove, *viewer, 390, draw_later, true,
                             [](std::function<void()> load) { load(); }, true);
        deferred = draw_later.size();
        for (auto& action : draw_later) action();
        ImGui::End();
        return true;
    }

    context ctx;
    std::unique_ptr<ux_window> window;
    std::unique_ptr<viewer_model> viewer;
    std::shared_ptr<device_model> model;
    std::string error;
};

TEST_F(device_panel, queues_one_switch_per_sensor_and_none_with_depth_only) {
    size_t deferred = 0;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(frame(deferred));
    EXPECT_EQ(deferred, model->sensor_models.size());
    model->show_depth_only = true;
    model->show_stream_selection = false;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(frame(deferred));
    EXPECT_EQ(deferred, 0u);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(device_panel, walks_the_options_one_per_frame) {
    size_t deferred = 0;
    auto depth = model->sensor_models.front();
    ASSERT_GT(depth->option_ids.size(), 12u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame(deferred));
    // Each frame re-reads the next option, or starts over at the first when
    // an option changed meanwhile.
    int steps = 0;
    for (int i = 0; i < 10; ++i) {
        const int before = depth->next_option_index;
        ASSERT_TRUE(frame(deferred));
        const int after = depth->next_option_index;
        if (after == before + 1) ++steps;
        else EXPECT_LE(after, 1) << before;
    }
    EXPECT_GE(steps, 5);
}

}  // namespace
}  // namespace kv2
