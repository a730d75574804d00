// The colourizer: depth in, RGB out, through a colour map over either the
// depth histogram (equalised) or a linear distance range.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "block_frames.h"
#include "processing_block.h"

namespace kv2sim {

namespace {

struct rgb {
    float r, g, b;
};

// Colour maps as control points spread evenly over 0..1.
const std::vector<std::vector<rgb>>& maps() {
    // The outer index is the value of the colour scheme option, so the order here must match the
    // list in the constructor. Each map needs at least two points, because build_lut always blends
    // a pair.
    static const std::vector<std::vector<rgb>> m = {
        {{0, 0, 0.5f}, {0, 0, 1}, {0, 1, 1}, {1, 1, 0}, {1, 0, 0}, {0.5f, 0, 0}},            // jet
        {{30 / 255.f, 77 / 255.f, 203 / 255.f}, {25 / 255.f, 60 / 255.f, 192 / 255.f},
         {45 / 255.f, 117 / 255.f, 220 / 255.f}, {204 / 255.f, 108 / 255.f, 191 / 255.f},
         {196 / 255.f, 57 / 255.f, 178 / 255.f}, {198 / 255.f, 33 / 255.f, 24 / 255.f}},       // classic
        {{1, 1, 1}, {0, 0, 0}},                                                              // white to black
        {{0, 0, 0}, {1, 1, 1}},                                                              // black to white
        {{0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},                                        // bio
        {{0, 0, 0}, {0, 0, 0.5f}, {0, 0.5f, 1}, {0.7f, 0.9f, 1}, {1, 1, 1}},                 // cold
        {{0, 0, 0}, {0.5f, 0, 0}, {1, 0.4f, 0}, {1, 0.8f, 0.3f}, {1, 1, 1}},                 // warm
        {{0, 0, 0.5f}, {0, 0, 1}, {0, 1, 1}, {1, 1, 0}, {1, 0, 0}, {0.5f, 0, 0}},            // quantized
        {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}},       // pattern
        {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}},       // hue
    };
    return m;
}

// Samples one map at 1024 even positions by linear interpolation, so that colouring a pixel is a
// table lookup. The scheme must be a valid index into maps().
std::array<std::array<uint8_t, 3>, 1024> build_lut(int scheme) {
    const auto& pts = maps()[scheme];
    std::array<std::array<uint8_t, 3>, 1024> lut{};
    for (int i = 0; i < 1024; ++i) {
        float t = i / 1023.0f;
        // Entry 100 has t of about 0.098, falls in band 1 and takes the colour at 1/15. The last
        // entry would reach 16/15, hence the limit of 1.
        if (scheme == 7) t = std::min(1.0f, std::floor(t * 16) / 15.0f);  // 16 bands
        float pos = t * (pts.size() - 1);
        size_t k = static_cast<size_t>(pos);
        // At t = 1 the position is the last point itself and k + 1 would run past the end.
        // Stepping back one segment makes a = 1, which yields exactly the last colour.
        if (k >= pts.size() - 1) k = pts.size() - 2;
        float a = pos - k;
        const rgb& c0 = pts[k];
        const rgb& c1 = pts[k + 1];
        // Adding 0.5 before the cast rounds to nearest: a channel of 0.5 becomes 128.
        lut[i] = {static_cast<uint8_t>(255 * (c0.r + a * (c1.r - c0.r)) + 0.5f),
                  static_cast<uint8_t>(255 * (c0.g + a * (c1.g - c0.g)) + 0.5f),
                  static_cast<uint8_t>(255 * (c0.b + a * (c1.b - c0.b)) + 0.5f)};
    }
    return lut;
}

// Turns Z16 depth frames into RGB8 and hands on everything else. Each frame goes through two
// tables: raw depth to a position 0..1023, rebuilt per frame, and position to colour, kept between
// frames.
class colorizer : public processing_block_impl {
public:
    colorizer() : processing_block_impl("Depth Visualization") {
        options_.add({KV2_OPTION_COLOR_SCHEME, 0, 9, 1, 0, "Depth color scheme",
                      false, {{0, "Jet"}, {1, "Classic"}, {2, "WhiteToBlack"}, {3, "BlackToWhite"}, {4, "Bio"},
                              {5, "Cold"}, {6, "Warm"}, {7, "Quantized"}, {8, "Pattern"}, {9, "Hue"}}});
        options_.add({KV2_OPTION_HISTOGRAM_EQUALIZATION_ENABLED, 0, 1, 1, 1, "Perform histogram equalization"});
        // The two distances take effect only when histogram equalization is off; it is on by
        // default.
        options_.add({KV2_OPTION_MIN_DISTANCE, 0, 16, 0.1f, 0.3f, "Minimum distance in meters"});
        options_.add({KV2_OPTION_MAX_DISTANCE, 0, 16, 0.1f, 4.0f, "Maximum distance in meters"});
    }

protected:
    void process(frame_ref frame, kv2_source&) override {
        if (!frame) return;
        if (frame->kinds & kind::composite) {
            std::vector<frame_ref> out;
            // Children keep their order in the new frameset; those that are not Z16 depth go in as
            // they are.
            for (auto* c : frame->children) out.push_back(colorize_or_keep(c));
            emit(make_composite(std::move(out)));
            return;
        }
        emit(colorize_or_keep(frame.get()));
    }

private:
    frame_ref colorize_or_keep(kv2_frame* f) {
        const bool z16 = (f->kinds & kind::depth) && f->profile && f->profile->format == KV2_FORMAT_Z16 && f->bpp == 16;
        if (!z16) {
            // The returned frame_ref gives up one reference when it goes, so one is added here for
            // it and the caller's own stays intact.
            add_ref(f);
            return frame_ref(f);
        }
        auto out = make_video_frame(*f, profiles_.get(f->profile, KV2_FORMAT_RGB8), 24, kind::video);
        const int scheme = static_cast<int>(options_.get(KV2_OPTION_COLOR_SCHEME));
        // The table depends on the scheme alone, so it is rebuilt only when the option changes;
        // the initial -1 forces a build on the first depth frame.
        if (scheme != scheme_) {
            lut_ = build_lut(scheme);
            scheme_ = scheme;
        }
        const bool equalize = options_.get(KV2_OPTION_HISTOGRAM_EQUALIZATION_ENABLED) != 0;
        // Without a depth scale on the frame, one raw step counts as 1 mm.
        const float units = f->depth_units > 0 ? f->depth_units : 0.001f;
        // Position in the colour map (0..1023) of every raw depth value that occurs.
        std::vector<uint16_t> index(65536, 0);
        if (equalize) {
            std::vector<uint32_t> hist(65536, 0);
            for (int y = 0; y < f->height; ++y) {
                const uint16_t* row = reinterpret_cast<const uint16_t*>(f->data.data() + static_cast<size_t>(y) * f->stride);
                for (int x = 0; x < f->width; ++x) ++hist[row[x]];
            }
            // Zero means no depth. Counting it would let holes use up part of the colour range.
            hist[0] = 0;
            uint64_t total = 0;
            for (auto h : hist) total += h;
            uint64_t cum = 0;
            for (int v = 1; v < 65536; ++v) {
                cum += hist[v];
                // A depth gets the share of valid pixels at or below it: with 50 of 100 pixels up
                // to v, the index is 50 * 1023 / 100 = 511. The 64-bit sum keeps the product from
                // overflowing, and a frame without any depth skips the division.
                index[v] = total ? static_cast<uint16_t>(cum * 1023 / total) : 0;
            }
        } else {
            const float lo = options_.get(KV2_OPTION_MIN_DISTANCE), hi = options_.get(KV2_OPTION_MAX_DISTANCE);
            // When the maximum is not above the minimum, the tiny span avoids a division by zero
            // and turns the ramp into a step at the minimum.
            const float span = hi > lo ? hi - lo : 1e-6f;
            for (int v = 1; v < 65536; ++v) {
                // With the default range and 1 mm units, raw 2150 gives (2.15 - 0.3) / 3.7 = 0.5,
                // about index 511. Depths outside the range take the end colours.
                float t = (v * units - lo) / span;
                index[v] = static_cast<uint16_t>(1023 * (t < 0 ? 0 : t > 1 ? 1 : t));
            }
        }
        for (int y = 0; y < f->height; ++y) {
            const uint16_t* in = reinterpret_cast<const uint16_t*>(f->data.data() + static_cast<size_t>(y) * f->stride);
            uint8_t* o = out->data.data() + static_cast<size_t>(y) * out->stride;
            for (int x = 0; x < f->width; ++x, o += 3) {
                // Holes are black under every scheme; looking them up would give the map's first
                // colour, which is white for scheme 2.
                if (in[x] == 0) {
                    o[0] = o[1] = o[2] = 0;
                    continue;
                }
                std::memcpy(o, lut_[index[in[x]]].data(), 3);
            }
        }
        return out;
    }

    derived_profiles profiles_;
    int scheme_ = -1;
    std::array<std::array<uint8_t, 3>, 1024> lut_{};
};

}  // namespace

std::shared_ptr<processing_block_impl> make_colorizer() { return std::make_shared<colorizer>(); }

}  // namespace kv2sim
