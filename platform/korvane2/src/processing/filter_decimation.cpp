// Decimation: shrinks an image by n in both directions; depth takes the
// median of the valid pixels of each n x n block, other images the mean.
#include <algorithm>

#include "filter_support.h"

namespace kv2sim {

namespace {

// Bytes per pixel of the formats averaged channel by channel.
int mean_channels(kv2_format f) {
    // Zero marks a format that cannot be averaged byte by byte. decimate then leaves the frame
    // alone unless it is depth or Y16, which have their own paths.
    switch (f) {
    case KV2_FORMAT_Y8: case KV2_FORMAT_RAW8: return 1;
    case KV2_FORMAT_RGB8: case KV2_FORMAT_BGR8: return 3;
    case KV2_FORMAT_RGBA8: case KV2_FORMAT_BGRA8: return 4;
    default: return 0;
    }
}

// Picks a reduction by pixel type: a median for depth, so that no depth is blended across an edge
// with its background, and a mean for image channels. Format and bit depth stay the same; size and
// intrinsics change.
class decimation_filter : public processing_block_impl {
public:
    decimation_filter() : processing_block_impl("Decimation Filter") {
        options_.add({KV2_OPTION_FILTER_MAGNITUDE, 2, 8, 1, 2, "Decimation magnitude: the image shrinks by this factor in both directions"});
    }

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_DECIMATION_FILTER || processing_block_impl::is_extendable_to(e);
    }

protected:
    void process(frame_ref frame, kv2_source&) override {
        // Read once per call, so all parts of a frameset shrink by the same factor.
        const int n = static_cast<int>(options_.get(KV2_OPTION_FILTER_MAGNITUDE));
        emit(map_parts(frame, [&](kv2_frame& f) { return decimate(f, n); }));
    }

private:
    frame_ref decimate(kv2_frame& f, int n) {
        // An empty result tells map_parts to keep the part as it is.
        if (!(f.kinds & kind::video) || !f.profile || f.data.empty()) return {};
        const kv2_format format = f.profile->format;
        const bool depth = is_depth_image(f);
        const bool y16 = format == KV2_FORMAT_Y16 && f.bpp == 16;
        const int channels = mean_channels(format);
        if (!depth && !y16 && channels == 0) return {};
        // Leftover columns and rows are dropped: 848 / 3 gives 282 blocks and ignores the last two
        // columns. The lower bound of 1 keeps an image smaller than n from vanishing.
        const int ow = std::max(1, f.width / n), oh = std::max(1, f.height / n);
        auto out = frames_.shaped(f, profiles_.get(f.profile, format, scaled(f, n, ow, oh)), ow, oh, f.bpp, f.kinds);
        if (is_z16_depth(f)) {
            decimate_z16_median(f, n, *out);
        } else if (depth) {
            // Depth in other layouts goes through floats: read, reduced, then written back in the
            // frame's own format.
            std::vector<float> v;
            int w2, h2;
            decimate_depth_median(read_depth(f), f.width, f.height, n, v, w2, h2);
            write_depth(*out, v);
        } else if (y16) {
            mean_blocks<uint16_t>(f, *out, n, 1);
        } else {
            mean_blocks<uint8_t>(f, *out, n, channels);
        }
        return out;
    }

    // Intrinsics of the decimated image: block (i, j) is centred on input
    // pixel (n i + (n - 1) / 2, n j + (n - 1) / 2).
    static kv2_intrinsics scaled(const kv2_frame& f, int n, int ow, int oh) {
        kv2_intrinsics k = f.profile->intrinsics;
        k.width = ow;
        k.height = oh;
        // The half pixel shifts between pixel centres and pixel edges, since scaling is only
        // linear from the edge. With n = 2, a ppx of 320 becomes 320.5 / 2 - 0.5 = 159.75, not
        // 160.
        k.ppx = (k.ppx + 0.5f) / n - 0.5f;
        k.ppy = (k.ppy + 0.5f) / n - 0.5f;
        k.fx /= n;
        k.fy /= n;
        return k;
    }

    // T is the type of one sample and channels the number of interleaved samples per pixel, each
    // averaged on its own.
    template <class T>
    static void mean_blocks(const kv2_frame& in, kv2_frame& out, int n, int channels) {
        for (int by = 0; by < out.height; ++by) {
            T* o = row_of<T>(out, by);
            for (int bx = 0; bx < out.width; ++bx)
                for (int c = 0; c < channels; ++c) {
                    uint64_t sum = 0;
                    int count = 0;
                    // The limit matters when the image is smaller than n: its single block then
                    // covers just the pixels that exist, and count holds their real number.
                    for (int y = by * n; y < std::min(in.height, by * n + n); ++y) {
                        const T* r = row_of<T>(in, y);
                        for (int x = bx * n; x < std::min(in.width, bx * n + n); ++x, ++count)
                            sum += r[x * channels + c];
                    }
                    // Half the count is added to round to nearest: a sum of 10 over 4 pixels gives
                    // 12 / 4 = 3.
                    o[bx * channels + c] = static_cast<T>((sum + count / 2) / count);
                }
        }
    }

    shaped_profiles profiles_;
    output_frames frames_;
};

}  // namespace

std::shared_ptr<processing_block_impl> make_decimation_filter() { return std::make_shared<decimation_filter>(); }

}  // namespace kv2sim
