// The uploader: video frames into GL textures. Texture 0 holds the data as it
// came, texture 1 the picture as RGB; the frame keeps a copy of its CPU data.
#include "block.h"
#include "gl_state.h"
#include "gpu_frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kv2gl {

namespace {

// internal is how GL stores the texels; format and type describe the CPU bytes handed to
// glTexImage2D.
struct texture_format {
    GLint internal;
    GLenum format;
    GLenum type;
};

// The layout of texture 0 for a format, or false when the format is not uploaded.
bool raw_layout(kv2_format f, texture_format* out) {
    switch (f) {
    case KV2_FORMAT_RGB8: *out = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE}; return true;
    // Only the source order differs from RGB8: GL swaps the channels during the upload, so the
    // stored texture reads as red, green, blue for both.
    case KV2_FORMAT_BGR8: *out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE}; return true;
    case KV2_FORMAT_RGBA8: *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
    case KV2_FORMAT_BGRA8: *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; return true;
    case KV2_FORMAT_Y8: *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE}; return true;
    case KV2_FORMAT_Z16:
    // A normalised 16-bit channel: a shader reads 65535 as 1.0, so raw units need scaling back.
    case KV2_FORMAT_Y16: *out = {GL_R16, GL_RED, GL_UNSIGNED_SHORT}; return true;
    case KV2_FORMAT_YUYV:
    // Two bytes make one texel, luma in one and U or V in the other, alternating from texel to
    // texel. Texture 0 therefore stays undecoded; the colour picture comes from to_rgb.
    case KV2_FORMAT_UYVY: *out = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE}; return true;
    default: return false;
    }
}

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The picture of one frame as tightly packed RGB.
std::vector<uint8_t> to_rgb(kv2_format f, const uint8_t* data, int width, int height, int stride) {
    // Starts as zeros, so a format without a case below gives a black picture.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    // The range starts inverted, so the first non-zero value sets both ends. With no such value hi
    // stays below lo, and the hi > lo test below keeps that range from being used.
    uint16_t lo = 0xFFFF, hi = 0;
    if (f == KV2_FORMAT_Z16 || f == KV2_FORMAT_Y16) {
        for (int y = 0; y < height; ++y) {
            // Rows are found by stride, not width, so padding at the end of a row is never read as
            // pixels.
            const auto* row = reinterpret_cast<const uint16_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < width; ++x)
                if (row[x]) lo = std::min(lo, row[x]), hi = std::max(hi, row[x]);
        }
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = data + static_cast<size_t>(y) * stride;
        uint8_t* out = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, out += 3) {
            switch (f) {
            case KV2_FORMAT_RGB8: std::memcpy(out, row + 3 * x, 3); break;
            case KV2_FORMAT_BGR8: out[0] = row[3 * x + 2], out[1] = row[3 * x + 1], out[2] = row[3 * x]; break;
            case KV2_FORMAT_RGBA8: std::memcpy(out, row + 4 * x, 3); break;
            case KV2_FORMAT_BGRA8: out[0] = row[4 * x + 2], out[1] = row[4 * x + 1], out[2] = row[4 * x]; break;
            case KV2_FORMAT_Y8: out[0] = out[1] = out[2] = row[x]; break;
            case KV2_FORMAT_Z16:
            case KV2_FORMAT_Y16: {
                // With lo 1000 and hi 3000, 1000 gives 255, 2000 gives 255 - 117 = 138 and 3000
                // gives 20, so the farthest known value still differs from the black of a zero.
                // When all known values are equal, hi > lo fails, which avoids a division by zero,
                // and they become 255.
                const uint16_t v = reinterpret_cast<const uint16_t*>(row)[x];
                // Near is bright; no depth is black.
                const int g = (v && hi > lo) ? 255 - (v - lo) * 235 / (hi - lo) : (v ? 255 : 0);
                out[0] = out[1] = out[2] = clamp_byte(g);
                break;
            }
            case KV2_FORMAT_YUYV:
            case KV2_FORMAT_UYVY: {
                // Two neighbouring pixels share four bytes and one U and V. For x = 5 the group
                // starts at byte 8 and x & 1 is 1, so luma is byte 10 in YUYV and byte 11 in UYVY.
                const uint8_t* pair = row + 4 * (x / 2);
                const bool yuyv = f == KV2_FORMAT_YUYV;
                const int luma = yuyv ? pair[(x & 1) * 2] : pair[1 + (x & 1) * 2];
                const int u = (yuyv ? pair[1] : pair[0]) - 128;
                const int v = (yuyv ? pair[3] : pair[2]) - 128;
                const int c = luma - 16;
                // Fixed point with 8 fractional bits; the 128 rounds to nearest. Without colour,
                // luma 16 gives 0 and luma 235 gives (298 * 219 + 128) >> 8 = 255. Strong colour
                // leaves the byte range, for example 434 for red at luma 235 and v = 112, hence
                // the clamp.
                out[0] = clamp_byte((298 * c + 409 * v + 128) >> 8);
                out[1] = clamp_byte((298 * c - 100 * u - 208 * v + 128) >> 8);
                out[2] = clamp_byte((298 * c + 516 * u + 128) >> 8);
                break;
            }
            default: break;
            }
        }
    }
    return rgb;
}

GLuint make_texture(GLint internal, int width, int height, GLenum format, GLenum type, const void* data,
                    int row_length) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // With GL's default alignment of 4, a tight RGB row of 5 pixels would be read as 16 bytes
    // instead of 15 and the picture would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, type, data);
    // Row length is state of the context, not of the texture; left set, it would skew later
    // uploads that expect tight rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The default minifying filter wants mipmaps. Only level 0 exists here, so without this the
    // texture would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

class uploader final : public block_processor {
public:
    void process(frame_ref frame, kv2_source* source) override {
        if (!processing_enabled()) return publish(source, std::move(frame));
        if (is_kind(frame.get(), KV2_EXTENSION_COMPOSITE_FRAME)) {
            const int n = call([&](kv2_error** e) { return kv2_embedded_frames_count(frame.get(), e); });
            // These raw pointers are owned references, kept in the form the C call below takes. If
            // a later part throws, the catch block releases the ones gathered so far.
            std::vector<kv2_frame*> parts;
            try {
                for (int i = 0; i < n; ++i) {
                    frame_ref part(call([&](kv2_error** e) { return kv2_extract_frame(frame.get(), i, e); }));
                    parts.push_back(upload(std::move(part), source).release());
                }
            } catch (...) {
                for (kv2_frame* p : parts) kv2_release_frame(p);
                throw;
            }
            frame_ref set(call([&](kv2_error** e) {
                return kv2_allocate_composite_frame(source, parts.data(), static_cast<int>(parts.size()), e);
            }));
            return publish(source, std::move(set));
        }
        publish(source, upload(std::move(frame), source));
    }

private:
    // The GPU copy of one video frame, or the frame itself when it is not uploaded.
    frame_ref upload(frame_ref frame, kv2_source* source) {
        // A frame that already carries GPU data goes back unchanged, so two uploaders in a row do
        // not upload twice.
        if (!is_kind(frame.get(), KV2_EXTENSION_VIDEO_FRAME) || find_gpu_data(frame.get())) return frame;
        const kv2_stream_profile* profile =
            call([&](kv2_error** e) { return kv2_get_frame_stream_profile(frame.get(), e); });
        const profile_data p = read_profile(profile);
        texture_format layout{};
        if (!raw_layout(p.format, &layout)) return frame;

        const int width = call([&](kv2_error** e) { return kv2_get_frame_width(frame.get(), e); });
        const int height = call([&](kv2_error** e) { return kv2_get_frame_height(frame.get(), e); });
        const int stride = call([&](kv2_error** e) { return kv2_get_frame_stride_in_bytes(frame.get(), e); });
        const int bpp = call([&](kv2_error** e) { return kv2_get_frame_bits_per_pixel(frame.get(), e); });
        const auto* data = static_cast<const uint8_t*>(
            call([&](kv2_error** e) { return kv2_get_frame_data(frame.get(), e); }));
        if (!data || width <= 0 || height <= 0) return frame;

        // The copy keeps the depth kind, so later blocks that ask for a depth frame still accept
        // it.
        const kv2_extension kind =
            is_kind(frame.get(), KV2_EXTENSION_DEPTH_FRAME) ? KV2_EXTENSION_DEPTH_FRAME : KV2_EXTENSION_VIDEO_FRAME;
        frame_ref copy(call([&](kv2_error** e) {
            return kv2_allocate_synthetic_video_frame(source, profile, frame.get(), bpp, width, height, stride,
                                                      kind, e);
        }));
        auto* target = static_cast<uint8_t*>(
            const_cast<void*>(call([&](kv2_error** e) { return kv2_get_frame_data(copy.get(), e); })));
        // The copy was allocated with the same stride, so whole rows go over in one piece, padding
        // included.
        if (target) std::memcpy(target, data, static_cast<size_t>(height) * stride);

        // The conversion runs before the processing scope is entered, which leaves only GL work
        // inside it.
        const std::vector<uint8_t> rgb = to_rgb(p.format, data, width, height, stride);
        auto gpu = std::make_unique<gpu_frame_data>();
        {
            processing_scope scope;
            // GL counts row length in texels: a Y8 row with a stride of 704 gives 704, an RGB8 row
            // of 1920 bytes gives 640. A result of 0 makes GL use the width.
            const int bytes_per_texel = (p.format == KV2_FORMAT_Z16 || p.format == KV2_FORMAT_Y16 ||
                                         p.format == KV2_FORMAT_YUYV || p.format == KV2_FORMAT_UYVY)
                                            ? 2
                                            : bpp / 8;
            gpu->textures[0] = make_texture(layout.internal, width, height, layout.format, layout.type, data,
                                            bytes_per_texel ? stride / bytes_per_texel : 0);
            gpu->textures[1] = make_texture(GL_RGB8, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data(), 0);
            // Read in the scope that made the textures, so the stored generation belongs to these
            // names.
            gpu->generation = scope.generation();
        }
        attach_gpu_data(copy.get(), gpu.release());
        return copy;
    }
};

}  // namespace

std::unique_ptr<block_processor> make_uploader() { return std::make_unique<uploader>(); }

}  // namespace kv2gl
