// Spatial filter: edge-preserving smoothing by recursive passes along the
// rows (left to right, right to left) and the columns (down, up). Each pass
// blends a pixel with its filtered predecessor when both have depth and
// differ by less than delta; a larger step is an edge and restarts the
// recursion, so edges stay sharp while the noise of surfaces is smoothed.
#include <cmath>

#include "filter_support.h"

namespace kv2sim {

namespace {

// Steps of disparity that delta counts on disparity images (pixels).
constexpr float kDisparityStep = 1.0f / 32;

// Longest run of pixels without depth that the hole filling modes close.
int hole_radius(int mode) {
    switch (mode) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    case 4: return 16;
    case 5: return 1 << 30;
    default: return 0;
    }
}

class spatial_filter : public processing_block_impl {
public:
    spatial_filter() : processing_block_impl("Spatial Filter") {
        options_.add({KV2_OPTION_FILTER_MAGNITUDE, 1, 5, 1, 2, "Number of filter iterations"});
        options_.add({KV2_OPTION_FILTER_SMOOTH_ALPHA, 0.25f, 1, 0.01f, 0.5f,
                      "Alpha factor of an exponential moving average: 1 means no filter, 0.25 the strongest smoothing"});
        options_.add({KV2_OPTION_FILTER_SMOOTH_DELTA, 1, 50, 1, 20,
                      "Step size boundary: a larger difference between neighbours is an edge and is kept"});
        options_.add({KV2_OPTION_HOLES_FILL, 0, 5, 1, 0, "Hole filling along the rows before smoothing",
                      false, {{0, "Disabled"}, {1, "2 pixel"}, {2, "4 pixel"}, {3, "8 pixel"}, {4, "16 pixel"},
                              {5, "Unlimited"}}});
    }

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_SPATIAL_FILTER || processing_block_impl::is_extendable_to(e);
    }

protected:
    void process(frame_ref frame, kv2_source&) override {
        const int iterations = static_cast<int>(options_.get(KV2_OPTION_FILTER_MAGNITUDE));
        const float alpha = options_.get(KV2_OPTION_FILTER_SMOOTH_ALPHA);
        const float delta = options_.get(KV2_OPTION_FILTER_SMOOTH_DELTA);
        const int radius = hole_radius(static_cast<int>(options_.get(KV2_OPTION_HOLES_FILL)));
        emit(map_parts(frame, [&](kv2_frame& f) -> frame_ref {
            if (!is_depth_image(f)) return {};
            auto out = copy_frame(f);
            auto v = read_depth(f);
            const float d = is_disparity32(f) ? delta * kDisparityStep : delta;
            if (radius > 0) fill_rows(v, f.width, f.height, radius);
            for (int i = 0; i < iterations; ++i) smooth(v, f.width, f.height, alpha, d);
            write_depth(*out, v);
            return out;
        }));
    }

private:
    // Each pixel without depth within `radius` pixels right of a pixel with
    // depth takes that depth.
    static void fill_rows(std::vector<float>& v, int w, int h, int radius) {
        for (int y = 0; y < h; ++y) {
            float* r = v.data() + static_cast<size_t>(y) * w;
            float last = 0;
            int gap = 0;
            for (int x = 0; x < w; ++x) {
                if (r[x] > 0) {
                    last = r[x];
                    gap = 0;
                } else if (last > 0 && ++gap <= radius) {
                    r[x] = last;
                }
            }
        }
    }

    // One recursive pass over `n` values `step` apart.
    static void pass(float* p, int n, long step, float alpha, float delta) {
        float prev = p[0];
        for (int i = 1; i < n; ++i) {
            float& cur = p[i * step];
            if (cur > 0 && prev > 0 && std::fabs(cur - prev) < delta) cur = alpha * cur + (1 - alpha) * prev;
            prev = cur;
        }
    }

    // The column passes run a whole row at a time, which keeps them in cache;
    // each column still sees only its own filtered predecessor.
    static void blend_row(float* cur, const float* prev, int w, float alpha, float delta) {
        for (int x = 0; x < w; ++x)
            if (cur[x] > 0 && prev[x] > 0 && std::fabs(cur[x] - prev[x]) < delta)
                cur[x] = alpha * cur[x] + (1 - alpha) * prev[x];
    }

    static void smooth(std::vector<float>& v, int w, int h, float alpha, float delta) {
        for (int y = 0; y < h; ++y) {
            float* r = v.data() + static_cast<size_t>(y) * w;
            pass(r, w, 1, alpha, delta);
            pass(r + w - 1, w, -1, alpha, delta);
        }
        float* rows = v.data();
        for (int y = 1; y < h; ++y) blend_row(rows + static_cast<size_t>(y) * w, rows + static_cast<size_t>(y - 1) * w, w, alpha, delta);
        for (int y = h - 2; y >= 0; --y) blend_row(rows + static_cast<size_t>(y) * w, rows + static_cast<size_t>(y + 1) * w, w, alpha, delta);
    }
};

}  // namespace

std::shared_ptr<processing_block_impl> make_spatial_filter() { return std::make_shared<spatial_filter>(); }

}  // namespace kv2sim
