/*
 * Turns frames into OpenGL textures for display. `upload` picks the route by format: frames
 * already on the GPU are only queued, depth and disparity are colorized, some formats go through a
 * decoder, and the rest goes straight to `upload_picture`. `last_queue[0]` receives the source
 * frames and `last_queue[1]` the ones to show; `last` keeps the newest taken from each. The GL
 * work needs a current context, and a texture name counts only for the context generation it was
 * made in.
 */
#include "viewer/texture_buffer.h"

#include "viewer/opengl3.h"

#include <korvane2/kv2_gl.h>

#include <algorithm>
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

unsigned char clamp_byte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

// YUYV (Y0 U Y1 V) or UYVY (U Y0 V Y1) to packed RGB, BT.601 video range.
std::vector<unsigned char> decode_422(const unsigned char* data, int width, int height, int stride, bool uyvy) {
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + static_cast<size_t>(y) * stride;
        unsigned char* out = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            // Two pixels share four bytes. For x = 5 the group starts at byte 8, and in YUYV its
            // luma is byte 2 of the group, the second Y.
            const unsigned char* pair = row + (x / 2) * 4;
            const int luma = uyvy ? pair[1 + (x % 2) * 2] : pair[(x % 2) * 2];
            const int u = (uyvy ? pair[0] : pair[1]) - 128;
            const int v = (uyvy ? pair[2] : pair[3]) - 128;
            // Fixed point with 8 fraction bits; the 128 added below rounds. With neutral chroma,
            // luma 16 gives 0 and luma 235 gives (65262 + 128) >> 8 = 255. Strong chroma can leave
            // the byte range, hence the clamp.
            const int c = 298 * (luma - 16);
            out[3 * x + 0] = clamp_byte((c + 409 * v + 128) >> 8);
            out[3 * x + 1] = clamp_byte((c - 100 * u - 208 * v + 128) >> 8);
            out[3 * x + 2] = clamp_byte((c + 516 * u + 128) >> 8);
        }
    }
    return rgb;
}

}  // namespace

texture_buffer::texture_buffer() = default;

GLuint texture_buffer::texture_name() {
    // A name from an earlier context means nothing in the new one, where it might even belong to
    // another texture, so it is forgotten and not deleted.
    if (texture && generation_ != gl_context_generation()) texture = 0;
    return texture;
}

void texture_buffer::ensure_texture() {
    if (texture_name()) return;
    GLuint name = 0;
    glGenTextures(1, &name);
    texture = name;
    // Stored together with the name; `texture_name` compares it to tell whether the name still
    // holds.
    generation_ = gl_context_generation();
}

unsigned texture_buffer::current_texture_id() {
    frame waiting;
    // Takes over a newly queued frame if there is one; otherwise the last one stays on show.
    if (last_queue[1].poll_for_frame(&waiting)) last[1] = waiting;
    if (last[1] && is_gpu_frame(last[1])) {
        // The frame brings its own texture, so this object's texture is not involved.
        // `gpu_texture_index` was chosen in `upload`.
        kv2_error* e = nullptr;
        const unsigned name =
            kv2_gl_frame_get_texture_id(last[1].get(), static_cast<unsigned>(gpu_texture_index), &e);
        error::handle(e);
        return name;
    }
    // After the window was re-created the picture is put into a texture of
    // the new context again.
    if (!texture_name() && last[1]) {
        if (video_frame picture = last[1]) upload_picture(picture);
    }
    return texture_name();
}

// Index 0 gives the source frame, 1 the one for display. Without a new frame the previous one is
// returned, which is empty before the first upload.
frame texture_buffer::last_frame(int index) {
    if (index < 0 || index > 1) throw std::out_of_range("texture_buffer::last_frame: index must be 0 or 1");
    frame waiting;
    if (last_queue[index].poll_for_frame(&waiting)) last[index] = waiting;
    return last[index];
}

void texture_buffer::upload_picture(const video_frame& picture) {
    const int w = picture.get_width(), h = picture.get_height();
    const int stride = picture.get_stride_in_bytes();
    const kv2_format format = picture.get_profile().format();
    const auto* data = static_cast<const unsigned char*>(picture.get_data());
    if (!data || w <= 0 || h <= 0) return;

    GLenum gl_format = GL_RGB, type = GL_UNSIGNED_BYTE;
    GLint internal = GL_RGB;
    int bytes_per_pixel = 3;
    std::vector<unsigned char> decoded;
    // Sets how GL reads the bytes and how it stores them. RGB8 needs no change, as the defaults
    // above describe it.
    switch (format) {
    case KV2_FORMAT_RGB8: break;
    case KV2_FORMAT_BGR8: gl_format = GL_BGR; break;
    case KV2_FORMAT_RGBA8: gl_format = GL_RGBA, internal = GL_RGBA, bytes_per_pixel = 4; break;
    case KV2_FORMAT_BGRA8: gl_format = GL_BGRA, internal = GL_RGBA, bytes_per_pixel = 4; break;
    case KV2_FORMAT_Y8: gl_format = GL_LUMINANCE, internal = GL_LUMINANCE, bytes_per_pixel = 1; break;
    case KV2_FORMAT_Y16:
        gl_format = GL_LUMINANCE, internal = GL_LUMINANCE, type = GL_UNSIGNED_SHORT, bytes_per_pixel = 2;
        break;
    case KV2_FORMAT_YUYV:
    case KV2_FORMAT_UYVY:
        decoded = decode_422(data, w, h, stride, format == KV2_FORMAT_UYVY);
        break;
    default: return;  // nothing GL can show as it is
    }

    // The decoded buffer replaces the frame's data and is packed RGB without row padding, so the
    // frame's stride no longer applies.
    if (!decoded.empty()) {
        data = decoded.data();
        gl_format = GL_RGB;
        bytes_per_pixel = 3;
    }
    // GL wants the row length in pixels. An RGBA8 picture 600 wide with a stride of 2560 bytes
    // gives 640, and GL skips the 40 padding pixels of each row.
    const int row_length = decoded.empty() ? stride / bytes_per_pixel : w;

    // Read before `ensure_texture`, after which a name exists in any case. A new texture has no
    // storage yet, so it must take the `glTexImage2D` path.
    const bool fresh = !texture_name();
    ensure_texture();
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL assumes rows aligned to 4 bytes by default; rows of 3-byte or 1-byte pixels need not be.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    // A picture of the storage's size and kind replaces the texels in place.
    if (fresh || w != width_ || h != height_ || internal != internal_format_) {
        glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, gl_format, type, data);
        internal_format_ = internal;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, gl_format, type, data);
    }
    // This setting belongs to the context, not the texture; left in place it would skew later
    // uploads by other code.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The default minifying filter expects mipmaps. None are made here, and without them the
    // texture would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    width_ = w;
    height_ = h;
    KV2_CHECK_GL_ERROR();
}

void texture_buffer::upload_decoded(const video_frame& original, const std::shared_ptr<processing_block>& decoder,
                                    kv2_format format) {
    // M420 and Y411 reach this point even without a decoder, and end in this exception.
    if (!decoder)
        throw std::runtime_error(std::string("no decoder for format ") + kv2_format_to_string(format));
    frame_queue out(1);
    // The decoder publishes into the queue it was started with; run it into
    // a queue of our own for this one frame.
    decoder->start(out);
    decoder->invoke(original);
    frame decoded;
    // Polls without waiting, so the decoder has to deliver its frame before `invoke` returns.
    if (!out.poll_for_frame(&decoded)) throw std::runtime_error("the decoder produced no frame");
    upload_picture(decoded);
    last_queue[1].enqueue(decoded);
}

void texture_buffer::upload(frame f, kv2_format preferred) {
    if (!f) return;
    // Queued before anything below can throw, so `last_frame(0)` offers the source even when its
    // conversion fails.
    last_queue[0].enqueue(f);
    const stream_profile profile = f.get_profile();
    // `KV2_FORMAT_ANY` leaves the choice to the frame's own profile.
    const kv2_format format = preferred != KV2_FORMAT_ANY ? preferred : profile.format();
    if (format == KV2_FORMAT_Z16H)
        throw std::runtime_error("unexpected format: Z16H is deprecated! Check decoder processing block");

    if (is_gpu_frame(f)) {
        // The library already holds the pictures in textures.
        gpu_texture_index = format == KV2_FORMAT_XYZ32F ? 0 : 1;
        // Comes after the choice by format and overrides it: labeled points use index 1 even when
        // the format is XYZ32F.
        if (f.is<labeled_points>()) gpu_texture_index = 1;
        last_queue[1].enqueue(f);
        return;
    }

    switch (format) {
    case KV2_FORMAT_Z16:
    case KV2_FORMAT_DISPARITY16:
    case KV2_FORMAT_DISPARITY32: {
        // Fallback for a texture that was given no colorizer; it is kept for later frames.
        if (!colorizer) colorizer = std::make_shared<kv2::colorizer>();
        video_frame coloured = colorizer->colorize(f);
        // An empty result leaves both the texture and the display queue as they were.
        if (coloured) {
            upload_picture(coloured);
            last_queue[1].enqueue(coloured);
        }
        return;
    }
    case KV2_FORMAT_YUYV:
        // Without a decoder YUYV falls through to `upload_picture`, which converts it on the CPU
        // with `decode_422`.
        if (yuy_decoder) return upload_decoded(f, yuy_decoder, format);
        break;
    case KV2_FORMAT_M420: return upload_decoded(f, m420_decoder, format);
    case KV2_FORMAT_Y411: return upload_decoded(f, y411_decoder, format);
    default: break;
    }
    // A frame that is not video leaves the texture untouched but is still queued, so
    // `last_frame(1)` can return it.
    if (video_frame picture = f) upload_picture(picture);
    last_queue[1].enqueue(f);
}

}  // namespace kv2
