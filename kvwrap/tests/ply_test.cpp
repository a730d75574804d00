// PLY export: golden files of a small cloud (with a zero point and a point
// that is not a number), files written by hand for another, the edge rules of
// the exporter, and files read back by an outside PLY reader.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "sim_fixture.h"
#include <test_support/requires.h>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct cloud {
    int width, height;
    std::vector<kv2::vertex> vertices;
    std::vector<kv2::texture_coordinate> texcoords;
};

// 3 x 3 points: a zero point in one corner, a point that is not a number in
// the other, so only two grid cells make faces.
cloud small_cloud() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    cloud c{3, 3, {{0, 0, 0}, {0.0f, -0.1f, 1.0f}, {0.1f, -0.1f, 1.01f},
                   {-0.1f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.02f}, {0.1f, 0.0f, 1.03f},
                   {-0.1f, 0.1f, 0.99f}, {0.0f, 0.1f, 1.0f}, {nan, nan, nan}}, {}};
    for (int i = 0; i < 9; ++i) c.texcoords.push_back({(i % 3) / 3.0f, (i / 3) / 3.0f});
    return c;
}

class ply_test : public sim_test {
protected:
    void SetUp() override {
        sim_test::SetUp();
        real = capture_depth_and_color(ctx);
        out = ::testing::TempDir() + "kvwrap_ply_" + std::to_string(::getpid());
    }
    void TearDown() override {
        real = kv2::frameset();
        std::remove(out.c_str());
    }

    // A frameset of a points frame holding `c` and a colour frame of the
    // same size whose pixel (x, y) is (10 + 40x, 100 + 50y, 200 - 10x - 30y),
    // made inside a processing block from a real depth frame.
    kv2::frame make_set(const cloud& c, kv2_format color_format = KV2_FORMAT_RGB8) {
        kv2::filter maker(
            [&](kv2::frame in, kv2::frame_source& src) {
                kv2_error* e = nullptr;
                auto* pprof = kv2_clone_video_stream_profile(in.get_profile().get(), KV2_STREAM_DEPTH, 0,
                                                             KV2_FORMAT_XYZ32F, c.width, c.height, nullptr, &e);
                kv2::error::handle(e);
                auto* cprof = kv2_clone_video_stream_profile(in.get_profile().get(), KV2_STREAM_COLOR, 0,
                                                             color_format, c.width, c.height, nullptr, &e);
                kv2::error::handle(e);
                kv2::frame shape = src.allocate_video_frame(kv2::stream_profile(pprof), in, 16, c.width, c.height,
                                                            c.width * 2, KV2_EXTENSION_DEPTH_FRAME);
                kv2::points pts = src.allocate_points(kv2::stream_profile(pprof), shape);
                std::memcpy(const_cast<kv2::vertex*>(pts.get_vertices()), c.vertices.data(),
                            c.vertices.size() * sizeof(kv2::vertex));
                std::memcpy(const_cast<kv2::texture_coordinate*>(pts.get_texture_coordinates()), c.texcoords.data(),
                            c.texcoords.size() * sizeof(kv2::texture_coordinate));
                const int bpp = color_format == KV2_FORMAT_YUYV ? 2 : 3;
                kv2::video_frame col =
                    src.allocate_video_frame(kv2::stream_profile(cprof), in, bpp * 8, c.width, c.height, c.width * bpp);
                auto* px = static_cast<uint8_t*>(const_cast<void*>(col.get_data()));
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x) {
                        uint8_t* p = px + y * c.width * bpp + x * bpp;
                        const uint8_t rgb[3] = {uint8_t(10 + 40 * x), uint8_t(100 + 50 * y), uint8_t(200 - 10 * x - 30 * y)};
                        std::memcpy(p, rgb, bpp);
                    }
                kv2_delete_stream_profile(pprof);
                kv2_delete_stream_profile(cprof);
                src.frame_ready(src.allocate_composite_frame({pts, col}));
            },
            1);
        return maker.process(real.get_depth_frame());
    }

    void export_ply(const kv2::frame& data, bool binary, bool mesh, bool normals, bool ignore_color) {
        kv2::save_to_ply ply(out);
        ply.set_option(KV2_OPTION_PLY_BINARY, binary);
        ply.set_option(KV2_OPTION_PLY_MESH, mesh);
        ply.set_option(KV2_OPTION_PLY_NORMALS, normals);
        ply.set_option(KV2_OPTION_PLY_IGNORE_COLOR, ignore_color);
        kv2::frame back = ply.process(data);
        EXPECT_EQ(back.get(), data.get());  // the input is passed on
    }

    kv2::context ctx;
    kv2::frameset real;
    std::string out;
};

struct golden_case {
    const char* file;
    bool binary, mesh, normals, ignore_color;
};

class ply_golden : public ply_test, public ::testing::WithParamInterface<golden_case> {};

TEST_P(ply_golden, small_cloud_matches_its_golden_file) {
    const auto& g = GetParam();
    export_ply(make_set(small_cloud()), g.binary, g.mesh, g.normals, g.ignore_color);
    const std::string golden = std::string(KVWRAP_TEST_DATA) + "/" + g.file;
    if (std::getenv("KVWRAP_UPDATE_GOLDEN")) {
        std::ofstream(golden, std::ios::binary) << read_file(out);
        GTEST_SKIP() << "golden file written";
    }
    EXPECT_EQ(read_file(out), read_file(golden)) << g.file;
}

INSTANTIATE_TEST_SUITE_P(
    formats, ply_golden,
    ::testing::Values(golden_case{"ascii_points.ply", false, false, false, true},
                      golden_case{"ascii_mesh_normals_color.ply", false, true, true, false},
                      golden_case{"ascii_mesh_color.ply", false, true, false, false},
                      golden_case{"binary_mesh_color.ply", true, true, false, false},
                      golden_case{"binary_mesh_normals.ply", true, true, true, true},
                      golden_case{"binary_points_color.ply", true, false, true, false}),
    [](const auto& info) {
        std::string n = info.param.file;
        return n.substr(0, n.find('.'));
    });

// 4 x 3 points: a zero point, a point that is not a number, and a cell whose
// depth steps by exactly the default threshold (0.05), so makes no face.
// Point (column c, row r) lies at (c / 2 - 1/2, 1/2 - r / 2, 0.1) and takes
// colour pixel (c, r). The files it must give were written by hand from the
// format, not by the exporter.
cloud threshold_cloud() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    cloud c{4, 3, {}, {}};
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col) {
            c.vertices.push_back({0.5f * col - 0.5f, 0.5f - 0.5f * r, 0.1f});
            c.texcoords.push_back({col / 4.0f, r / 3.0f});
        }
    c.vertices[0] = {0, 0, 0};
    c.vertices[7].z = 0.05f;  // cell (2, 0): |0.1 - 0.05| is the threshold
    c.vertices[11] = {nan, nan, nan};
    return c;
}

TEST_F(ply_test, a_small_cloud_gives_the_files_written_by_hand) {
    for (bool binary : {false, true}) {
        const std::string golden = std::string(KVWRAP_TEST_DATA) + (binary ? "/hand_4x3_binary_mesh_normals_color.ply"
                                                                            : "/hand_4x3_ascii_mesh_normals_color.ply");
        export_ply(make_set(threshold_cloud()), binary, true, true, false);
        EXPECT_EQ(read_file(out), read_file(golden)) << golden;
    }
}

TEST_F(ply_test, binary_body_starts_right_after_the_header) {
    export_ply(make_set(small_cloud()), true, true, true, false);
    const std::string file = read_file(out);
    const auto end = file.find("end_header\n");
    ASSERT_NE(end, std::string::npos);
    const size_t body = end + std::strlen("end_header\n");
    // 7 kept vertices of 27 bytes (xyz, normal, rgb) and 4 faces of 13 bytes.
    EXPECT_EQ(file.size() - body, 7u * 27 + 4u * 13);
    float x;
    std::memcpy(&x, file.data() + body, 4);
    EXPECT_FLOAT_EQ(x, 0.0f);  // the first kept point is point 1
    float y;
    std::memcpy(&y, file.data() + body + 4, 4);
    EXPECT_FLOAT_EQ(y, 0.1f);  // y and z are negated
    // The first face is of cell (0, 1): points 3, 7, 4 as kept indices 2, 6, 3.
    const char* face = file.data() + body + 7 * 27;
    int32_t idx[3];
    EXPECT_EQ(face[0], 3);
    std::memcpy(idx, face + 1, 12);
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(idx[1], 6);
    EXPECT_EQ(idx[2], 3);
}

TEST_F(ply_test, points_below_one_millionth_are_dropped) {
    const float tiny = 1e-6f;  // just below 1e-6 in double precision
    cloud c{3, 1, {{0, 0, tiny}, {0, 0, std::nextafter(tiny, 1.0f)}, {0, -tiny, 0}}, {{0, 0}, {0, 0}, {0, 0}}};
    export_ply(make_set(c), false, true, false, true);
    const std::string file = read_file(out);
    EXPECT_NE(file.find("element vertex 1\n"), std::string::npos) << file;
    EXPECT_NE(file.find("element face 0\n"), std::string::npos) << file;  // one row makes no faces
}

TEST_F(ply_test, a_depth_step_of_the_threshold_makes_no_face) {
    // Two cells side by side; the right one steps by exactly the threshold.
    cloud c{3, 2, {{0, 0, 1.0f}, {0.1f, 0, 1.0f}, {0.2f, 0, 1.25f}, {0, 0.1f, 1.0f}, {0.1f, 0.1f, 1.0f}, {0.2f, 0.1f, 1.25f}},
            std::vector<kv2::texture_coordinate>(6, {0, 0})};
    kv2::save_to_ply ply(out);
    ply.set_option(KV2_OPTION_PLY_BINARY, 0);
    ply.set_option(KV2_OPTION_PLY_THRESHOLD, 0.25f);
    ply.process(make_set(c));
    EXPECT_NE(read_file(out).find("element face 2\n"), std::string::npos);
    // The threshold is read on every export.
    ply.set_option(KV2_OPTION_PLY_THRESHOLD, 0.2501f);
    ply.process(make_set(c));
    EXPECT_NE(read_file(out).find("element face 4\n"), std::string::npos);
}

TEST_F(ply_test, colour_comes_only_from_rgb_frames) {
    export_ply(make_set(small_cloud(), KV2_FORMAT_YUYV), false, false, false, false);
    const std::string file = read_file(out);
    EXPECT_EQ(file.find("property uchar red"), std::string::npos);
    export_ply(make_set(small_cloud(), KV2_FORMAT_BGR8), false, false, false, false);
    // Pixel (1, 0) carries the bytes (50, 100, 190) in BGR order: red is 190.
    EXPECT_NE(read_file(out).find("0 0.1 -1 190 100 50 \n"), std::string::npos) << read_file(out);
}

TEST_F(ply_test, input_without_depth_is_refused) {
    kv2::save_to_ply ply(out);
    try {
        ply.process(real.get_color_frame());
        FAIL() << "no exception";
    } catch (const kv2::error& e) {
        EXPECT_STREQ(e.what(), "Need depth data to save PLY");
    }
    EXPECT_TRUE(read_file(out).empty());
}

TEST_F(ply_test, a_file_that_cannot_be_written_throws) {
    kv2::save_to_ply ply(::testing::TempDir() + "no/such/folder/x.ply");
    EXPECT_THROW(ply.process(real), std::runtime_error);
}

// What the outside reader reports of a file (its raw import when `raw`: no
// post-processing, whose validation refuses meshes without faces).
std::string assimp_info(const std::string& file, bool raw) {
    FILE* p = popen(("assimp info " + file + (raw ? " -r" : "") + " 2>&1").c_str(), "r");
    if (!p) return "popen failed";
    std::string report;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) report += buf;
    if (pclose(p) != 0) report += "\n(exit status not 0)";
    return report;
}

// A file without faces is a valid PLY file (the face element is optional);
// the reader imports it as points.
TEST_F(ply_test, a_points_only_file_is_read_as_points_by_an_outside_reader) {
    if (!test_support::have_program("assimp")) TEST_SKIP_MISSING("assimp (assimp-utils)");
    out += ".ply";
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        export_ply(make_set(threshold_cloud()), binary, false, false, false);
        ASSERT_EQ(read_file(out).find("element face"), std::string::npos);
        const std::string report = assimp_info(out, true);
        EXPECT_NE(report.find("Importing file ...                   OK"), std::string::npos) << report;
        EXPECT_EQ(report.find("exit status"), std::string::npos) << report;
        EXPECT_NE(report.find("Vertices:           10\n"), std::string::npos) << report;
        EXPECT_NE(report.find("Primitive Types:    points"), std::string::npos) << report;
    }
    std::remove(out.c_str());
}

TEST_F(ply_test, real_frame_is_read_back_by_an_outside_reader) {
    if (!test_support::have_program("assimp")) TEST_SKIP_MISSING("assimp (assimp-utils)");
    out += ".ply";  // the reader picks its importer by extension
    export_ply(real, true, true, true, false);
    const std::string file = read_file(out);
    auto field = [&](const std::string& text, const std::string& key) {
        auto p = text.find(key);
        return p == std::string::npos ? -1L : std::stol(text.substr(p + key.size()));
    };
    const long faces = field(file, "element face ");
    ASSERT_GT(faces, 100000);
    FILE* p = popen(("assimp info " + out + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string report;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) report += buf;
    EXPECT_EQ(pclose(p), 0) << report;
    EXPECT_NE(report.find("Importing file ...                   OK"), std::string::npos) << report;
    EXPECT_EQ(field(report, "Faces:"), faces) << report;
    EXPECT_NE(report.find("Primitive Types:    triangles"), std::string::npos) << report;
    // The wall is 1 m in front: z runs around -1 once negated.
    EXPECT_NE(report.find("Center point"), std::string::npos);
    const auto c = report.find("Center point");
    std::istringstream centre(report.substr(report.find('(', c) + 1));
    float cx, cy, cz;
    centre >> cx >> cy >> cz;
    EXPECT_NEAR(cz, -1.0f, 0.05f);
    std::remove(out.c_str());
}

}  // namespace
