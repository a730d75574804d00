// Snapshots of a stream view: the file set per stream kind, their contents,
// and the base name rule.
#include "viewer/core/snapshot.h"
#include "viewer/app/viewer_model.h"
#include "viewer/core/stream_model.h"

#include "camera.h"

#include <core/frame_export.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kv2 {
namespace {

namespace fs = std::filesystem;

TEST(snapshot_names, only_the_last_component_loses_its_extension) {
    struct row {
        const char *path, *base;
    };
    for (const row& r : {row{"C:\\snaps\\test.png", "C:\\snaps\\test"}, {"C:\\my.folder\\shot", "C:\\my.folder\\shot"},
                         {"/a/b.c/d.png", "/a/b.c/d"}, {"plain", "plain"}, {"x.tar.gz", "x.tar"}})
        EXPECT_EQ(snapshot_base_name(r.path), r.base) << r.path;
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

class snapshot_test : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/snapshot-XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(folder); }
    // The notification texts posted so far.
    std::vector<std::string> posted() {
        std::vector<std::string> out;
        for (const auto& e : viewer.notifications->output.entries()) out.push_back(e.text);
        return out;
    }
    // One frame of the simulated camera's stream of that kind.
    frame grab(kv2_stream type, kv2_format format, int width, int height, int fps = 30) {
        return test::frame_grabber(test::find_stream(ctx, type, format, width, height, fps)).next();
    }
    static bool png_ok(const std::string& file) {
        return std::system(("pngcheck -q '" + file + "' > /dev/null").c_str()) == 0;
    }

    context ctx;
    viewer_model viewer{ctx, false};
    std::string folder;
};

TEST_F(snapshot_test, a_depth_view_saves_png_raw_and_frame_file) {
    const frame f = grab(KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
    stream_model view;
    view.texture->last_queue[0].enqueue(f);
    colorizer colour;
    view.texture->last_queue[1].enqueue(colour.process(f));

    view.save_snapshot(folder + "/shot.png", viewer);
    const std::string base = folder + "/shot_Depth";
    EXPECT_EQ(fs::file_size(base + ".raw"), 614400u);
    EXPECT_TRUE(png_ok(base + ".png"));
    const auto csv = lines_of(base + "_metadata.csv");
    ASSERT_EQ(csv.size(), 15u);
    EXPECT_EQ(csv[0], "Frame Info: ");
    EXPECT_EQ(csv[1], "Type,Depth");
    EXPECT_EQ(csv[2], "Format,Z16");
    EXPECT_EQ(csv[5], "Resolution x,640");
    EXPECT_EQ(csv[7], "Bytes per pixel,2");
    EXPECT_EQ(csv[8], "");
    EXPECT_EQ(csv[9], "Intrinsic:,");
    EXPECT_EQ(csv[10].rfind("Fx,", 0), 0u);
    EXPECT_EQ(csv[10].size() - csv[10].find('.') - 1, 6u) << csv[10];

    // The raw file is the frame's bytes, row padding included.
    std::ifstream raw(base + ".raw", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    const video_frame v(f);
    EXPECT_EQ(bytes, std::string(static_cast<const char*>(v.get_data()), 614400));

    const auto log = posted();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "PNG snapshot was saved to " + base + ".png\nRaw data is captured into " + base +
                              ".raw\nThe frame attributes are saved into " + base + "_metadata.csv");
}

TEST_F(snapshot_test, a_colour_view_saves_only_the_png_and_a_gyro_view_only_its_file) {
    {
        const frame f = grab(KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 640, 480);
        stream_model view;
        view.texture->last_queue[0].enqueue(f);
        view.texture->last_queue[1].enqueue(f);
        view.save_snapshot(folder + "/c", viewer);
    }
    EXPECT_TRUE(png_ok(folder + "/c_Color.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    const frame f = grab(KV2_STREAM_GYRO, KV2_FORMAT_MOTION_XYZ32F, 0, 0, 200);
    stream_model view;
    view.texture->last_queue[0].enqueue(f);
    view.save_snapshot(folder + "/g.csv", viewer);
    const auto csv = lines_of(folder + "/g_Gyro.csv");
    ASSERT_EQ(csv.size(), 6u);
    const kv2_vector m = motion_frame(f).get_motion_data();
    std::ostringstream expected;
    expected << std::fixed;
    expected.precision(7);
    expected << "Axes( rad/sec ), " << m.x << ", " << m.y << ", " << m.z;
    EXPECT_EQ(csv[5], expected.str());
}

TEST_F(snapshot_test, an_unwritable_png_is_reported_as_a_failure) {
    const frame f = grab(KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 640, 480);
    EXPECT_FALSE(save_frame_png(folder + "/missing/x.png", f));
    stream_model view;
    view.texture->last_queue[1].enqueue(f);
    view.save_snapshot(folder + "/missing/x.png", viewer);
    const auto log = posted();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Failed to save PNG snapshot " + folder + "/missing/x_Color.png");
}

}  // namespace
}  // namespace kv2
