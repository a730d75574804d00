// Format decoders: YUYV and UYVY (BT.601, studio range, chroma shared by a
// pixel pair) into RGB8, BGR8, RGBA8, BGRA8, Y8 or Y16. Other frames pass.
#include <algorithm>
#include <string>

#include "api_guard.h"
#include "filter_support.h"

namespace kv2sim {

namespace {

// Some YUV triples lie outside the RGB cube, so the converted values can fall below 0 or above
// 255; a bare cast would wrap them.
uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Decodes to one target format, chosen at construction, while the input layout is read from each
// frame's profile. One block can therefore serve both YUYV and UYVY streams.
class format_decoder : public processing_block_impl {
public:
    explicit format_decoder(kv2_format target)
        : processing_block_impl(std::string("YUV to ") + kv2_format_to_string(target)), target_(target) {}

protected:
    void process(frame_ref frame, kv2_source&) override {
        emit(map_parts(frame, [&](kv2_frame& f) -> frame_ref {
            if (!(f.kinds & kind::video) || !f.profile || f.data.empty() || f.bpp != 16) return {};
            const kv2_format in = f.profile->format;
            if (in != KV2_FORMAT_YUYV && in != KV2_FORMAT_UYVY) return {};
            return decode(f, in == KV2_FORMAT_YUYV);
        }));
    }

private:
    frame_ref decode(const kv2_frame& f, bool yuyv) {
        // Decoding keeps the pixel grid, so focal lengths and principal point carry over; only the
        // size is set from the frame itself.
        kv2_intrinsics k = f.profile->intrinsics;
        k.width = f.width;
        k.height = f.height;
        const int bpp = bits_per_pixel(target_);
        auto out = make_shaped_frame(f, profiles_.get(f.profile, target_, k), f.width, f.height, bpp, kind::video);
        const int bytes = bpp / 8;
        const bool bgr = target_ == KV2_FORMAT_BGR8 || target_ == KV2_FORMAT_BGRA8;
        for (int y = 0; y < f.height; ++y) {
            const uint8_t* in = row_of<uint8_t>(f, y);
            uint8_t* o = row_of<uint8_t>(*out, y);
            for (int x = 0; x < f.width; ++x, o += bytes) {
                // Four bytes hold two pixels: Y0 U Y1 V in YUYV, U Y0 V Y1 in UYVY. Pixel 5 uses
                // the group at byte 8 and, being odd, its second luma.
                const uint8_t* pair = in + 4 * (x / 2);
                const int luma = yuyv ? pair[(x & 1) * 2] : pair[1 + (x & 1) * 2];
                const int u = (yuyv ? pair[1] : pair[0]) - 128;
                const int v = (yuyv ? pair[3] : pair[2]) - 128;
                const int c = luma - 16;
                if (target_ == KV2_FORMAT_Y8) {
                    // Stretches luma 16..235 to 0..255, with 109 added to round: luma 126 gives
                    // (110 * 255 + 109) / 219 = 128. Values outside the studio range are clamped.
                    o[0] = clamp_byte((c * 255 + 109) / 219);
                    continue;
                }
                if (target_ == KV2_FORMAT_Y16) {
                    // Scaled straight from luma to 16 bits; the product stays near 15.7 million at
                    // most, well within an int.
                    const int full = std::clamp((c * 65535 + 109) / 219, 0, 65535);
                    reinterpret_cast<uint16_t*>(o)[0] = static_cast<uint16_t>(full);
                    continue;
                }
                // Fixed point with 8 fraction bits: 298 / 256 is the luma stretch 255 / 219, and
                // 128 rounds before the shift. White, luma 235 without chroma, gives (298 * 219 +
                // 128) >> 8 = 255.
                const uint8_t r = clamp_byte((298 * c + 409 * v + 128) >> 8);
                const uint8_t g = clamp_byte((298 * c - 100 * u - 208 * v + 128) >> 8);
                const uint8_t b = clamp_byte((298 * c + 516 * u + 128) >> 8);
                o[0] = bgr ? b : r;
                o[1] = g;
                o[2] = bgr ? r : b;
                // The source has no alpha, so four-byte targets are fully opaque.
                if (bytes == 4) o[3] = 255;
            }
        }
        return out;
    }

    kv2_format target_;
    shaped_profiles profiles_;
};

}  // namespace

// Accepts just the targets whose pixel layout decode can write; any other format throws here, when
// the block is made, and not on the first frame.
std::shared_ptr<processing_block_impl> make_format_decoder(kv2_format target) {
    switch (target) {
    case KV2_FORMAT_RGB8: case KV2_FORMAT_BGR8: case KV2_FORMAT_RGBA8: case KV2_FORMAT_BGRA8:
    case KV2_FORMAT_Y8: case KV2_FORMAT_Y16:
        return std::make_shared<format_decoder>(target);
    default:
        throw_invalid_value(std::string("a decoder cannot make ") + kv2_format_to_string(target));
    }
}

}  // namespace kv2sim
