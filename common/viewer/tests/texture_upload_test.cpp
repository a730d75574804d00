// Frames of every format into the texture, checked byte for byte on small
// synthetic frames; the pixel read-back; the errors of formats that cannot
// be shown; the pose matrix.
#include "viewer/blocks/texture_buffer.h"
#include "viewer/shell/gl_blocks.h"

#include "camera.h"
#include "gl_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kv2 {
namespace {

// The texels of level 0 of the texture, read in the given format.
template <class T>
std::vector<T> texels(GLuint name, GLenum format, GLenum type, size_t count) {
    // The count is in elements of T, not texels: two RGBA texels need 8. glGetTexImage is not told
    // how large the vector is, so a count below width x height x components lets it write past the
    // end.
    std::vector<T> out(count);
    glBindTexture(GL_TEXTURE_2D, name);
    // The default alignment of 4 would pad each row that is read back. The 2 x 2 grey test reads
    // rows of 2 bytes and expects them to follow each other directly.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// Asks the driver about level 0, so a test can tell a luminance or RG8 texture from an RGB one
// instead of judging by the texels alone.
GLint internal_format_of(GLuint name) {
    GLint internal = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    glBindTexture(GL_TEXTURE_2D, 0);
    return internal;
}

// Fixture that wraps hand-written bytes in real library frames. A live depth frame from the
// grabber starts a one-off filter, and the filter's callback allocates a frame of the wanted
// profile, fills it and hands it on. Texture buffers are locals of the test bodies, so they are
// destroyed before the fixture's window.
class texture_upload_test : public ::testing::Test {
protected:
    // A video frame of a profile cloned from the camera's depth stream,
    // carrying the given bytes (rows of `stride` bytes).
    frame synthetic(kv2_stream stream, kv2_format format, int width, int height, int bpp, int stride,
                    const std::vector<unsigned char>& bytes, kv2_extension kind = KV2_EXTENSION_VIDEO_FRAME) {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_stream_profile> profile(
            kv2_clone_video_stream_profile(camera.profile.get(), stream, 0, format, width, height, nullptr, &e),
            kv2_delete_stream_profile);
        error::handle(e);
        // The fixture holds the clone until the test ends, because the tests still ask the
        // returned frame, or what the buffer kept of it, for its profile after this call.
        profiles_.push_back(profile);
        const stream_profile p(profile.get());
        // The callback captures locals by reference. That holds because the filter is itself a
        // local and is run before this function returns.
        filter make(
            [&](frame original, const frame_source& source) {
                // bpp counts bits per pixel while stride counts bytes per row: two RGB8 pixels are
                // 24 and 6, four packed 10-bit pixels are 10 and 5.
                frame f = source.allocate_video_frame(p, original, bpp, width, height, stride, kind);
                // The copy stops at the shorter of the vector and the frame. A vector shorter than
                // the frame leaves the remaining bytes as they were allocated.
                std::memcpy(const_cast<void*>(f.get_data()), bytes.data(),
                            std::min(bytes.size(), static_cast<size_t>(f.get_data_size())));
                source.frame_ready(f);
            },
            1);
        // The grabbed frame only sets the filter going; its pixels are not copied into the result.
        return make.process(grabber.next());
    }

    // Members are built in this order, and it matters: the camera is looked up through ctx, and
    // the grabber streams from the camera.
    test::gl_window window;
    context ctx;
    test::camera_stream camera = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
    test::frame_grabber grabber{camera};

private:
    std::vector<std::shared_ptr<kv2_stream_profile>> profiles_;
};

struct byte_case {
    const char* name;
    kv2_format format;
    int bpp;
    std::vector<unsigned char> in;  // 2 x 1 pixels, packed
    GLint internal;
    std::vector<unsigned char> rgba;  // the two texels read back as RGBA8 (grey textures read as red)
};

// GoogleTest builds a new fixture for each parameter, so each format gets its own window, context
// and stream, and no GL state passes from one case to the next.
class texture_bytes : public texture_upload_test, public ::testing::WithParamInterface<byte_case> {};

TEST_P(texture_bytes, reach_the_texture_as_the_format_says) {
    const byte_case& c = GetParam();
    texture_buffer buffer;
    // The stride is for exactly two packed pixels: 2 * bpp / 8 = bpp / 4, which gives 6 bytes for
    // RGB8, 4 for Y16 and 2 for Y8.
    buffer.upload(synthetic(KV2_STREAM_COLOR, c.format, 2, 1, c.bpp, c.bpp / 4, c.in));
    ASSERT_NE(buffer.texture, 0u);
    EXPECT_EQ(internal_format_of(buffer.texture), c.internal);
    // Reading as RGBA fills in the channels a texture lacks: green and blue become 0, alpha 255.
    // That is why RAW8 byte 9 is expected as 9, 0, 0, 255.
    EXPECT_EQ(texels<unsigned char>(buffer.texture, GL_RGBA, GL_UNSIGNED_BYTE, 8), c.rgba);
    // GL keeps an error until it is asked for, so this one check covers the upload and both
    // read-backs above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // What was shown is the frame itself.
    EXPECT_EQ(buffer.last_frame(1).get_profile().format(), c.format);
}

// 16-bit samples are little-endian and scaled to 8 bits with rounding. In the UYVY row 0xc000
// becomes 49152 / 65535 * 255 = 191.25, hence 191 and not the high byte 192; 0x4000 gives 63.75,
// hence 64. In the YUYV row the second byte of each pair lands in alpha, which an RGB texture
// drops, so alpha reads 255. The lambda makes the format's name the end of the test name, so the
// names must stay unique.
INSTANTIATE_TEST_SUITE_P(
    formats, texture_bytes,
    ::testing::Values(
        byte_case{"RGB8", KV2_FORMAT_RGB8, 24, {10, 20, 30, 40, 50, 60}, GL_RGB, {10, 20, 30, 255, 40, 50, 60, 255}},
        // Blue-first pictures keep their colours.
        byte_case{"BGR8", KV2_FORMAT_BGR8, 24, {10, 20, 30, 40, 50, 60}, GL_RGB, {30, 20, 10, 255, 60, 50, 40, 255}},
        byte_case{"RGBA8", KV2_FORMAT_RGBA8, 32, {1, 2, 3, 4, 5, 6, 7, 8}, GL_RGBA, {1, 2, 3, 4, 5, 6, 7, 8}},
        byte_case{"BGRA8", KV2_FORMAT_BGRA8, 32, {1, 2, 3, 4, 5, 6, 7, 8}, GL_RGBA, {3, 2, 1, 4, 7, 6, 5, 8}},
        byte_case{"Y8", KV2_FORMAT_Y8, 8, {7, 200}, GL_RGB, {7, 7, 7, 255, 200, 200, 200, 255}},
        // 16-bit grey: the high byte is what 8 bits keep.
        byte_case{"Y16", KV2_FORMAT_Y16, 16, {0x00, 0x80, 0xff, 0xff}, GL_RGB, {128, 128, 128, 255, 255, 255, 255, 255}},
        byte_case{"RAW8", KV2_FORMAT_RAW8, 8, {9, 90}, GL_LUMINANCE, {9, 0, 0, 255, 90, 0, 0, 255}},
        byte_case{"UYVY", KV2_FORMAT_UYVY, 16, {0x00, 0x40, 0x00, 0xc0}, GL_LUMINANCE, {64, 0, 0, 255, 191, 0, 0, 255}},
        // YUYV without a decoder: luminance and alpha pairs in an RGB texture.
        byte_case{"YUYV", KV2_FORMAT_YUYV, 16, {100, 30, 150, 60}, GL_RGB, {100, 100, 100, 255, 150, 150, 150, 255}},
        // Depth that is not a depth frame: two bytes per pixel as red and green.
        byte_case{"Z16", KV2_FORMAT_Z16, 16, {0x34, 0x12, 0xff, 0x00}, GL_RG8, {0x34, 0x12, 0, 255, 0xff, 0, 0, 255}},
        // Formats without a picture of their own are black.
        byte_case{"MJPEG", KV2_FORMAT_MJPEG, 8, {1, 2}, GL_LUMINANCE, {0, 0, 0, 255, 0, 0, 0, 255}},
        byte_case{"M420", KV2_FORMAT_M420, 8, {1, 2}, GL_LUMINANCE, {0, 0, 0, 255, 0, 0, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(texture_upload_test, padded_rows_are_read_by_their_stride) {
    texture_buffer buffer;
    // 2 x 2 grey, rows of 4 bytes of which 2 are picture.
    buffer.upload(synthetic(KV2_STREAM_INFRARED, KV2_FORMAT_Y8, 2, 2, 8, 4, {1, 2, 99, 99, 3, 4, 99, 99}));
    // The 99s are padding. Reading the rows as tightly packed would give 1, 2, 99, 99 instead.
    EXPECT_EQ(texels<unsigned char>(buffer.texture, GL_RED, GL_UNSIGNED_BYTE, 4),
              (std::vector<unsigned char>{1, 2, 3, 4}));
}

TEST_F(texture_upload_test, a_frame_too_small_for_its_format_is_shown_black_not_overread) {
    texture_buffer buffer;
    // Packed 10-bit grey holds 1.25 bytes a pixel, less than 16-bit grey needs.
    buffer.upload(synthetic(KV2_STREAM_INFRARED, KV2_FORMAT_Y10BPACK, 4, 2, 10, 5, std::vector<unsigned char>(10, 0xff)));
    EXPECT_EQ(texels<unsigned char>(buffer.texture, GL_RED, GL_UNSIGNED_BYTE, 8), std::vector<unsigned char>(8, 0));
}

TEST_F(texture_upload_test, float_pictures_and_disparity_keep_their_values) {
    texture_buffer xyz;
    const float points[6] = {0.5f, -1, 2, 3, 4, 5};
    std::vector<unsigned char> bytes(sizeof points);
    std::memcpy(bytes.data(), points, sizeof points);
    // Three 32-bit floats make 96 bits per pixel, and two pixels make a row of 24 bytes.
    xyz.upload(synthetic(KV2_STREAM_DEPTH, KV2_FORMAT_XYZ32F, 2, 1, 96, 24, bytes));
    // An RGB texture: each coordinate clamped to 0..1 in 8 bits.
    const std::vector<float> stored = texels<float>(xyz.texture, GL_RGB, GL_FLOAT, 6);
    // 0.5 * 255 = 127.5 is stored as 128; -1 clamps to 0, and 2 to 5 clamp to 1.
    const float expected[6] = {128 / 255.f, 0, 1, 1, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(stored[i], expected[i], 1e-6) << i;

    // A depth frame of 32-bit disparity asked for as float disparity.
    texture_buffer disparity;
    const float d[2] = {12.5f, 0.25f};
    std::vector<unsigned char> db(sizeof d);
    std::memcpy(db.data(), d, sizeof d);
    disparity.upload(synthetic(KV2_STREAM_DEPTH, KV2_FORMAT_DISPARITY32, 2, 1, 32, 8, db, KV2_EXTENSION_DEPTH_FRAME),
                     KV2_FORMAT_DISPARITY32);
    EXPECT_EQ(internal_format_of(disparity.texture), GL_R32F);
    // 12.5 would clamp to 1 in an 8-bit texture, so this shows that the float texture keeps the
    // range. Both values are exact in binary, which allows comparing for equality.
    EXPECT_EQ(texels<float>(disparity.texture, GL_RED, GL_FLOAT, 2), std::vector<float>(d, d + 2));
    float v = 0;
    ASSERT_TRUE(disparity.pick_value(1, 0, v));
    EXPECT_EQ(v, 0.25f);
}

TEST_F(texture_upload_test, depth_is_shown_colourised_and_read_back_raw) {
    texture_buffer buffer;
    const frame depth = grabber.next();
    buffer.upload(depth);
    // Queue 0 keeps the frame as it was handed in, queue 1 the one that was drawn. Pixel values
    // are checked against queue 0, since the colourised picture no longer holds depth.
    const video_frame raw = buffer.last_frame(0);
    const video_frame shown = buffer.last_frame(1);
    EXPECT_EQ(raw.get_profile().format(), KV2_FORMAT_Z16);
    EXPECT_EQ(shown.get_profile().format(), KV2_FORMAT_RGB8);
    EXPECT_EQ(internal_format_of(buffer.texture), GL_RGB);

    const auto* values = static_cast<const uint16_t*>(raw.get_data());
    // Halved because the stride is in bytes and the values are 16-bit, so y * stride + x indexes
    // whole samples.
    const int stride = raw.get_stride_in_bytes() / 2;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{320, 240}, std::pair{639, 479}}) {
        // Starts at -1, which no depth can be, so a pixel whose depth is 0 still proves that v was
        // written.
        float v = -1;
        ASSERT_TRUE(buffer.pick_value(x, y, v));
        EXPECT_EQ(v, values[y * stride + x]) << x << "," << y;
    }
    float v = 0;
    // Column 640 is one past the last, 639. Outside the picture the call answers false.
    EXPECT_FALSE(buffer.pick_value(640, 0, v));
    EXPECT_FALSE(buffer.pick_value(-1, 0, v));

    // A raw request keeps both bytes of each depth value.
    texture_buffer raw_view;
    raw_view.upload(depth, KV2_FORMAT_Z16);
    EXPECT_EQ(internal_format_of(raw_view.texture), GL_RG8);
}

TEST_F(texture_upload_test, packed_colour_goes_through_its_decoder_when_there_is_one) {
    texture_buffer buffer;
    // Must be set before the upload. Without a decoder the same format is drawn as luminance and
    // alpha pairs, as the YUYV byte case expects.
    buffer.yuy_decoder = std::make_shared<gl::yuy_decoder>();
    // Grey in YUYV: equal luma, neutral chroma.
    buffer.upload(synthetic(KV2_STREAM_COLOR, KV2_FORMAT_YUYV, 2, 1, 16, 4, {180, 128, 180, 128}));
    const video_frame shown = buffer.last_frame(1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown.get_profile().format(), KV2_FORMAT_RGB8);
    const auto* rgb = static_cast<const unsigned char*>(shown.get_data());
    const std::vector<unsigned char> decoded(rgb, rgb + 6);
    // Only equality of the channels is asked, not a level, so the test does not depend on how the
    // decoder scales luma.
    EXPECT_EQ(decoded[0], decoded[1]);
    EXPECT_EQ(decoded[1], decoded[2]);
    EXPECT_EQ(texels<unsigned char>(buffer.texture, GL_RGB, GL_UNSIGNED_BYTE, 6), decoded);
    EXPECT_EQ(buffer.last_frame(0).get_profile().format(), KV2_FORMAT_YUYV);
}

TEST_F(texture_upload_test, colour_answers_no_pixel_value_and_grey_gives_its_byte) {
    texture_buffer colour;
    colour.upload(synthetic(KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 2, 1, 24, 6, {1, 2, 3, 4, 5, 6}));
    float v = 0;
    EXPECT_FALSE(colour.pick_value(0, 0, v));

    texture_buffer grey;
    // Pixel (1, 1) is byte 1 * 4 + 1 = 5, which is 44. An index that ignored the padding, 1 * 2 +
    // 1 = 3, would find 0.
    grey.upload(synthetic(KV2_STREAM_INFRARED, KV2_FORMAT_Y8, 2, 2, 8, 4, {1, 2, 0, 0, 3, 44, 0, 0}));
    ASSERT_TRUE(grey.pick_value(1, 1, v));
    EXPECT_EQ(v, 44);
}

TEST_F(texture_upload_test, formats_that_cannot_be_shown_fail_with_their_messages) {
    const struct {
        kv2_format format;
        const char* message;
    } cases[] = {
        {KV2_FORMAT_ANY, "not a valid format"},
        {KV2_FORMAT_Z16H, "unexpected format: Z16H is deprecated! Check decoder processing block"},
        {KV2_FORMAT_MOTION_XYZ32F, "Not expecting a frame with motion format that is not a motion_frame"},
        {KV2_FORMAT_6DOF, "Not expecting a frame with 6DOF format that is not a pose_frame"},
    };
    for (const auto& c : cases) {
        // A new buffer for each format, so the queue checks below cannot be met by a frame left
        // from the previous case.
        texture_buffer buffer;
        const frame f = synthetic(KV2_STREAM_COLOR, c.format, 2, 1, 8, 2, {1, 2});
        try {
            buffer.upload(f);
            ADD_FAILURE() << "no error for format " << c.format;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Queue 0 has the frame, queue 1 nothing.
        EXPECT_TRUE(buffer.last_frame(0));
        // Together these pin the order inside upload: the frame is queued before its format is
        // refused, and nothing counts as shown after the error.
        EXPECT_FALSE(buffer.last_frame(1));
    }
}

TEST_F(texture_upload_test, motion_frames_draw_a_768_pixel_picture) {
    const test::camera_stream gyro = test::find_stream(ctx, KV2_STREAM_GYRO, KV2_FORMAT_MOTION_XYZ32F, 0, 0, 200);
    const test::frame_grabber frames(gyro);
    texture_buffer buffer;
    // A motion frame has no picture to copy, so upload draws one, and its size does not come from
    // the frame.
    buffer.upload(frames.next());
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, buffer.texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 768);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Queue 1 holds the motion frame itself, not a video frame of the drawing.
    EXPECT_TRUE(buffer.last_frame(1).is<motion_frame>());
}

TEST(pose_matrix_test, turns_a_pose_into_the_viewers_axes) {
    kv2_pose identity{};
    identity.rotation.w = 1;
    identity.translation = {1, 2, 3};
    // B * T * A with no rotation, column-major.
    const std::array<float, 16> expected{-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, -3, 2, 1};
    EXPECT_EQ(pose_to_matrix(identity), expected);

    // A half turn about z flips x and y.
    kv2_pose turned{};
    // A half turn has w = cos(90°) = 0 and a z part of sin(90°) = 1.
    turned.rotation = {0, 0, 1, 0};
    const std::array<float, 16> m = pose_to_matrix(turned);
    // Against the matrix without rotation, entries 0 and 6 change sign, while entry 9, which
    // carries z, stays 1.
    const std::array<float, 16> flipped{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], flipped[i], 1e-6) << i;
}

}  // namespace
}  // namespace kv2
