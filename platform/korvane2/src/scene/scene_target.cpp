/*
 * Turns the target's JSON members into a posed panel, answers ray queries against it and paints it
 * into a rendered view. Applying members works on a copy, from which the centre and axes are
 * derived before it goes live; hit and reflectance then share one formula for pattern coordinates.
 * render_target casts rays through both, averages over each pixel, blurs, and overwrites layers
 * that the caller has already sized, since empty ones are skipped. In its buffers -1 marks a pixel
 * that stays with the scene.
 */
#include "scene_target.h"

#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "api_guard.h"

namespace kv2sim {

namespace {

// Both ends are allowed: 2 and 40 bars pass, 41 is refused. The comparison is negated as a whole
// so that NaN, which fails both halves, is refused too.
double number(const nlohmann::json& v, const std::string& key, double lo, double hi) {
    if (!v.is_number() || !(v.get<double>() >= lo && v.get<double>() <= hi))
        throw_invalid_value("target member \"" + key + "\" must lie between " + std::to_string(lo) + " and " +
                            std::to_string(hi));
    return v.get<double>();
}

}  // namespace

// Members merge into the target in force: one that the object leaves out keeps its last value, not
// its default.
void scene_target::apply(const nlohmann::json& j) {
    if (j.is_null() || (j.is_object() && j.empty())) {
        *this = scene_target();
        return;
    }
    if (!j.is_object()) throw_invalid_value("a target must be a JSON object");
    // A bad member may throw half way through the loop; editing a copy leaves the target in force
    // untouched.
    scene_target t = *this;
    t.present = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        const nlohmann::json& v = *it;
        // The range is checked before the cast drops the fraction, so 6.9 gives 6 bars but 40.5 is
        // refused.
        if (k == "bars") t.bars = static_cast<int>(number(v, k, 2, 40));
        else if (k == "distance_mm") t.distance_mm = number(v, k, 50, 10000);
        else if (k == "offset_mm") {
            if (!v.is_array() || v.size() != 2) throw_invalid_value("target offset_mm must be two numbers");
            t.offset_mm[0] = number(v[0], k, -5000, 5000);
            t.offset_mm[1] = number(v[1], k, -5000, 5000);
        } else if (k == "tilt_deg") t.tilt_deg = number(v, k, -80, 80);
        else if (k == "pan_deg") t.pan_deg = number(v, k, -80, 80);
        else if (k == "turn_deg") t.turn_deg = number(v, k, -360, 360);
        else if (k == "end_strip_mm") t.end_strip_mm = number(v, k, 5, 100);
        else if (k == "margin_mm") t.margin_mm = number(v, k, 0, 1000);
        else if (k == "dark") t.dark = number(v, k, 0, 1);
        else if (k == "light") t.light = number(v, k, 0, 1);
        else if (k == "blur_px") t.blur_px = number(v, k, 0, 5);
        else throw_invalid_value("unknown target member \"" + k + "\"");
    }
    // hit and reflectance read the derived axes, not the angles, so these must be renewed before
    // the copy is stored.
    t.place();
    *this = t;
}

void scene_target::place() {
    // The product applies from the right: pan, then tilt, then the turn, which therefore spins the
    // slanted panel about the viewing axis.
    const mat3 r = rotation_xyz(0, 0, radians(turn_deg)) * rotation_xyz(radians(tilt_deg), 0, 0) *
                   rotation_xyz(0, radians(pan_deg), 0);
    centre_ = {offset_mm[0] / 1000, offset_mm[1] / 1000, distance_mm / 1000};
    u_axis_ = r * vec3{1, 0, 0};
    v_axis_ = r * vec3{0, 1, 0};
    // Unrotated, the normal is (0, 0, -1) and points back at the camera.
    normal_ = r * vec3{0, 0, -1};
}

std::string scene_target::key() const {
    if (!present) return "";
    std::ostringstream k;
    // Hexfloat writes a double exactly, so poses that differ in the last bit get different keys. A
    // new member that alters the picture has to be added here as well.
    k << std::hexfloat << " target " << bars << ' ' << distance_mm << ' ' << offset_mm[0] << ' ' << offset_mm[1] << ' '
      << tilt_deg << ' ' << pan_deg << ' ' << turn_deg << ' ' << end_strip_mm << ' ' << margin_mm << ' ' << dark << ' '
      << light << ' ' << blur_px;
    return k.str();
}

// Pattern coordinates (mm): bars [20j, 20j + 10] x [0, 100], centred on the
// panel's centre.
double scene_target::hit(vec3 origin, vec3 dir) const {
    if (!present) return -1;
    const double den = dot(normal_, dir);
    // A ray almost parallel to the panel would divide by nearly zero; it counts as a miss.
    if (std::fabs(den) < 1e-12) return -1;
    // t counts lengths of dir, which need not be a unit vector.
    const double t = dot(normal_, centre_ - origin) / den;
    if (t <= 0) return -1;
    const vec3 d = origin + t * dir - centre_;
    // Six bars span u from 0 to 110, so the panel's centre sits at 10 * 6 - 5 = 55, and at v = 50,
    // half a bar's length. reflectance must use the same shift.
    const double u = 1000 * dot(d, u_axis_) + 10.0 * bars - 5, v = 1000 * dot(d, v_axis_) + 50;
    const bool inside = u >= -10 - margin_mm && u <= 20.0 * bars + margin_mm && v >= -end_strip_mm - margin_mm &&
                        v <= 100 + end_strip_mm + margin_mm;
    return inside ? t : -1;
}

double scene_target::reflectance(vec3 p) const {
    const vec3 d = p - centre_;
    const double u = 1000 * dot(d, u_axis_) + 10.0 * bars - 5, v = 1000 * dot(d, v_axis_) + 50;
    // The pattern reaches one gap width past the outer bars, -10 to 120 for six bars, so the end
    // strips have a dark field outside them too.
    if (u < -10 || u >= 20.0 * bars || v < -end_strip_mm || v > 100 + end_strip_mm) return light;
    // fmod keeps the sign of u, so without the first test the column from -10 to 0 would pass for
    // a bar.
    const bool bar = u >= 0 && std::fmod(u, 20.0) < 10.0;
    const bool middle = v >= 0 && v <= 100;
    // Dark on a bar in the middle or over a gap in a strip: (5, 50) and (15, -5) are dark, (5, -5)
    // is light.
    return middle == bar ? dark : light;
}

}  // namespace kv2sim

#include <algorithm>
#include <thread>
#include <vector>

#include "image_synthesis.h"
#include "surface_trace.h"
#include "target_pixels.h"

namespace kv2sim {

void render_target(const camera_model& model, const scene& s, viewpoint v, view_layers& out) {
    const scene_target& t = s.objects.target;
    if (!t.present) return;
    const imager& im = model.of(v);
    const kv2_intrinsics in = model.intrinsics(v, out.width, out.height);
    const scene::plane wall = s.wall();
    const int w = out.width, h = out.height;
    const auto ray = [&](double px, double py) {
        // A whole number is a pixel's centre, so pixel x covers x - 0.5 to x + 0.5.
        return im.true_rotation * (im.stream_rotation * vec3{(px - in.ppx) / in.fx, (py - in.ppy) / in.fy, 1.0});
    };
    // Reflectance at one point of the image; false off the panel.
    const auto sample = [&](double px, double py, double& r) {
        const vec3 d = ray(px, py);
        const double th = t.hit(im.true_position, d);
        if (th <= 0) return false;
        r = t.reflectance(im.true_position + th * d);
        return true;
    };
    // Pass 1: each pixel's mean over its area, 16 x 16 samples where the
    // pattern changes within it. Pixels the panel does not wholly cover, or
    // where something stands in front of it, are left to the scene.
    std::vector<float> area(static_cast<size_t>(w) * h, -1.0f);
    // Bands write disjoint rows of area and only read the rest they share, so no lock is needed.
    const auto rows = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) {
                const vec3 d = ray(x, y);
                const double th = t.hit(im.true_position, d);
                if (th <= 0) continue;
                const surface_hit nearest = trace_surface(s, wall, im.true_position, d);
                // Both distances run along the same ray and compare directly; the tolerance keeps
                // rounding from hiding the panel behind a surface at equal depth.
                if (!nearest.valid || nearest.t < th - 1e-9) continue;
                double c[4], centre;
                if (!sample(x - 0.5, y - 0.5, c[0]) || !sample(x + 0.5, y - 0.5, c[1]) || !sample(x - 0.5, y + 0.5, c[2]) ||
                    !sample(x + 0.5, y + 0.5, c[3]) || !sample(x, y, centre))
                    continue;
                double mean = centre;
                // reflectance returns exactly dark or light, so plain comparison finds an edge
                // between the centre and a corner.
                if (c[0] != centre || c[1] != centre || c[2] != centre || c[3] != centre) {
                    constexpr int kSamples = 16;
                    double sum = 0, r = 0;
                    for (int j = 0; j < kSamples; ++j)
                        for (int i = 0; i < kSamples; ++i) {
                            // The panel is convex and all four corners hit it, so no sample inside
                            // can miss and leave r stale.
                            sample(x - 0.5 + (i + 0.5) / kSamples, y - 0.5 + (j + 0.5) / kSamples, r);
                            sum += r;
                        }
                    mean = sum / (kSamples * kSamples);
                }
                area[static_cast<size_t>(y) * w + x] = static_cast<float>(mean);
            }
    };
    // Bands of rows on a few threads, as the scene's own layers are made.
    {
        // hardware_concurrency may return 0, hence the lower bound of one.
        const int workers = std::max(1, std::min(4, static_cast<int>(std::thread::hardware_concurrency())));
        std::vector<std::thread> threads;
        for (int k = 0; k < workers; ++k) threads.emplace_back(rows, h * k / workers, h * (k + 1) / workers);
        for (auto& t : threads) t.join();
    }
    // Pass 2: the lens blur, separable, over pixels whose whole footprint
    // lies on the panel.
    std::vector<float> blurred = area;
    if (t.blur_px > 0) {
        // The default 0.8 gives ceil(2.4) = 3, a kernel of seven taps.
        const int n = static_cast<int>(std::ceil(3 * t.blur_px));
        std::vector<double> g(2 * n + 1);
        double total = 0;
        for (int k = -n; k <= n; ++k) total += g[k + n] = std::exp(-0.5 * k * k / (t.blur_px * t.blur_px));
        // Weights that sum to one leave an evenly lit area at its own value.
        for (double& x : g) x /= total;
        std::vector<float> rows(area.size(), -1.0f);
        for (int y = 0; y < h; ++y)
            for (int x = n; x < w - n; ++x) {
                double sum = 0;
                bool ok = true;
                for (int k = -n; k <= n && ok; ++k) {
                    const float a = area[static_cast<size_t>(y) * w + x + k];
                    ok = a >= 0;
                    sum += g[k + n] * a;
                }
                if (ok) rows[static_cast<size_t>(y) * w + x] = static_cast<float>(sum);
            }
        // Pixels without a full footprint go back to the scene instead of keeping their unblurred
        // mean.
        std::fill(blurred.begin(), blurred.end(), -1.0f);
        for (int y = n; y < h - n; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                bool ok = true;
                for (int k = -n; k <= n && ok; ++k) {
                    const float a = rows[static_cast<size_t>(y + k) * w + x];
                    ok = a >= 0;
                    sum += g[k + n] * a;
                }
                if (ok) blurred[static_cast<size_t>(y) * w + x] = static_cast<float>(sum);
            }
    }
    const bool infrared = v == viewpoint::left || v == viewpoint::right;
    for (size_t i = 0; i < blurred.size(); ++i) {
        const float r = blurred[i];
        if (r < 0) continue;
        // With an ambient of 1, the default dark gives 0.13 and light 0.85.
        if (infrared && !out.ambient.empty()) out.ambient[i] = static_cast<float>(s.ambient * r * 0.8 + 0.05);
        if (v == viewpoint::color && !out.rgb.empty())
            for (int k = 0; k < 3; ++k) out.rgb[3 * i + k] = static_cast<float>(r * scene_target::kGrey);
    }
}

}  // namespace kv2sim
