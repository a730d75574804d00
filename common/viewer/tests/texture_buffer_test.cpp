/*
 * Checks texture_buffer against live camera streams: which frames it keeps, and which GL texture
 * it shows for them. Most tests upload a frame, ask for the current texture and then read that
 * texture back from GL, comparing it with the frame's own bytes or checking its size and content.
 * The last test turns on GL processing and expects the buffer to hand out the GPU frame's texture
 * names instead. All of them need the fixture's window, whose context is current while they run.
 */
#include "viewer/blocks/texture_buffer.h"
#include "viewer/shell/gl_blocks.h"
#include "viewer/shell/opengl3.h"

#include "camera.h"
#include "gl_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kv2 {
namespace {

// The RGB pixels of a 2D texture of the current context.
std::vector<unsigned char> texture_pixels(GLuint name, int width, int height) {
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    glBindTexture(GL_TEXTURE_2D, name);
    // GL pads rows to four bytes by default. A picture 5 wide has 15-byte rows that would be
    // written as 16, shifting the rows and overrunning the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return rgb;
}

// The picture of an RGB8 video frame, rows packed.
std::vector<unsigned char> frame_pixels(const video_frame& f) {
    std::vector<unsigned char> rgb(static_cast<size_t>(f.get_width()) * f.get_height() * 3);
    const auto* data = static_cast<const unsigned char*>(f.get_data());
    // Copied row by row because the frame's stride may exceed width * 3, while texture_pixels
    // returns packed rows; only then can the two vectors be compared.
    for (int y = 0; y < f.get_height(); ++y)
        std::memcpy(&rgb[static_cast<size_t>(y) * f.get_width() * 3], data + static_cast<size_t>(y) * f.get_stride_in_bytes(),
                    static_cast<size_t>(f.get_width()) * 3);
    return rgb;
}

class texture_buffer_test : public ::testing::Test {
protected:
    // Declared first, so the GL context exists before the camera context and outlives it.
    test::gl_window window;
    context ctx;
};

TEST_F(texture_buffer_test, queues_hold_the_newest_raw_and_rendered_frames) {
    const test::frame_grabber depth(test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480));
    texture_buffer buffer;
    // Index 0 is the raw frame and 1 the rendered one. Both are empty before an upload, and any
    // other index such as 2 throws.
    EXPECT_FALSE(buffer.last_frame(1));
    EXPECT_FALSE(buffer.last_frame(0));
    EXPECT_THROW(buffer.last_frame(2), std::out_of_range);

    const frame first = depth.next(), second = depth.next();
    // Two uploads with no read between them: the queues must give the second frame, not the first.
    buffer.upload(first);
    buffer.upload(second);
    const frame raw = buffer.last_frame(0);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw.get_frame_number(), second.get_frame_number());

    // The rendered frame is the colourised depth, and it is what the texture holds.
    const video_frame rendered = buffer.last_frame(1);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered.get_profile().format(), KV2_FORMAT_RGB8);
    EXPECT_EQ(rendered.get_width(), 640);
    EXPECT_EQ(rendered.get_frame_number(), second.get_frame_number());
    // Nothing new: the newest frames stay.
    EXPECT_EQ(buffer.last_frame(0).get_frame_number(), second.get_frame_number());

    const GLuint name = buffer.current_texture_id();
    ASSERT_NE(name, 0u);
    EXPECT_EQ(name, buffer.texture);
    // Compares all 640 * 480 * 3 = 921600 bytes, so the texture must match the rendered frame
    // exactly.
    EXPECT_EQ(texture_pixels(name, 640, 480), frame_pixels(rendered));
}

TEST_F(texture_buffer_test, a_new_gl_context_gets_a_new_texture_of_the_same_picture) {
    const test::frame_grabber colour(test::find_stream(ctx, KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 640, 480));
    texture_buffer buffer;
    buffer.upload(colour.next());
    const GLuint before = buffer.current_texture_id();
    ASSERT_NE(before, 0u);
    const video_frame shown = buffer.last_frame(1);

    // The window was re-created: the old name belongs to a context that is gone.
    advance_gl_context_generation();
    // The window itself stays open here; advancing the generation alone must make the buffer
    // disown its name. The next current_texture_id call then makes a texture again with no new
    // upload, and the picture must equal the frame held before.
    EXPECT_EQ(buffer.texture_name(), 0u);
    const GLuint after = buffer.current_texture_id();
    ASSERT_NE(after, 0u);
    EXPECT_EQ(texture_pixels(after, 640, 480), frame_pixels(shown));
}

struct format_case {
    kv2_stream stream;
    kv2_format format;
};

// Inherits the window and camera context from the plain fixture and adds the stream and format of
// each case.
class texture_formats : public texture_buffer_test, public ::testing::WithParamInterface<format_case> {};

// Every picture the camera sends fills a texture of its size.
TEST_P(texture_formats, fill_a_texture_of_the_picture_size) {
    const test::frame_grabber stream(test::find_stream(ctx, GetParam().stream, GetParam().format, 640, 480));
    texture_buffer buffer;
    buffer.upload(stream.next());
    const GLuint name = buffer.current_texture_id();
    ASSERT_NE(name, 0u);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The picture is not blank.
    const std::vector<unsigned char> pixels = texture_pixels(name, 640, 480);
    // Counts zero bytes: the check fails only if all 921600 are zero, so a single non-zero byte is
    // enough to pass.
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0), static_cast<long>(pixels.size()));
    // The GL error flag stays set until read, so this also catches errors raised by the earlier
    // upload and queries.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Each format occurs once in the list, so its name alone makes a unique test name; gtest rejects
// duplicates.
INSTANTIATE_TEST_SUITE_P(camera, texture_formats,
                         ::testing::Values(format_case{KV2_STREAM_INFRARED, KV2_FORMAT_Y8},
                                           format_case{KV2_STREAM_COLOR, KV2_FORMAT_BGR8},
                                           format_case{KV2_STREAM_COLOR, KV2_FORMAT_RGBA8},
                                           format_case{KV2_STREAM_COLOR, KV2_FORMAT_YUYV}),
                         [](const auto& info) { return std::string(kv2_format_to_string(info.param.format)); });

// With GL processing on, the buffer shows the GPU frame's own textures:
// texture 1 (the picture) of video frames, the chosen one of points.
TEST_F(texture_buffer_test, gpu_frames_show_their_own_textures) {
    // Hands the processing library the GLFW functions this program uses, along with the window
    // that owns the current context.
    const glfw_binding glfw{glfwWindowHint,         glfwCreateWindow, glfwDestroyWindow, glfwMakeContextCurrent,
                            glfwGetCurrentContext, glfwSwapInterval, glfwGetProcAddress};
    kv2_error* e = nullptr;
    kv2_gl_init_processing_glfw(KV2_API_VERSION, window.get(), glfw, 1, &e);
    ASSERT_EQ(e, nullptr);
    {
        // The inner scope destroys the grabbers, processing blocks, buffers and frames before GL
        // processing is shut down below.
        const test::frame_grabber colour(test::find_stream(ctx, KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 640, 480));
        const test::frame_grabber depth(test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480));
        gl::uploader uploader;
        gl::pointcloud pc;

        texture_buffer pictures;
        const frame uploaded = uploader.upload(colour.next());
        ASSERT_TRUE(kv2_gl_is_frame_extendable_to(uploaded.get(), KV2_GL_EXTENSION_GPU_FRAME, &e));
        pictures.upload(uploaded);
        // Names are compared, not pixels: the buffer must show the frame's own texture and not a
        // copy.
        EXPECT_EQ(pictures.current_texture_id(), kv2_gl_frame_get_texture_id(uploaded.get(), 1, &e));
        EXPECT_NE(pictures.current_texture_id(), 0u);

        texture_buffer vertices;
        const points cloud = pc.calculate(depth.next());
        ASSERT_TRUE(kv2_gl_is_frame_extendable_to(cloud.get(), KV2_GL_EXTENSION_GPU_FRAME, &e));
        // Points show their texture coordinates, or their vertices when asked.
        vertices.upload(cloud);
        EXPECT_EQ(vertices.gpu_texture_index, 1);
        EXPECT_EQ(vertices.current_texture_id(), kv2_gl_frame_get_texture_id(cloud.get(), 1, &e));
        // The same cloud is uploaded again; asking for XYZ32F moves the choice from texture 1 to
        // texture 0.
        vertices.upload(cloud, KV2_FORMAT_XYZ32F);
        EXPECT_EQ(vertices.gpu_texture_index, 0);
        EXPECT_EQ(vertices.current_texture_id(), kv2_gl_frame_get_texture_id(cloud.get(), 0, &e));
        EXPECT_EQ(e, nullptr);
    }
    kv2_gl_shutdown_processing(KV2_API_VERSION, &e);
    EXPECT_EQ(e, nullptr);
}

}  // namespace
}  // namespace kv2
