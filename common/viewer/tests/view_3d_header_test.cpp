// The 3D header's automatic choice of the point cloud's sources, the export
// dialog's file names, and the safety-zone helpers' answer to a zone kind
// they do not know.
#include "viewer/app/ply_export_dialog.h"
#include "viewer/app/viewer_model.h"

#include "camera.h"
#include "gl_context.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kv2 {
namespace {

class header_sources : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& model : claimed_) model->streaming = false;
    }
    // A view of the stream whose sensor model claims to stream, its own origin.
    int show(kv2_stream type, kv2_format format) {
        const test::camera_stream s = test::find_stream(ctx, type, format, 640, 480);
        auto model = std::make_shared<subdevice_model>(s.dev, s.sensor, viewer);
        model->streaming = true;
        claimed_.push_back(model);
        viewer.add_stream_view(model, s.profile);
        const int uid = s.profile.unique_id();
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        viewer.streams_origin[uid] = uid;
        return uid;
    }
    // One header frame's choice: the depth list, then the texture list.
    int choose() {
        int depth_index = -1, texture_index = -1;
        std::vector<std::string> names, texture_names;
        std::vector<int> uids, candidates;
        viewer.list_depth_sources(depth_index, names, uids);
        viewer.choose_texture_source(texture_names, candidates, texture_index);
        return texture_index;
    }

    test::gl_window clock_owner;  // glfwGetTime needs GLFW
    context ctx;
    viewer_model viewer{ctx, false};

private:
    std::vector<std::shared_ptr<subdevice_model>> claimed_;
};

TEST_F(header_sources, each_new_candidate_takes_the_texture_except_eight_bit_grey) {
    const int depth = show(KV2_STREAM_DEPTH, KV2_FORMAT_Z16);
    glfwSetTime(10);
    choose();
    EXPECT_EQ(viewer.selected_depth_source_uid, depth);
    EXPECT_EQ(viewer.selected_texture_source_uid, depth);  // the only candidate
    EXPECT_NEAR(viewer.last_texture_source_change, 10, 0.5);

    const int colour = show(KV2_STREAM_COLOR, KV2_FORMAT_RGB8);
    glfwSetTime(20);
    choose();
    EXPECT_EQ(viewer.selected_texture_source_uid, colour);
    EXPECT_NEAR(viewer.last_texture_source_change, 20, 0.5);

    // Y8 infrared is new and makes the button pulse, but keeps the colour.
    show(KV2_STREAM_INFRARED, KV2_FORMAT_Y8);
    glfwSetTime(30);
    choose();
    EXPECT_EQ(viewer.selected_texture_source_uid, colour);
    EXPECT_NEAR(viewer.last_texture_source_change, 30, 0.5);
    EXPECT_EQ(viewer.texture_source_candidates.size(), 3u);

    // Nothing new: a choice made by hand stays, and the list marks it.
    viewer.selected_texture_source_uid = depth;
    glfwSetTime(40);
    const auto& listed = viewer.texture_source_candidates;
    EXPECT_EQ(choose(), std::find(listed.begin(), listed.end(), depth) - listed.begin());
    EXPECT_EQ(viewer.selected_texture_source_uid, depth);
    EXPECT_NEAR(viewer.last_texture_source_change, 30, 0.5);
}

TEST_F(header_sources, without_a_depth_view_only_new_candidates_choose) {
    const int colour = show(KV2_STREAM_COLOR, KV2_FORMAT_RGB8);
    choose();
    EXPECT_EQ(viewer.selected_depth_source_uid, -1);
    EXPECT_EQ(viewer.selected_texture_source_uid, colour);
    viewer.selected_texture_source_uid = -1;
    choose();  // no depth source: the first-candidate rule waits
    EXPECT_EQ(viewer.selected_texture_source_uid, -1);
}

TEST_F(header_sources, an_unknown_zone_kind_is_logged_and_draws_nothing) {
    const auto kind = static_cast<viewer_model::zone>(3);
    glColor3f(0.25f, 0.5f, 0.75f);
    EXPECT_TRUE(viewer.init_zone(kind, frame(), 0.001f).empty());
    viewer.set_polygon_color(kind);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
    int lines = 0;
    for (const log_entry& e : viewer.notifications->output.entries())
        lines += e.text == "Invalid zone, got: 3" && e.severity == 3;
    EXPECT_EQ(lines, 2);  // one each
    viewer.set_polygon_color(viewer_model::zone::first);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(colour[0], 233 / 255.f, 1e-3);
    EXPECT_NEAR(colour[1], 0, 1e-3);
}

TEST(export_file_name, appends_the_extension_unless_the_name_ends_with_it) {
    struct row {
        const char* chosen;
        const char* expected;
    } const rows[] = {
        {"/tmp/cloud", "/tmp/cloud.ply"},
        {"/tmp/cloud.ply", "/tmp/cloud.ply"},
        {"/tmp/CLOUD.PLY", "/tmp/CLOUD.PLY"},  // kept as chosen
        {"/tmp/cloud.ply.txt", "/tmp/cloud.ply.txt.ply"},
        {"/tmp/Cloud.Ply/x", "/tmp/Cloud.Ply/x.ply"},
        {"", ".ply"},
    };
    for (const row& r : rows) EXPECT_EQ(export_file_name(r.chosen, ".ply"), r.expected) << r.chosen;
}

}  // namespace
}  // namespace kv2
