// Rotation: turns an image by 90, 180 or 270 degrees clockwise (as shown,
// rows downwards) and its intrinsics with it.
#include <cstring>

#include "filter_support.h"

namespace kv2sim {

namespace {

// The extension that callers test for a rotation filter.
constexpr kv2_extension kRotationFilterExtension = static_cast<kv2_extension>(56);

class rotation_filter : public processing_block_impl {
public:
    rotation_filter() : processing_block_impl("Rotation Filter") {
        options_.add({KV2_OPTION_FILTER_OPTION, 0, 270, 90, 90, "Rotation of the image, clockwise",
                      false, {{0, "None"}, {90, "90 degrees"}, {180, "180 degrees"}, {270, "270 degrees"}}});
    }

    bool is_extendable_to(kv2_extension e) const override {
        return e == kRotationFilterExtension || processing_block_impl::is_extendable_to(e);
    }

protected:
    void process(frame_ref frame, kv2_source&) override {
        const int quarter = static_cast<int>(options_.get(KV2_OPTION_FILTER_OPTION) / 90 + 0.5f) % 4;
        if (quarter == 0) {
            emit(std::move(frame));
            return;
        }
        emit(map_parts(frame, [&](kv2_frame& f) -> frame_ref {
            if (!(f.kinds & kind::video) || !f.profile || f.data.empty() || f.bpp % 8 != 0) return {};
            // Packed formats of two pixels per group cannot turn pixel by pixel.
            if (f.profile->format == KV2_FORMAT_YUYV || f.profile->format == KV2_FORMAT_UYVY) return {};
            return rotate(f, quarter);
        }));
    }

private:
    frame_ref rotate(const kv2_frame& f, int quarter) {
        const int w = f.width, h = f.height;
        const bool swap = quarter % 2 == 1;
        const int ow = swap ? h : w, oh = swap ? w : h;
        auto out = make_shaped_frame(f, profiles_.get(f.profile, f.profile->format, turned(f.profile->intrinsics, quarter), quarter),
                                     ow, oh, f.bpp, f.kinds);
        const int bytes = f.bpp / 8;
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = row_of<uint8_t>(f, y);
            for (int x = 0; x < w; ++x) {
                int nx, ny;
                target(x, y, w, h, quarter, nx, ny);
                std::memcpy(row_of<uint8_t>(*out, ny) + static_cast<size_t>(nx) * bytes, in + static_cast<size_t>(x) * bytes,
                            bytes);
            }
        }
        return out;
    }

    // Where pixel (x, y) of a w x h image lands.
    static void target(int x, int y, int w, int h, int quarter, int& nx, int& ny) {
        switch (quarter) {
        case 1: nx = h - 1 - y; ny = x; break;
        case 2: nx = w - 1 - x; ny = h - 1 - y; break;
        default: nx = y; ny = w - 1 - x; break;
        }
    }

    // Intrinsics of the turned image: pixel centres follow target(), and the
    // focal lengths swap with the axes. Distortion is kept as it is.
    static kv2_intrinsics turned(const kv2_intrinsics& k, int quarter) {
        kv2_intrinsics o = k;
        const float w = static_cast<float>(k.width), h = static_cast<float>(k.height);
        switch (quarter) {
        case 1:
            o.width = k.height, o.height = k.width;
            o.ppx = h - 1 - k.ppy, o.ppy = k.ppx;
            o.fx = k.fy, o.fy = k.fx;
            break;
        case 2:
            o.ppx = w - 1 - k.ppx, o.ppy = h - 1 - k.ppy;
            break;
        default:
            o.width = k.height, o.height = k.width;
            o.ppx = k.ppy, o.ppy = w - 1 - k.ppx;
            o.fx = k.fy, o.fy = k.fx;
            break;
        }
        return o;
    }

    shaped_profiles profiles_;
};

}  // namespace

std::shared_ptr<processing_block_impl> make_rotation_filter() { return std::make_shared<rotation_filter>(); }

}  // namespace kv2sim
