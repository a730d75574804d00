// The library run for real: GL state life, the uploader, the GL point cloud,
// both renderers with their options and picking, on frames of the simulated
// camera, in a hidden window's context.
#include <korvane2/kv2_gl.h>
#include <kvwrap/kvwrap.h>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include "gldriver/gl_driver.h"

#include <cmath>
#include <functional>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using kv2::frame;

// Filled by position, so the order must follow the fields of glfw_binding. Handing over the
// functions lets the library use the GLFW that this test initialised.
const glfw_binding glfw{glfwWindowHint,         glfwCreateWindow, glfwDestroyWindow, glfwMakeContextCurrent,
                        glfwGetCurrentContext, glfwSwapInterval, glfwGetProcAddress};

// Wraps a factory function of the C API. The shared pointer deletes the block when the test's last
// copy goes, which for a local happens before TearDown shuts the library down.
std::shared_ptr<kv2_processing_block> make(kv2_processing_block* (*create)(int, kv2_error**)) {
    kv2_error* e = nullptr;
    std::shared_ptr<kv2_processing_block> block(create(KV2_API_VERSION, &e), kv2_delete_processing_block);
    kv2::error::handle(e);
    return block;
}

void check(kv2_error* e) { kv2::error::handle(e); }

// Each test runs with its own hidden window, whose context is current, and with rendering
// initialised. GL processing stays off until a test calls start_processing, so tests can cover
// both the CPU and the GPU path.
class gl_library : public ::testing::Test {
protected:
    // One display connection for the whole run: an X server that lost its
    // last client resets and refuses the next one for a moment.
    static void SetUpTestSuite() { ASSERT_TRUE(glfwInit()); }
    static void TearDownTestSuite() { glfwTerminate(); }

    void SetUp() override {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(160, 120, "kv2_gl_test", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // The context has to be current before the rendering init below, which works on the
        // calling thread's context.
        glfwMakeContextCurrent(window);
        gldriver::pin_gl_driver();
        kv2_error* e = nullptr;
        kv2_gl_init_rendering_glfw(KV2_API_VERSION, glfw, 0, &e);
        check(e);
    }
    void TearDown() override {
        kv2_error* e = nullptr;
        // Both shutdowns run while the window and its context still exist; the window is detached
        // and destroyed only afterwards. Tests that never started processing come through here
        // too.
        kv2_gl_shutdown_processing(KV2_API_VERSION, &e);
        kv2_gl_shutdown_rendering(KV2_API_VERSION, &e);
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(window);
    }

    void start_processing() {
        kv2_error* e = nullptr;
        kv2_gl_init_processing_glfw(KV2_API_VERSION, window, glfw, 1, &e);
        check(e);
    }

    // One frame of the camera's stream of that kind, 640 x 480.
    frame grab(kv2_stream type, kv2_format format) {
        // Takes the first profile that matches kind, format, size and 30 fps, and waits for one
        // frame. The size is fixed because the tests index their pixels with 640 and 480.
        const kv2::device dev = ctx.query_devices()[0];
        for (const kv2::sensor& s : dev.query_sensors())
            for (const kv2::stream_profile& p : s.get_stream_profiles()) {
                const kv2::video_stream_profile vp(p);
                if (p.stream_type() != type || p.format() != format || !vp || vp.width() != 640 ||
                    vp.height() != 480 || p.fps() != 30)
                    continue;
                kv2::frame_queue queue(2);
                s.open(p);
                // The callback holds its own copy of the queue object, and both copies refer to
                // the same queue, so the frame arrives at the one waited on below.
                s.start([queue](frame f) { queue.enqueue(std::move(f)); });
                frame f = queue.wait_for_frame(5000);
                // The sensor is stopped and closed before returning, so a test can call grab again
                // for another stream.
                s.stop();
                s.close();
                return f;
            }
        // A missing profile fails the test here instead of letting it run on an unsuitable frame.
        throw std::runtime_error("no such profile");
    }

    static frame run(const std::shared_ptr<kv2_processing_block>& block, const frame& input) {
        // Room for one frame is enough: the tests feed one frame and expect one result.
        kv2::frame_queue out(1);
        kv2_error* e = nullptr;
        kv2_start_processing_queue(block.get(), out.get().get(), &e);
        check(e);
        // Processing consumes one reference. The extra one lets the caller go on using input
        // afterwards, for example to compare it with the result.
        kv2_frame_add_ref(input.get(), &e);
        check(e);
        kv2_process_frame(block.get(), input.get(), &e);
        check(e);
        frame result;
        // Polls without waiting, so a block must publish before kv2_process_frame returns. One
        // that published later from another thread would fail here.
        if (!out.poll_for_frame(&result)) throw std::runtime_error("the block published nothing");
        return result;
    }

    static bool is_gpu(const frame& f) {
        kv2_error* e = nullptr;
        const int r = kv2_gl_is_frame_extendable_to(f.get(), KV2_GL_EXTENSION_GPU_FRAME, &e);
        check(e);
        return r != 0;
    }
    // A name of 0 means that the frame has no usable texture; one test below relies on that after
    // a shutdown.
    static GLuint texture_of(const frame& f, unsigned id) {
        kv2_error* e = nullptr;
        const GLuint t = kv2_gl_frame_get_texture_id(f.get(), id, &e);
        check(e);
        return t;
    }
    template <typename T>
    static std::vector<T> read_texture(GLuint t, GLenum format, GLenum type, size_t count) {
        // count is in elements of T, not in bytes or pixels: a 640 x 480 RGB picture needs 640 *
        // 480 * 3. Too small a count would let GL write past the end of the vector.
        std::vector<T> out(count);
        // The window's context is current here, so a texture made by the library must be visible
        // in it too.
        glBindTexture(GL_TEXTURE_2D, t);
        // Rows are written without padding, which the index arithmetic of the callers expects.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }

    GLFWwindow* window = nullptr;
    kv2::context ctx;
};

TEST_F(gl_library, init_and_shutdown_run_again_and_again) {
    kv2_error* e = nullptr;
    for (int i = 0; i < 3; ++i) {
        // SetUp has already initialised rendering, so the first round initialises on top of that
        // and the later ones start after a shutdown. The flag takes the values 0, 1 and 0.
        kv2_gl_init_rendering_glfw(KV2_API_VERSION, glfw, i % 2, &e);
        check(e);
        start_processing();
        start_processing();  // replaces the processing context
        kv2_gl_shutdown_processing(KV2_API_VERSION, &e);
        check(e);
        kv2_gl_shutdown_processing(KV2_API_VERSION, &e);  // nothing left to shut down
        check(e);
        kv2_gl_shutdown_rendering(KV2_API_VERSION, &e);
        check(e);
    }
}

TEST_F(gl_library, without_gl_processing_frames_pass_through_on_the_cpu) {
    const frame colour = grab(KV2_STREAM_COLOR, KV2_FORMAT_RGB8);
    const frame out = run(make(kv2_gl_create_uploader), colour);
    // Comparing the handles shows that the very same frame came out, not an equal copy.
    EXPECT_EQ(out.get(), colour.get());
    EXPECT_FALSE(is_gpu(out));
}

TEST_F(gl_library, the_uploader_keeps_data_and_picture_in_textures) {
    start_processing();
    // One uploader handles both formats in turn, so nothing kept from the first may disturb the
    // second.
    const auto uploader = make(kv2_gl_create_uploader);
    for (const auto& [type, format] : {std::pair{KV2_STREAM_COLOR, KV2_FORMAT_RGB8},
                                       std::pair{KV2_STREAM_INFRARED, KV2_FORMAT_Y8}}) {
        SCOPED_TRACE(kv2_format_to_string(format));
        const kv2::video_frame original = grab(type, format);
        const kv2::video_frame gpu = run(uploader, original);
        ASSERT_TRUE(is_gpu(gpu));
        // The uploader publishes a new frame, so the number has to be carried over from the
        // original.
        EXPECT_EQ(gpu.get_frame_number(), original.get_frame_number());
        // The CPU data goes along.
        ASSERT_EQ(gpu.get_data_size(), original.get_data_size());
        EXPECT_EQ(std::memcmp(gpu.get_data(), original.get_data(), original.get_data_size()), 0);

        // Texture 1 is the picture as RGB.
        const auto rgb = read_texture<unsigned char>(texture_of(gpu, 1), GL_RGB, GL_UNSIGNED_BYTE, 640 * 480 * 3);
        const auto* src = static_cast<const unsigned char*>(original.get_data());
        const int stride = original.get_stride_in_bytes();
        // First, middle and last pixel: a wrong stride or row length moves the later two even when
        // the first is right. Pixel (320, 240) is number 240 * 640 + 320 = 153920, so its RGB
        // starts at 461760. For Y8 the three channels must equal the one source byte.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{320, 240}, std::pair{639, 479}}) {
            const unsigned char* px = src + y * stride + x * (format == KV2_FORMAT_Y8 ? 1 : 3);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(rgb[(y * 640 + x) * 3 + c], format == KV2_FORMAT_Y8 ? px[0] : px[c]) << x << "," << y;
        }
    }
}

TEST_F(gl_library, gl_points_equal_the_sdks_and_live_in_textures) {
    // The SDK's own point cloud is computed from the same depth frame and serves as the reference.
    const frame depth = grab(KV2_STREAM_DEPTH, KV2_FORMAT_Z16);
    kv2::pointcloud sdk;
    const kv2::points expected = sdk.calculate(depth);

    start_processing();
    // The block is a temporary that is gone after this statement, so the points and their textures
    // must outlive the block that made them.
    const kv2::points gpu = run(make(kv2_gl_create_pointcloud), depth);
    ASSERT_TRUE(is_gpu(gpu));
    ASSERT_EQ(gpu.size(), expected.size());
    ASSERT_EQ(gpu.size(), 640u * 480u);
    // Compared bit by bit, without tolerance: the GL block must round exactly as the SDK does.
    EXPECT_EQ(std::memcmp(gpu.get_vertices(), expected.get_vertices(), sizeof(kv2::vertex) * gpu.size()), 0);
    const auto xyz = read_texture<float>(texture_of(gpu, 0), GL_RGB, GL_FLOAT, gpu.size() * 3);
    EXPECT_EQ(std::memcmp(xyz.data(), expected.get_vertices(), xyz.size() * sizeof(float)), 0);

    // Names of a processing context that was shut down are never handed out.
    kv2_error* e = nullptr;
    // The frame is still alive while its context is gone. Asking for its texture must then give 0
    // without an error, not a stale name that GL might have given to something else.
    kv2_gl_shutdown_processing(KV2_API_VERSION, &e);
    check(e);
    EXPECT_EQ(texture_of(gpu, 0), 0u);
}

// Column-major perspective looking along +z from the origin (the camera's
// own frame, x right and y down).
std::array<float, 16> camera_projection(float aspect) {
    // The half angle is 30 degrees, so the view is 60 degrees high. The -f in the second column
    // turns y down into GL's y up, and the 1 in the third makes w equal z, so points ahead have a
    // positive w. Depth z = 0.01 lands on -1 and z = 10 on 1.
    const float f = 1.f / std::tan(30.f * 3.14159265f / 180.f), n = 0.01f, far = 10.f;
    return {f / aspect, 0, 0, 0, 0, -f, 0, 0, 0, 0, (far + n) / (far - n), 1, 0, 0, -2 * far * n / (far - n), 0};
}

TEST_F(gl_library, the_point_cloud_renderer_draws_and_picks_the_point_under_the_mouse) {
    const frame depth = grab(KV2_STREAM_DEPTH, KV2_FORMAT_Z16);
    // Processing is not started in this test, so the renderer gets points that live on the CPU
    // only.
    const kv2::points cloud = kv2::pointcloud().calculate(depth);
    const auto renderer = make(kv2_gl_create_pointcloud_renderer);
    // A second handle on the same block, used for its options; values set here act on the renderer
    // that run feeds.
    kv2::processing_block options(renderer);

    auto projection = camera_projection(160.f / 120.f);
    std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    kv2_error* e = nullptr;
    kv2_gl_set_matrix(renderer.get(), KV2_GL_MATRIX_PROJECTION, projection.data(), &e);
    check(e);
    kv2_gl_set_matrix(renderer.get(), KV2_GL_MATRIX_CAMERA, identity.data(), &e);
    check(e);

    // The mouse on the middle of the view, which the wall fills.
    options.set_option(static_cast<kv2_option>(KV2_GL_OPTION_MOUSE_X), 80);
    options.set_option(static_cast<kv2_option>(KV2_GL_OPTION_MOUSE_Y), 60);
    // Set before the frame is run, because drawing and picking happen in that one call and the
    // results are read afterwards.
    options.set_option(static_cast<kv2_option>(KV2_GL_OPTION_MOUSE_PICK), 1);

    // The test sets viewport and background itself; the viewport has the 160 to 120 aspect of the
    // projection.
    glViewport(0, 0, 160, 120);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, 0);
    const frame passed = run(renderer, cloud);
    EXPECT_EQ(passed.get(), cloud.get());  // the input goes on
    unsigned char centre[4] = {};
    glReadPixels(80, 60, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    // Alpha is left out of the sum because clearing already sets it to 1.
    EXPECT_GT(centre[0] + centre[1] + centre[2], 0) << "nothing drawn at the centre";

    const float id = options.get_option(static_cast<kv2_option>(KV2_GL_OPTION_PICKED_ID));
    // The id is the vertex index plus one, so 0 can mean that nothing was picked; id 1 is vertex
    // 0. The largest, 307200, is below 2^24 and so exact in a float.
    ASSERT_GT(id, 0.f);
    const kv2::vertex& v = cloud.get_vertices()[static_cast<size_t>(id) - 1];
    EXPECT_FLOAT_EQ(options.get_option(static_cast<kv2_option>(KV2_GL_OPTION_PICKED_Z)), v.z);
    EXPECT_NEAR(v.z, 1.0f, 0.1f);  // the wall, 1 m ahead
    // Its normal is a unit vector on the camera's side of the wall (the
    // depth noise of neighbouring pixels turns it freely otherwise).
    const float nx = options.get_option(static_cast<kv2_option>(KV2_GL_OPTION_NORMAL_X));
    const float ny = options.get_option(static_cast<kv2_option>(KV2_GL_OPTION_NORMAL_Y));
    const float nz = options.get_option(static_cast<kv2_option>(KV2_GL_OPTION_NORMAL_Z));
    EXPECT_NEAR(nx * nx + ny * ny + nz * nz, 1.f, 1e-3f);
    // The view looks along +z, so a normal that points back to the camera has a negative z.
    EXPECT_LT(nz, 0.f);
}

TEST_F(gl_library, the_camera_renderer_draws_a_model_of_the_camera) {
    const frame depth = grab(KV2_STREAM_DEPTH, KV2_FORMAT_Z16);
    const auto renderer = make(kv2_gl_create_camera_renderer);
    // The matrix below moves the model's origin to z = 0.3, in front of the eye and between the
    // near plane at 0.01 and the far one at 10.
    auto projection = camera_projection(160.f / 120.f);
    // The camera seen from 0.3 m behind it.
    std::array<float, 16> camera{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.3f, 1};
    kv2_error* e = nullptr;
    kv2_gl_set_matrix(renderer.get(), KV2_GL_MATRIX_PROJECTION, projection.data(), &e);
    check(e);
    kv2_gl_set_matrix(renderer.get(), KV2_GL_MATRIX_CAMERA, camera.data(), &e);
    check(e);
    glViewport(0, 0, 160, 120);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    run(renderer, depth);
    std::vector<unsigned char> pixels(160 * 120 * 4);
    glReadPixels(0, 0, 160, 120, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int lit = 0;
    // The addition binds tighter than the comparison, so each pixel adds 1 when any of its colour
    // channels is lit, and lit counts pixels, not brightness.
    for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 0;
    // A low bar out of 19200 pixels: it shows that something was drawn, not what shape it has.
    EXPECT_GT(lit, 20);
}

// Misuse is the caller's error.
TEST_F(gl_library, misuse_raises_the_callers_error) {
    struct case_t {
        const char* name;
        std::function<void(kv2_error**)> call;
    };
    const auto uploader = make(kv2_gl_create_uploader);
    float m[16] = {};
    const case_t cases[] = {
        {"old major version", [](kv2_error** e) { kv2_gl_create_uploader(15810, e); }},
        {"newer minor version", [](kv2_error** e) { kv2_gl_create_uploader(KV2_API_VERSION + 100, e); }},
        {"matrix of a block that draws nothing",
         [&](kv2_error** e) { kv2_gl_set_matrix(uploader.get(), KV2_GL_MATRIX_CAMERA, m, e); }},
        {"texture of a frame of another library", [&](kv2_error** e) {
             const frame colour = grab(KV2_STREAM_COLOR, KV2_FORMAT_RGB8);
             // This frame comes straight from the camera and was never uploaded, so it carries no
             // texture to name.
             kv2_gl_frame_get_texture_id(colour.get(), 0, e);
         }}};
    for (const case_t& c : cases) {
        // Each case starts with a null error, so one left by an earlier case cannot make it pass.
        kv2_error* e = nullptr;
        c.call(&e);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(kv2_get_libkorvane_exception_type(e), KV2_EXCEPTION_TYPE_INVALID_VALUE) << c.name;
        kv2_free_error(e);
    }
}

}  // namespace
