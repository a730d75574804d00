/*
 * Turns frames of many formats into an OpenGL texture and draws it, along with the axes, rings,
 * text and outlines that go with it. An uploaded frame is queued in its original form and then
 * rendered, which either uploads its pixels, converts them first, or draws a motion or pose
 * picture and copies it from the framebuffer; the frame that ends up shown goes into a second
 * queue. Readers poll these queues and keep the latest frame of each. The GL work needs a current
 * context, and a texture name is dropped once the context generation changes.
 */
#include "viewer/blocks/texture_buffer.h"

#include "viewer/blocks/occupancy.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/opengl3.h"
#include "viewer/shell/stream_tiling.h"

#include <korvane2/kv2_gl.h>

#include <stb/stb_easy_font.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv2 {

namespace {

bool is_gpu_frame(const frame& f) {
    kv2_error* e = nullptr;
    const int r = kv2_gl_is_frame_extendable_to(f.get(), KV2_GL_EXTENSION_GPU_FRAME, &e);
    error::handle(e);
    return r != 0;
}

bool extendable_to(const frame& f, kv2_extension extension) {
    kv2_error* e = nullptr;
    const int r = kv2_is_frame_extendable_to(f.get(), extension, &e);
    error::handle(e);
    return r != 0;
}

// Covers the formats uploaded here; anything not listed counts as one channel, and any type other
// than float or unsigned short as one byte. GL_RGB with GL_FLOAT gives 3 * 4 = 12.
size_t bytes_per_pixel(GLenum format, GLenum type) {
    size_t channels = 1;
    switch (format) {
    case GL_RG:
    case GL_LUMINANCE_ALPHA: channels = 2; break;
    case GL_RGB:
    case GL_BGR: channels = 3; break;
    case GL_RGBA:
    case GL_BGRA: channels = 4; break;
    default: break;
    }
    const size_t size = type == GL_FLOAT ? 4 : type == GL_UNSIGNED_SHORT ? 2 : 1;
    return channels * size;
}

using matrix = std::array<std::array<float, 4>, 4>;  // rows

// Computes a * b for matrices stored by rows, so with column vectors b takes effect first. The
// sums build on r starting at zero.
matrix multiply(const matrix& a, const matrix& b) {
    matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

}  // namespace

texture_buffer::texture_buffer() = default;

GLuint texture_buffer::texture_name() {
    // A name belongs to the context it was made in. After a change it is forgotten rather than
    // deleted, because the same number could name another texture in the new context.
    if (texture && generation_ != gl_context_generation()) texture = 0;
    return texture;
}

// Does nothing while the name is still valid, so the same texture is reused from frame to frame.
void texture_buffer::ensure_texture() {
    if (texture_name()) return;
    GLuint name = 0;
    glGenTextures(1, &name);
    texture = name;
    generation_ = gl_context_generation();
}

unsigned texture_buffer::current_texture_id() {
    frame waiting;
    // The polled frame is kept in last[1], so the picture stays available when no newer one is
    // waiting.
    if (last_queue[1].poll_for_frame(&waiting)) last[1] = waiting;
    // A GPU frame brings its own textures, so this object's texture is bypassed and the frame's is
    // returned.
    if (last[1] && is_gpu_frame(last[1])) {
        // Points show the texture the selector names; pictures their RGB one.
        const bool cloud = extendable_to(last[1], KV2_EXTENSION_POINTS) ||
                           extendable_to(last[1], KV2_EXTENSION_LABELED_POINTS);
        kv2_error* e = nullptr;
        const unsigned name =
            kv2_gl_frame_get_texture_id(last[1].get(), cloud ? static_cast<unsigned>(gpu_texture_index) : 1u, &e);
        error::handle(e);
        return name;
    }
    // After the window was re-created the picture goes into a texture of the
    // new context again.
    if (!texture_name() && last[1] && last[1].is<video_frame>()) {
        // The texture must exist before render(), which binds the stored name without checking it.
        // The frame kept in last[1] is the one already chosen for showing, so a converted picture
        // is uploaded again without running its conversion. With no such frame the method returns
        // 0.
        ensure_texture();
        render(last[1], 0);
    }
    return texture_name();
}

// Index 0 holds the frame as it arrived, index 1 the one shown. The last polled frame is returned
// again when nothing new is waiting, and the result is empty before the first upload.
frame texture_buffer::last_frame(int index) {
    if (index < 0 || index > 1) throw std::out_of_range("texture_buffer::last_frame: index must be 0 or 1");
    frame waiting;
    if (last_queue[index].poll_for_frame(&waiting)) last[index] = waiting;
    return last[index];
}

void texture_buffer::upload_pixels(GLint internal, GLenum format, GLenum type, int width, int height,
                                   const void* data, int stride, size_t data_size) {
    const size_t pixel = bytes_per_pixel(format, type);
    const size_t row = static_cast<size_t>(std::max(width, 0)) * pixel;
    // Rows may be padded; a frame whose data cannot hold the picture the
    // format asks for is shown black rather than read past its end.
    const size_t row_stride = stride > 0 && static_cast<size_t>(stride) >= row ? static_cast<size_t>(stride) : row;
    // The last row needs no padding. At 640x480, 2 bytes per pixel and a stride of 1536, the data
    // must hold 1536 * 479 + 1280 = 737024 bytes. Null data skips the test: glTexImage2D then
    // reserves the texture without filling it, which is what frames kept on the GPU rely on.
    if (data && height > 0 && row_stride * (height - 1) + row > data_size) return upload_black(width, height);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, so a stride of 1536 bytes at 2 bytes per pixel becomes
    // 768.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_stride % pixel == 0 ? static_cast<GLint>(row_stride / pixel) : 0);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, type, data);
    // This setting outlives the call, and a leftover value would skew later uploads that expect
    // packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void texture_buffer::upload_black(int width, int height) {
    // One zero byte per pixel, read as luminance, is enough for black. The buffer is a member, so
    // its memory can be reused for the next black picture.
    black_.assign(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, black_.data());
}

// Runs a block on one frame and returns its output. Blocks that implement filter_interface return
// their result directly; for others a local queue of one frame collects it.
frame texture_buffer::run_block(processing_block& block, const frame& f) {
    if (const auto* own_queue = dynamic_cast<const filter_interface*>(&block)) return own_queue->process(f);
    frame_queue out(1);
    block.start(out);
    block.invoke(f);
    frame result;
    // Polling does not wait, so a block that has delivered nothing by the end of invoke() yields
    // an empty frame, which upload_converted() turns down.
    out.poll_for_frame(&result);
    return result;
}

// Returns false, with the texture untouched, if the block gave no video frame. The pixels are read
// as 3-byte RGB. A converted GPU frame needs no upload but still counts as success, so that the
// caller shows it.
bool texture_buffer::upload_converted(const frame& converted) {
    const video_frame picture = converted;
    if (!picture) return false;
    if (!is_gpu_frame(picture)) {
        upload_pixels(GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, picture.get_width(), picture.get_height(),
                      picture.get_data(), picture.get_stride_in_bytes(), static_cast<size_t>(picture.get_data_size()));
    }
    return true;
}

void texture_buffer::upload(frame f, int preferred) {
    if (!f) return;
    ensure_texture();
    // The original is queued before rendering, so last_frame(0) can deliver it even if render()
    // throws on its format.
    last_queue[0].enqueue(f);
    last_queue[1].enqueue(render(f, preferred));
}

// Fills the texture from f and returns the frame to show: f itself, or the converted picture if a
// conversion succeeded. The caller must have made the texture. The filters are set in each branch
// that fills it, while the wrap mode is common to them.
frame texture_buffer::render(const frame& f, int preferred) {
    const stream_profile profile = f.get_profile();

    const bool gpu = is_gpu_frame(f);
    // The pixels of a GPU frame are not fetched into main memory; the null pointer makes the
    // uploads below reserve storage only.
    const void* data = gpu ? nullptr : f.get_data();
    const size_t data_size = gpu ? 0 : static_cast<size_t>(std::max(f.get_data_size(), 0));
    frame shown = f;

    int width = 0, height = 0, stride = 0;
    if (const video_frame vf = f) {
        width = vf.get_width();
        height = vf.get_height();
        stride = vf.get_stride_in_bytes();
    } else if (const video_stream_profile vp(profile); vp) {
        width = vp.width();
        height = vp.height();
    }

    glBindTexture(GL_TEXTURE_2D, texture);
    // For textures that hold coordinates: blending neighbouring texels would produce positions
    // that belong to no point.
    const auto nearest = [] {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    };

    if (const points cloud = f) {
        if (gpu) {
            // The index is read later by current_texture_id() to pick one of the frame's textures:
            // 0 when positions are preferred, 1 otherwise.
            gpu_texture_index = preferred != KV2_FORMAT_XYZ32F ? 1 : 0;
        } else {
            // One texel per point: never more texels than the cloud has points.
            const size_t count = cloud.size();
            const size_t texels = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
            // A profile of 640x480 asks for 307200 texels; if the cloud has fewer points, the
            // texture is reserved without reading the cloud.
            const bool fits = texels <= count;
            if (preferred == KV2_FORMAT_XYZ32F) {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16F, width, height, 0, GL_RGB, GL_FLOAT,
                             fits ? static_cast<const void*>(cloud.get_vertices()) : nullptr);
            } else {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, width, height, 0, GL_RG, GL_FLOAT,
                             fits ? static_cast<const void*>(cloud.get_texture_coordinates()) : nullptr);
            }
            nearest();
        }
    } else if (const labeled_points labelled = f) {
        if (gpu) {
            gpu_texture_index = 1;
        } else {
            const int w = labelled.get_width(), h = labelled.get_height();
            const bool fits = static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) <= labelled.size();
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, w, h, 0, GL_RGB, GL_FLOAT,
                         fits ? static_cast<const void*>(labelled.get_vertices()) : nullptr);
            nearest();
        }
    } else if (profile.stream_type() == KV2_STREAM_OCCUPANCY) {
        if (!f.supports_frame_metadata(KV2_FRAME_METADATA_OCCUPANCY_GRID_ROWS) ||
            !f.supports_frame_metadata(KV2_FRAME_METADATA_OCCUPANCY_GRID_COLUMNS))
            throw std::runtime_error("Occupancy rows / columns could not be read from frame metadata");
        const int rows = static_cast<int>(f.get_frame_metadata(KV2_FRAME_METADATA_OCCUPANCY_GRID_ROWS));
        const int columns = static_cast<int>(f.get_frame_metadata(KV2_FRAME_METADATA_OCCUPANCY_GRID_COLUMNS));
        // Returns one byte per cell, or nothing if the data is too short for the grid, in which
        // case a black picture of the same size takes its place.
        const std::vector<std::uint8_t> cells = expand_occupancy(data, data_size, rows, columns);
        if (cells.empty()) {
            upload_black(std::max(columns, 0), std::max(rows, 0));
        } else {
            upload_pixels(GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, columns, rows, cells.data(), columns, cells.size());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
    } else {
        const auto plain = [&](GLint internal, GLenum format, GLenum type) {
            upload_pixels(internal, format, type, width, height, data, stride, data_size);
        };
        // Without a decoder the raw bytes go up in the given fallback format. For YUYV, luminance
        // with alpha takes the brightness byte of each pixel, so the picture appears in grey.
        const auto decoded = [&](const std::shared_ptr<processing_block>& decoder, GLint internal, GLenum format) {
            if (!decoder) return plain(internal, format, GL_UNSIGNED_BYTE);
            const frame result = run_block(*decoder, f);
            // If the conversion gave no picture, the original frame remains the one reported as
            // shown.
            if (upload_converted(result)) shown = result;
        };

        switch (profile.format()) {
        case KV2_FORMAT_ANY: throw std::runtime_error("not a valid format");
        case KV2_FORMAT_Z16:
        case KV2_FORMAT_DISPARITY16:
        case KV2_FORMAT_DISPARITY32:
            if (!f.is<depth_frame>() || preferred == KV2_FORMAT_Z16) {
                // Splits each 16-bit value over two channels without loss: on a little-endian
                // machine 0x1234 has 0x34 in red and 0x12 in green.
                plain(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
            } else if (preferred == KV2_FORMAT_DISPARITY32) {
                plain(GL_R32F, GL_RED, GL_FLOAT);
            } else {
                // Created on first need, so a colorizer that is already set is kept and used.
                if (!colorizer) colorizer = std::make_shared<kv2::colorizer>();
                const frame result = colorizer->colorize(f);
                if (upload_converted(result)) shown = result;
            }
            break;
        case KV2_FORMAT_XYZ32F: plain(GL_RGB, GL_RGB, GL_FLOAT); break;
        case KV2_FORMAT_YUYV: decoded(yuy_decoder, GL_RGB, GL_LUMINANCE_ALPHA); break;
        case KV2_FORMAT_RGB8: plain(GL_RGB, GL_RGB, GL_UNSIGNED_BYTE); break;
        // Blue-first pictures are read as such, so red stays red.
        case KV2_FORMAT_BGR8: plain(GL_RGB, GL_BGR, GL_UNSIGNED_BYTE); break;
        case KV2_FORMAT_RGBA8: plain(GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE); break;
        case KV2_FORMAT_BGRA8: plain(GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE); break;
        // GL copies luminance into red, green and blue, so one channel shows as grey.
        case KV2_FORMAT_Y8: plain(GL_RGB, GL_LUMINANCE, GL_UNSIGNED_BYTE); break;
        case KV2_FORMAT_Y16:
        case KV2_FORMAT_Y10BPACK: plain(GL_RGB, GL_LUMINANCE, GL_UNSIGNED_SHORT); break;
        case KV2_FORMAT_RAW8:
        case KV2_FORMAT_MOTION_RAW:
        case KV2_FORMAT_GPIO_RAW: plain(GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE); break;
        case KV2_FORMAT_UYVY:
        case KV2_FORMAT_FG: plain(GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_SHORT); break;
        case KV2_FORMAT_MOTION_XYZ32F: {
            const motion_frame motion = f;
            if (!motion) throw std::runtime_error("Not expecting a frame with motion format that is not a motion_frame");
            const kv2_vector v = motion.get_motion_data();
            render_motion_vector(v.x, v.y, v.z, true);
            break;
        }
        case KV2_FORMAT_6DOF: {
            const pose_frame pose = f;
            if (!pose) throw std::runtime_error("Not expecting a frame with 6DOF format that is not a pose_frame");
            render_pose(pose.get_pose_data());
            break;
        }
        case KV2_FORMAT_Z16H: throw std::runtime_error("unexpected format: Z16H is deprecated! Check decoder processing block");
        case KV2_FORMAT_Y411: decoded(y411_decoder, GL_RGB, GL_LUMINANCE_ALPHA); break;
        case KV2_FORMAT_COMBINED_MOTION: {
            // Angular velocity (7..9) over the rings, then linear acceleration (4..6).
            double values[10] = {};
            // Ten doubles take 80 bytes. Shorter data leaves the zeros in place, and both vectors
            // are then drawn as a dot. memcpy also avoids any demand on the data's alignment.
            if (data && data_size >= sizeof values) std::memcpy(values, data, sizeof values);
            render_motion_vector(static_cast<float>(values[7]), static_cast<float>(values[8]),
                                 static_cast<float>(values[9]), true);
            // Passing false keeps the first vector, axes and rings in the framebuffer, so the copy
            // made by this second call contains both vectors.
            render_motion_vector(static_cast<float>(values[4]), static_cast<float>(values[5]),
                                 static_cast<float>(values[6]), false);
            break;
        }
        default: upload_black(width, height); break;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return shown;
}

// Reads one pixel of the original frame, not of the coloured picture, and returns the stored
// number without scaling. It returns false for an empty frame, a position outside the picture or a
// format not listed, and leaves value as it was.
bool texture_buffer::pick_value(int x, int y, float& value) {
    const video_frame picture = last_frame(0);
    if (!picture) return false;
    const int w = picture.get_width(), h = picture.get_height();
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const int stride = picture.get_stride_in_bytes();
    const auto* data = static_cast<const unsigned char*>(picture.get_data());
    if (!data) return false;
    switch (picture.get_profile().format()) {
    case KV2_FORMAT_Z16:
    case KV2_FORMAT_DISPARITY16:
    case KV2_FORMAT_Y16:
        // The stride is in bytes, the index in 16-bit elements: with a stride of 1280, pixel (3,
        // 2) is element 2 * 640 + 3 = 1283.
        value = reinterpret_cast<const uint16_t*>(data)[static_cast<size_t>(y) * (stride / 2) + x];
        return true;
    case KV2_FORMAT_Y8:
    case KV2_FORMAT_RAW8: value = data[x + static_cast<size_t>(y) * stride]; return true;
    case KV2_FORMAT_DISPARITY32:
        value = reinterpret_cast<const float*>(data)[static_cast<size_t>(y) * (stride / 4) + x];
        return true;
    default: return false;
    }
}

// Draws a vector's direction as an arrow of length 1 with its magnitude as text, then copies the
// drawing into the texture the caller has bound. It paints over the current framebuffer, so it has
// to run before the window's own content is drawn. The viewport and both matrices are restored at
// the end.
void texture_buffer::render_motion_vector(float x, float y, float z, bool clear) {
    glPushAttrib(GL_VIEWPORT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glViewport(0, 0, 768, 768);
    glClearColor(0, 0, 0, 1);
    if (clear) glClear(GL_COLOR_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2.8, 2.8, -2.4, 2.4, -7, 7);
    // GL applies these steps to a vertex in reverse order: the turn about y, then the shift, then
    // the 25 degree tilt.
    glRotatef(25, 1.0f, 0.0f, 0.0f);
    glTranslatef(0, -0.33f, -1.f);
    glRotatef(-135, 0.0f, 1.0f, 0.0f);
    glMatrixMode(GL_MODELVIEW);
    const float m = std::sqrt(x * x + y * y + z * z);

    if (clear) {
        draw_axes(1, 4);
        draw_ring({1, 0, 0}, {0, 1, 0}, 1.1f, {0, 0, 0}, 0.5f);
        draw_ring({0, 1, 0}, {0, 0, 1}, 1.1f, {0, 0, 0}, 0.5f);
        draw_ring({1, 0, 0}, {0, 0, 1}, 1.1f, {0, 0, 0}, 0.5f);
    }

    // A short vector has no dependable direction, and at zero the divisions by m below would fail,
    // so a dot is drawn instead.
    if (m < 0.2f) {
        glColor3f(1, 1, 1);
        glBegin(GL_POLYGON);
        glVertex3f(0.05f, 0, 0);
        // A hundredth of a full turn, so the 100 points go once round the dot.
        const double step = static_cast<double>(0.062832f);
        for (int k = 0; k < 100; ++k)
            glVertex3f(static_cast<float>(0.05 * std::cos(k * step)), static_cast<float>(0.05 * std::sin(k * step)), 0);
        glEnd();
    } else {
        glLineWidth(5);
        glColor3f(1, 1, 1);
        glBegin(GL_LINES);
        glVertex3f(0, 0, 0);
        glVertex3f(x / m, y / m, z / m);
        glEnd();

        GLfloat model[16], projection[16];
        // Both matrices are read before they are replaced by the flat text view, because the
        // label's place is worked out in the view the arrow was drawn in.
        glGetFloatv(GL_MODELVIEW_MATRIX, model);
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-230, 230, -230, 230, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();

        // p = projection * model * (x/2, y/2, z/2, 0), column-major matrices.
        const float d[4] = {x / 2, y / 2, z / 2, 0};
        float mv[4] = {}, p[4] = {};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) mv[r] += model[c * 4 + r] * d[c];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) p[r] += projection[c * 4 + r] * mv[c];

        char text[32];
        std::snprintf(text, sizeof text, "%.3g", static_cast<double>(m));
        // Removes the magnitude and scales to the text view of ±230. For (0, 9.8, 0) the half is
        // 4.9, and 4.9 * 230 / 9.8 = 115, halfway along an arrow of length 1 before the rotation
        // is counted.
        const float s = 230 / m;
        glColor3f(1, 1, 1);
        // Half the text width is taken off so that the number is centred on that point.
        draw_text_at(static_cast<int>(s * p[0] - static_cast<float>(text_width(text)) / 2),
                     static_cast<int>(s * p[1]), text);
    }

    // Copies the lower left 768x768 pixels, the area set by the viewport above, and gives the
    // texture that size whatever it had before.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 768, 768, 0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Draws a grid, fixed axes and the axes of the pose, then copies the result into the bound
// texture. Like the motion drawing, it clears the framebuffer and restores the viewport and
// matrices.
void texture_buffer::render_pose(const kv2_pose& pose) {
    glPushAttrib(GL_VIEWPORT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glViewport(0, 0, 1024, 1024);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);

    glLineWidth(1);
    glColor4f(0.1f, 0.1f, 0.1f, 0.8f);
    glBegin(GL_LINES);
    // Nine unit squares from -1.5 to 1.5. Each adds its lower and right edges; neighbours supply
    // the rest, except along the outer left and top.
    for (float a : {-1.5f, -0.5f, 0.5f}) {
        for (float b : {-1.5f, -0.5f, 0.5f}) {
            glVertex3f(a, b, 0);
            glVertex3f(a + 1, b, 0);
            glVertex3f(a + 1, b, 0);
            glVertex3f(a + 1, b + 1, 0);
        }
    }
    glEnd();

    draw_axes(0.3f, 2);
    const std::array<float, 16> m = pose_to_matrix(pose);
    glPushMatrix();
    // Replaces the modelview matrix instead of multiplying it, so the second set of axes shows the
    // pose alone; the push and pop around it bring the former matrix back.
    glLoadMatrixf(m.data());
    draw_axes(0.3f, 2);
    glPopMatrix();

    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 1024, 1024, 0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// While a tile is zoomed, draws the whole picture small in a box and outlines the visible part.
// overview_rect is updated only when zoomed, so overview_shown has to be checked before it is
// used.
void texture_buffer::draw_zoom_overview(const rect& tile, const rect& zoom) {
    const rect box = zoom_overview_box(tile);
    const bool zoomed = !(zoom == rect{0, 0, 1, 1});
    overview_shown = zoomed;
    if (!zoomed) return;
    overview_rect = box;

    const GLuint name = current_texture_id();
    glBindTexture(GL_TEXTURE_2D, name);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    draw_textured_quad({0, 0, 1, 1}, box);
    // Texturing goes off before the lines, which would otherwise take their colour from the
    // picture.
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);

    glColor3f(0, 0, 0);
    glBegin(GL_LINE_LOOP);
    glVertex2f(box.x - 0.5f, box.y - 0.5f);
    glVertex2f(box.x + box.w + 0.125f, box.y - 0.5f);
    glVertex2f(box.x + box.w + 0.125f, box.y + box.h + 0.5f);
    glVertex2f(box.x - 0.5f, box.y + box.h + 0.5f);
    glEnd();

    glColor3f(1, 1, 1);
    // zoom is in fractions of the picture: {0.25, 0.5, 0.5, 0.5} in a box at (10, 10) of 100x80
    // gives an outline at (35, 50) of 50x40.
    draw_rect_outline({box.x + zoom.x * box.w, box.y + zoom.y * box.h, zoom.w * box.w, zoom.h * box.h}, 1, false);
}

// ---- drawing helpers --------------------------------------------------------

std::array<float, 16> pose_to_matrix(const kv2_pose& pose) {
    const float tx = pose.translation.x, ty = pose.translation.y, tz = pose.translation.z;
    const float x = pose.rotation.x, y = pose.rotation.y, z = pose.rotation.z, w = pose.rotation.w;
    const matrix t{{{1, 0, 0, tx}, {0, 1, 0, ty}, {0, 0, 1, tz}, {0, 0, 0, 1}}};
    const matrix r{{{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w, 0},
                    {2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w, 0},
                    {2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y, 0},
                    {0, 0, 0, 1}}};
    const matrix a{{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};
    const matrix b{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}};
    // Read from right to left: a turns the model half way round y, r and t apply the pose, and b
    // turns the result so that (x, y, z) becomes (x, -z, y). A translation of (1, 2, 3) therefore
    // ends up at (1, -3, 2).
    const matrix result = multiply(b, multiply(multiply(t, r), a));
    std::array<float, 16> column_major{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) column_major[j * 4 + i] = result[i][j];
    return column_major;
}

void draw_axes(float length, float line_width) {
    // With length 1 the line ends at 1 and the arrowhead runs on to 1.1, with a half width of
    // 0.05. Each head is two crossed triangles, so it does not vanish when one is seen edge-on.
    const float l = length, h = 0.05f * length, tip = 1.1f * length;
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex3f(tip, 0, 0), glVertex3f(l, -h, 0), glVertex3f(l, h, 0);
    glVertex3f(tip, 0, 0), glVertex3f(l, 0, -h), glVertex3f(l, 0, h);
    glColor3f(0, 1, 0);
    glVertex3f(0, tip, 0), glVertex3f(0, l, h), glVertex3f(0, l, -h);
    glVertex3f(0, tip, 0), glVertex3f(h, l, 0), glVertex3f(-h, l, 0);
    glColor3f(0, 0, 1);
    glVertex3f(0, 0, tip), glVertex3f(0, h, l), glVertex3f(0, -h, l);
    glVertex3f(0, 0, tip), glVertex3f(h, 0, l), glVertex3f(-h, 0, l);
    glEnd();
    // The width must be set outside glBegin and glEnd; it stays in force after the call.
    glLineWidth(line_width);
    glBegin(GL_LINES);
    glColor3f(1, 0, 0), glVertex3f(0, 0, 0), glVertex3f(l, 0, 0);
    glColor3f(0, 1, 0), glVertex3f(0, 0, 0), glVertex3f(0, l, 0);
    glColor3f(0, 0, 1), glVertex3f(0, 0, 0), glVertex3f(0, 0, l);
    glEnd();
}

// u and v span the ring's plane and should be perpendicular and of length 1, otherwise the ring
// becomes an ellipse.
void draw_ring(const float3& u, const float3& v, float radius, const float3& centre, float grey) {
    glColor3f(grey, grey, grey);
    glLineWidth(2);
    glBegin(GL_LINE_STRIP);
    // The angle step is a fiftieth of a turn. The 51st point falls on the first again, which
    // closes the line strip.
    for (int i = 0; i <= 50; ++i) {
        const double theta = i * 0.12566370614359174;
        const float c = static_cast<float>(std::cos(theta)), s = static_cast<float>(std::sin(theta));
        glVertex3f(centre.x + radius * (c * u.x + s * v.x), centre.y + radius * (c * u.y + s * v.y),
                   centre.z + radius * (c * u.z + s * v.z));
    }
    glEnd();
}

void draw_text_at(int x, int y, const char* text) {
    // Static because of its size, so calls share it and must not overlap. A quad takes 4 vertices
    // of 16 bytes, so 937 quads fit; text beyond that is cut off.
    static char buffer[60000];
    const int quads = stb_easy_font_print(static_cast<float>(x), static_cast<float>(y - 7), const_cast<char*>(text),
                                          nullptr, buffer, sizeof buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Each vertex is three floats and a 4-byte colour. Two floats are read, and as no colour array
    // is enabled, the text takes the current GL colour.
    glVertexPointer(2, GL_FLOAT, 16, buffer);
    glDrawArrays(GL_QUADS, 0, 4 * quads);
    glDisableClientState(GL_VERTEX_ARRAY);
}

int text_width(const char* text) { return stb_easy_font_width(const_cast<char*>(text)); }

// The caller binds the texture and enables texturing. tex is in texture fractions, so {0, 0, 1, 1}
// shows the whole picture; the corners go left side first, then right, as a quad strip requires.
void draw_textured_quad(const rect& tex, const rect& screen) {
    glBegin(GL_QUAD_STRIP);
    glTexCoord2f(tex.x, tex.y + tex.h);
    glVertex2f(screen.x, screen.y + screen.h);
    glTexCoord2f(tex.x, tex.y);
    glVertex2f(screen.x, screen.y);
    glTexCoord2f(tex.x + tex.w, tex.y + tex.h);
    glVertex2f(screen.x + screen.w, screen.y + screen.h);
    glTexCoord2f(tex.x + tex.w, tex.y);
    glVertex2f(screen.x + screen.w, screen.y);
    glEnd();
}

void draw_rect_outline(const rect& r, int line_width, bool cross) {
    // Saves the enable flags, so the stipple switched on for the cross ends with this call. The
    // line width is not part of that group and stays changed.
    glPushAttrib(GL_ENABLE_BIT);
    glLineWidth(static_cast<float>(line_width));
    glBegin(GL_LINE_STRIP);
    for (int pass = 0; pass < 2; ++pass) {
        glVertex2f(r.x, r.y);
        glVertex2f(r.x, r.y + r.h);
        glVertex2f(r.x + r.w, r.y + r.h);
        glVertex2f(r.x + r.w, r.y);
    }
    glVertex2f(r.x, r.y);
    glEnd();
    if (cross) {
        // Two of the pattern's 16 bits are set, so one pixel in eight is drawn and the cross
        // appears as fine dots.
        glLineStipple(1, 0x0808);
        glEnable(GL_LINE_STIPPLE);
        glBegin(GL_LINES);
        glVertex2f(r.x, r.y + r.h / 2);
        glVertex2f(r.x + r.w, r.y + r.h / 2);
        glVertex2f(r.x + r.w / 2, r.y);
        glVertex2f(r.x + r.w / 2, r.y + r.h);
        glEnd();
    }
    glPopAttrib();
}

bool combo_from_strings(const std::string& label, const std::vector<std::string>& texts, int& index) {
    std::vector<const char*> items;
    items.reserve(texts.size());
    // These pointers borrow from texts, so they hold only while it is unchanged, which is enough
    // for the single call below. index is passed on for the call to read or update.
    for (const std::string& t : texts) items.push_back(t.c_str());
    return draw_combo_with_placeholder(label.c_str(), index, items.data(), static_cast<int>(items.size()));
}

}  // namespace kv2
