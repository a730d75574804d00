#include "image_synthesis.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "noise.h"
#include "surface_trace.h"
#include "target_pixels.h"

namespace kv2sim {

namespace {

inline uint8_t to_byte(float v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v + 0.5f); }

// Gamma encoding of a linear value in 0..1 to 0..255, from a table.
struct gamma_table {
    float v[4097];
    gamma_table() {
        for (int i = 0; i <= 4096; ++i) v[i] = 255.0f * static_cast<float>(std::pow(i / 4096.0, 1 / 2.2));
    }
};
inline float encode(float lin) {
    static const gamma_table t;
    int i = static_cast<int>(lin * 4096.0f);
    return t.v[i < 0 ? 0 : i > 4096 ? 4096 : i];
}

}  // namespace

namespace {

void render_rows(const camera_model& model, const scene& s, viewpoint v, view_layers& out, int y0, int y1) {
    const imager& im = model.of(v);
    const kv2_intrinsics in = model.intrinsics(v, out.width, out.height);
    const bool infrared = v == viewpoint::left || v == viewpoint::right;
    const bool color = v == viewpoint::color;
    const scene::plane wall = s.wall();
    const vec3 emitter = model.emitter();
    const vec3 axis = im.true_rotation * vec3{0, 0, 1};
    // Depth is measured from the disparity against the right imager as it
    // really stands, so an error of its pose shows in depth as well.
    const imager& right = model.of(viewpoint::right);
    const mat3 to_right = (right.true_rotation * right.stream_rotation).inverse();
    const mat3 to_view = im.true_rotation * im.stream_rotation;
    // 2 x 2 samples per pixel, so that dots smaller than a pixel are not aliased.
    static const double offsets[4][2] = {{-0.25, -0.25}, {0.25, -0.25}, {-0.25, 0.25}, {0.25, 0.25}};
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < out.width; ++x) {
            const size_t i = static_cast<size_t>(y) * out.width + x;
            double zsum = 0, amb = 0, dots = 0;
            vec3 rgb;
            int hits = 0;
            for (const auto& o : offsets) {
                vec3 ray{(x + o[0] - in.ppx) / in.fx, (y + o[1] - in.ppy) / in.fy, 1.0};
                vec3 dir = to_view * ray;
                // The wall, or a box in front of it (surface_trace.h).
                const surface_hit h = trace_surface(s, wall, im.true_position, dir);
                if (!h.valid) continue;
                vec3 p = im.true_position + h.t * dir;
                ++hits;
                if (v == viewpoint::left) {
                    const vec3 q = to_right * (p - right.true_position);
                    const double disparity = (x + o[0]) - (in.fx * q.x / q.z + in.ppx);
                    zsum += disparity > 0 ? in.fx * model.depth_baseline() / disparity : 0.0;
                } else {
                    zsum += dot(p - im.true_position, axis);
                }
                if (infrared) {
                    double refl = h.reflectance;
                    amb += s.ambient * refl / s.albedo * 0.8 + 0.05;
                    vec3 e = p - emitter;
                    if (e.z > 0) {
                        // Projector light falls off with the square of the distance (1 at 1 m).
                        double fall = 1.0 / std::max(0.04, dot(e, e));
                        dots += dot_pattern(e.x / e.z, e.y / e.z, s.dot_density) * refl / s.albedo * std::min(1.0, fall);
                    }
                }
                if (color) rgb = rgb + h.color;
            }
            if (!hits) continue;
            const double inv = 1.0 / 4;
            if (v == viewpoint::left) out.z[i] = static_cast<float>(zsum / hits);
            if (infrared) {
                out.ambient[i] = static_cast<float>(amb * inv);
                out.dots[i] = static_cast<float>(dots * inv);
            }
            if (color) {
                out.rgb[3 * i] = static_cast<float>(rgb.x * inv);
                out.rgb[3 * i + 1] = static_cast<float>(rgb.y * inv);
                out.rgb[3 * i + 2] = static_cast<float>(rgb.z * inv);
            }
        }
}

}  // namespace

namespace {

// The threads that ray cast for every view of the process, in bands of rows:
// however many views are cast at once, the host is asked for no more
// threads than it has, and the bands of an urgent view (one a frame waits
// for) go before those of views cast ahead, which go in the order asked.
class band_pool {
public:
    static band_pool& instance() {
        static band_pool* p = new band_pool;  // its threads never end: nothing they use goes away
        return *p;
    }

    // Runs `rows`(y0, y1) over the bands of `height` rows on the pool, and
    // returns once all are done.
    void run(int height, bool urgent, const std::function<void(int, int)>& rows) {
        auto c = std::make_shared<cast>();
        c->rows = &rows;
        c->height = height;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto at = queue_.end();
            if (urgent)
                at = std::find_if(queue_.begin(), queue_.end(), [](const std::shared_ptr<cast>& q) { return !q->urgent; });
            c->urgent = urgent;
            queue_.insert(at, c);
            for (; threads_ < kThreads; ++threads_) std::thread([this] { work(); }).detach();
        }
        wake_.notify_all();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return c->finished == c->bands(); });
    }

private:
    static constexpr int kBandRows = 16;
    const int kThreads = std::max(1, std::min(8, static_cast<int>(std::thread::hardware_concurrency())));

    struct cast {
        const std::function<void(int, int)>* rows = nullptr;
        int height = 0;
        bool urgent = false;
        int next = 0, finished = 0;  // bands handed out, bands done
        int bands() const { return (height + kBandRows - 1) / kBandRows; }
    };

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            std::shared_ptr<cast> c = queue_.front();
            const int band = c->next++;
            if (c->next == c->bands()) queue_.pop_front();
            lock.unlock();
            const int y0 = band * kBandRows;
            (*c->rows)(y0, std::min(c->height, y0 + kBandRows));
            lock.lock();
            if (++c->finished == c->bands()) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::shared_ptr<cast>> queue_;  // casts with bands still to hand out
    int threads_ = 0;
};

}  // namespace

std::shared_ptr<const view_layers> render_layers(const camera_model& model, const scene& s, viewpoint v, int width,
                                                 int height, bool urgent) {
    auto out = std::make_shared<view_layers>();
    out->width = width;
    out->height = height;
    const size_t n = static_cast<size_t>(width) * height;
    out->z.assign(n, 0.0f);
    if (v == viewpoint::left || v == viewpoint::right) {
        out->ambient.assign(n, 0.0f);
        out->dots.assign(n, 0.0f);
    }
    if (v == viewpoint::color) out->rgb.assign(3 * n, 0.0f);
    if (height > 0)
        band_pool::instance().run(height, urgent, [&](int y0, int y1) { render_rows(model, s, v, *out, y0, y1); });
    render_target(model, s, v, *out);
    return out;
}

bool clean_image::stale(const std::shared_ptr<const view_layers>& l, const std::array<float, 6>& s) {
    if (layers == l && settings == s) return false;
    layers = l;
    settings = s;
    return true;
}

namespace {

// The row's windows into the noise tables: deviates, and independent uniform values.
struct row_noise {
    const float* normal;
    const uint32_t* uniform;
    row_noise(uint64_t frame_key, int y) {
        const uint64_t k = mix64(frame_key ^ (static_cast<uint64_t>(y) << 32));
        normal = gaussian_table() + noise_offset(k);
        uniform = uniform24_table() + noise_offset(mix64(k));
    }
};

}  // namespace

void synthesize_depth(const std::shared_ptr<const view_layers>& l, const depth_params& p, clean_image& clean,
                      uint8_t* out, int stride) {
    // The scene sets the true disparity; the calibration's baseline turns the
    // measured one into depth.
    const float fb = p.fx * (p.true_baseline_m > 0 ? p.true_baseline_m : p.baseline_m);
    if (clean.stale(l, {fb, 0, 0, 0, 0, 0})) {
        // The true disparity of each pixel, 0 where the wall is not seen.
        clean.values.assign(l->z.size(), 0.0f);
        for (size_t i = 0; i < l->z.size(); ++i)
            if (l->z[i] > 0) clean.values[i] = fb / l->z[i];
    }
    const float fb_units = p.fx * p.baseline_m / p.units;
    // Rows of the pair that do not meet match worse: the noise grows with the
    // misalignment.
    const float misalignment = p.misalignment_per_fx * p.fx;
    const float noise_px = std::sqrt(p.disparity_noise_px * p.disparity_noise_px + 0.01f * misalignment * misalignment);
    const uint32_t hole_limit = static_cast<uint32_t>(p.hole_fraction * 16777216.0f);
    const int width = std::min(l->width, static_cast<int>(kNoiseRowLimit));
    for (int y = 0; y < l->height; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(out + static_cast<size_t>(y) * stride);
        const float* disparity = clean.values.data() + static_cast<size_t>(y) * l->width;
        const row_noise n(p.noise_key, y);
        const float bias = p.bias_per_fx * p.fx + p.bias_per_row * (static_cast<float>(y) - 0.5f * l->height);
        for (int x = 0; x < width; ++x) {
            if (disparity[x] <= 0 || n.uniform[x] < hole_limit) {
                row[x] = 0;
                continue;
            }
            // Stereo measures disparity; its noise turns into depth noise
            // that grows with the square of the distance.
            const float d = disparity[x] + bias + noise_px * n.normal[x];
            if (d <= 0.01f) {
                row[x] = 0;
                continue;
            }
            const float raw = fb_units / d;
            row[x] = raw >= 65535.0f ? 0 : static_cast<uint16_t>(raw + 0.5f);
        }
    }
}

void synthesize_infrared(const std::shared_ptr<const view_layers>& l, const infrared_params& p, kv2_format format,
                         clean_image& clean, uint8_t* out, int stride) {
    if (clean.stale(l, {p.exposure_gain, p.laser, 0, 0, 0, 0})) {
        clean.values.resize(l->ambient.size());
        for (size_t i = 0; i < l->ambient.size(); ++i)
            clean.values[i] = 255.0f * p.exposure_gain * (l->ambient[i] + p.laser * l->dots[i]);
    }
    const int width = std::min(l->width, static_cast<int>(kNoiseRowLimit));
    for (int y = 0; y < l->height; ++y) {
        uint8_t* row = out + static_cast<size_t>(y) * stride;
        const float* grey = clean.values.data() + static_cast<size_t>(y) * l->width;
        const row_noise n(p.noise_key, y);
        if (format == KV2_FORMAT_Y16) {
            for (int x = 0; x < width; ++x) {
                const float w = (grey[x] + p.read_noise * n.normal[x]) * 256.0f;
                const uint16_t s = static_cast<uint16_t>(w <= 0 ? 0 : w >= 65535 ? 65535 : w);
                std::memcpy(row + 2 * x, &s, 2);
            }
        } else {
            for (int x = 0; x < width; ++x) row[x] = to_byte(grey[x] + p.read_noise * n.normal[x]);
        }
    }
}

void synthesize_color(const std::shared_ptr<const view_layers>& l, const color_params& p, kv2_format format,
                      clean_image& clean, uint8_t* out, int stride) {
    if (clean.stale(l, {p.exposure_gain, p.brightness, p.contrast, p.saturation, 0, 0})) {
        // Gamma-encoded grey levels after exposure, saturation, contrast and brightness.
        clean.values.resize(l->rgb.size());
        for (size_t i = 0; i < l->rgb.size(); i += 3) {
            const float* c = &l->rgb[i];
            const float grey = (c[0] + c[1] + c[2]) / 3;
            for (int k = 0; k < 3; ++k) {
                const float lin = p.exposure_gain * (grey + p.saturation * (c[k] - grey));
                clean.values[i + k] = (encode(lin) - 128.0f) * p.contrast + 128.0f + p.brightness;
            }
        }
    }
    const bool yuyv = format == KV2_FORMAT_YUYV;
    const int bpp = format == KV2_FORMAT_RGBA8 || format == KV2_FORMAT_BGRA8 ? 4 : 3;
    const bool bgr = format == KV2_FORMAT_BGR8 || format == KV2_FORMAT_BGRA8;
    const int width = std::min(l->width, static_cast<int>(kNoiseRowLimit));
    for (int y = 0; y < l->height; ++y) {
        uint8_t* row = out + static_cast<size_t>(y) * stride;
        const float* c = clean.values.data() + 3 * static_cast<size_t>(y) * l->width;
        const row_noise n(p.noise_key, y);
        float ys[2], us = 0, vs = 0;
        for (int x = 0; x < width; ++x, c += 3) {
            const float noise = p.read_noise * n.normal[x];
            const float rgb[3] = {c[0] + noise, c[1] + noise, c[2] + noise};
            if (yuyv) {
                // BT.601, studio range; chroma averaged over each pixel pair.
                float Y = 16 + (65.481f * rgb[0] + 128.553f * rgb[1] + 24.966f * rgb[2]) / 255.0f;
                float U = 128 + (-37.797f * rgb[0] - 74.203f * rgb[1] + 112.0f * rgb[2]) / 255.0f;
                float V = 128 + (112.0f * rgb[0] - 93.786f * rgb[1] - 18.214f * rgb[2]) / 255.0f;
                ys[x & 1] = Y;
                us += U;
                vs += V;
                if (x & 1) {
                    uint8_t* q = row + 2 * (x - 1);
                    q[0] = to_byte(ys[0]);
                    q[1] = to_byte(us / 2);
                    q[2] = to_byte(ys[1]);
                    q[3] = to_byte(vs / 2);
                    us = vs = 0;
                }
                continue;
            }
            uint8_t* q = row + bpp * x;
            q[0] = to_byte(rgb[bgr ? 2 : 0]);
            q[1] = to_byte(rgb[1]);
            q[2] = to_byte(rgb[bgr ? 0 : 2]);
            if (bpp == 4) q[3] = 255;
        }
    }
}

}  // namespace kv2sim
