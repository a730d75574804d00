/*
 * Reads the boxes, target, shift and turn of a scene from JSON and finds what a ray hits first
 * among wall, boxes and target. apply_member() checks and stores one member, and key() spells the
 * stored values out as text so that scenes can be compared. trace_surface() tries the wall, then
 * each box through hit_box(), then the target, keeping the nearest hit with its reflectance and
 * colour. Box textures are computed from hashes at the hit point, so no image is stored and the
 * same point looks the same from any viewpoint.
 */
#include "scene_objects.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "api_guard.h"
#include "noise.h"
#include "scene.h"
#include "surface_trace.h"

namespace kv2sim {

namespace {

vec3 three_numbers(const nlohmann::json& v, const std::string& what) {
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
        throw_invalid_value(what + " must be three numbers");
    return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>()};
}

scene_box parse_box(const nlohmann::json& b) {
    if (!b.is_object()) throw_invalid_value("a box must be a JSON object");
    scene_box box;
    bool centre = false, size = false;
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (it.key() == "centre_mm") {
            const vec3 c = three_numbers(*it, "centre_mm");
            if (!(c.z > 50 && c.z < 100000 && std::fabs(c.x) < 100000 && std::fabs(c.y) < 100000))
                throw_invalid_value("a box centre must lie 50 to 100000 mm ahead");
            box.centre = 0.001 * c;
            centre = true;
        } else if (it.key() == "size_mm") {
            const vec3 s = three_numbers(*it, "size_mm");
            if (!(s.x > 0 && s.y > 0 && s.z > 0 && s.x < 100000 && s.y < 100000 && s.z < 100000))
                throw_invalid_value("box sizes must lie between 0 and 100000 mm");
            // Full size in millimetres to half size in metres: 200 mm becomes 0.1.
            box.half = 0.0005 * s;
            size = true;
        } else if (it.key() == "texture_mm") {
            if (!it->is_number() || !(it->get<double>() >= 1 && it->get<double>() <= 10000))
                throw_invalid_value("texture_mm must lie between 1 and 10000");
            box.texture_mm = it->get<double>();
        } else if (it.key() == "yaw_deg") {
            if (!it->is_number() || !(std::fabs(it->get<double>()) <= 90))
                throw_invalid_value("yaw_deg must lie between -90 and 90");
            box.yaw_deg = it->get<double>();
        } else {
            throw_invalid_value("unknown box member \"" + it.key() + "\"");
        }
    }
    if (!centre || !size) throw_invalid_value("a box needs centre_mm and size_mm");
    // The transpose of a rotation is its inverse, so this takes directions from the scene into the
    // box's own axes. It must be rebuilt whenever yaw_deg changes.
    box.to_box = rotation_xyz(0, radians(box.yaw_deg), 0).transposed();
    return box;
}

// Random grey tiles of `cell` metres; each blends into its neighbours over
// the last quarter of its width, so the tile corners are features a
// detector finds again in another view while no edge is sharper than the
// pixels can show.
double tiles(double u, double v, double cell, uint64_t salt) {
    const double a = u / cell, b = v / cell;
    const double fa = std::floor(a), fb = std::floor(b);
    const long ia = static_cast<long>(fa), ib = static_cast<long>(fb);
    const auto at = [salt](long x, long y) {
        return unit(mix64(static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                          salt));
    };
    const auto weight = [](double f) {
        // The weight is 0 up to f = 0.75, 0.5 at f = 0.875 and nears 1 at the tile's end. There
        // the value meets that of the next tile, which starts at weight 0, so no step shows
        // between them.
        const double x = std::clamp((f - 0.75) / 0.25, 0.0, 1.0);
        return x * x * (3 - 2 * x);
    };
    const double wa = weight(a - fa), wb = weight(b - fb);
    return (1 - wa) * (1 - wb) * at(ia, ib) + wa * (1 - wb) * at(ia + 1, ib) + (1 - wa) * wb * at(ia, ib + 1) +
           wa * wb * at(ia + 1, ib + 1);
}

// Printed texture of the box faces, as a share of the albedo: tiles of two
// sizes laid over each other, 0.25..1.
double box_print(double u, double v, double cell, int face) {
    const uint64_t salt = mix64(static_cast<uint64_t>(face) + 17);
    // The shares 0.6 and 0.4 add up to 1, which keeps n within the range of the tiles. The offsets
    // and the second salt keep the small tiles from repeating the large ones.
    const double n = 0.6 * tiles(u, v, cell, salt) + 0.4 * tiles(u + 0.31 * cell, v + 0.67 * cell, 0.45 * cell, salt + 1);
    return 0.25 + 0.75 * n;
}

// Entry of the ray into the box: distance and the entry point in the box's
// own frame, with the axis of the face it enters through.
bool hit_box(const scene_box& b, vec3 shift, vec3 origin, vec3 dir, double& t, vec3& local, int& axis) {
    // Moving the ray into the box's frame makes the box axis-aligned around the origin, so each
    // axis can be handled as a pair of parallel planes.
    const vec3 o = b.to_box * (origin - (b.centre + shift)), d = b.to_box * dir;
    const double oc[3] = {o.x, o.y, o.z}, dc[3] = {d.x, d.y, d.z}, hc[3] = {b.half.x, b.half.y, b.half.z};
    double near = -1e300, far = 1e300;
    int near_axis = -1;
    for (int k = 0; k < 3; ++k) {
        // A ray parallel to this pair of planes would divide by almost zero. It misses if it runs
        // outside them; otherwise this axis sets no limit.
        if (std::fabs(dc[k]) < 1e-15) {
            if (std::fabs(oc[k]) > hc[k]) return false;
            continue;
        }
        double t0 = (-hc[k] - oc[k]) / dc[k], t1 = (hc[k] - oc[k]) / dc[k];
        if (t0 > t1) std::swap(t0, t1);
        // The ray is inside the box only once it has passed the entry plane of each axis, so the
        // latest entry and the earliest exit count. For a box of half size 0.1 centred 1 m ahead
        // on the z axis, with no yaw, dir {0, 0, 1} from the origin gives near = 0.9, far = 1.1
        // and axis 2.
        if (t0 > near) {
            near = t0;
            near_axis = k;
        }
        far = std::min(far, t1);
    }
    // Also refuses boxes behind the origin and a box the origin lies in, as the entry is then not
    // ahead. The outputs are set only when the result is true.
    if (near_axis < 0 || near > far || near <= 0) return false;
    t = near;
    local = o + near * d;
    axis = near_axis;
    return true;
}

}  // namespace

bool scene_objects::apply_member(const std::string& key, const nlohmann::json& value) {
    if (key == "boxes") {
        if (!value.is_array()) throw_invalid_value("boxes must be a list");
        if (value.size() > 64) throw_invalid_value("a scene holds at most 64 boxes");
        // Parsed into a separate list first, so a bad box throws before the present boxes are
        // touched. The new list replaces the old one whole.
        std::vector<scene_box> parsed;
        for (const auto& b : value) parsed.push_back(parse_box(b));
        boxes = std::move(parsed);
        return true;
    }
    if (key == "target") {
        target.apply(value);
        return true;
    }
    if (key == "shift_mm") {
        if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
            throw_invalid_value("shift_mm must be two numbers");
        const double x = value[0].get<double>(), y = value[1].get<double>();
        if (!(std::fabs(x) < 100000 && std::fabs(y) < 100000)) throw_invalid_value("shift_mm must lie within 100 m");
        shift_x_mm = x;
        shift_y_mm = y;
        return true;
    }
    if (key == "turn_deg") {
        const vec3 t = three_numbers(value, "turn_deg");
        if (!(std::fabs(t.x) <= 80 && std::fabs(t.y) <= 80 && std::fabs(t.z) <= 180))
            throw_invalid_value("turn_deg must lie within 80, 80 and 180 degrees");
        turn_deg[0] = t.x;
        turn_deg[1] = t.y;
        turn_deg[2] = t.z;
        return true;
    }
    // Not an error here: the caller goes on to try the key as one of its own members.
    return false;
}

std::string scene_objects::key() const {
    std::ostringstream k;
    // Hexfloat writes each double exactly, so values that differ only in their last bits still
    // give different keys. A new field that changes what a ray sees must be added here; to_box is
    // left out because it follows from yaw_deg.
    k << std::hexfloat << shift_x_mm << ' ' << shift_y_mm << ' ' << turn_deg[0] << ' ' << turn_deg[1] << ' '
      << turn_deg[2];
    for (const scene_box& b : boxes)
        k << " [" << b.centre.x << ' ' << b.centre.y << ' ' << b.centre.z << ' ' << b.half.x << ' ' << b.half.y << ' '
          << b.half.z << ' ' << b.yaw_deg << ' ' << b.texture_mm << ']';
    return k.str() + target.key();
}

surface_hit trace_surface(const scene& s, const scene::plane& wall, vec3 origin, vec3 dir) {
    surface_hit h;
    const vec3 shift{s.objects.shift_x_mm / 1000.0, s.objects.shift_y_mm / 1000.0, 0};
    // The wall and the boxes stand turned about the depth camera: the ray is
    // followed among them turned back (distances along it stay the same).
    const vec3 target_origin = origin, target_dir = dir;
    const double* turn = s.objects.turn_deg;
    if (turn[0] != 0 || turn[1] != 0 || turn[2] != 0) {
        // Turning the ray back by the inverse rotation equals turning the wall and boxes, and
        // spares moving each of them.
        const mat3 back = rotation_xyz(radians(turn[0]), radians(turn[1]), radians(turn[2])).transposed();
        origin = back * origin;
        dir = back * dir;
    }
    const double tw = wall.hit(origin, dir);
    if (tw > 0) {
        double ws, wt;
        wall.coordinates(origin + tw * dir, ws, wt);
        // Subtracting the shift slides the print along the wall while its plane stays put: with a
        // shift of 100 mm, the point at ws = 0.1 shows what was at 0.
        h = {true, tw, s.print(ws - shift.x, wt - shift.y), s.print_color(ws - shift.x, wt - shift.y)};
    }
    for (size_t i = 0; i < s.objects.boxes.size(); ++i) {
        double t;
        vec3 local;
        int axis;
        // hit_box() must come first, as t has no value until it returns true. On equal distances
        // the earlier surface stays.
        if (!hit_box(s.objects.boxes[i], shift, origin, dir, t, local, axis) || (h.valid && t >= h.t)) continue;
        // Face coordinates: the two box axes that lie in the face.
        const double u = axis == 0 ? local.z : local.x, v = axis == 1 ? local.z : local.y;
        // Gives each axis of each box its own print: box 2 entered along axis 1 has face 7.
        // Opposite faces share one, and changing the order of the boxes changes their textures.
        const int face = static_cast<int>(i) * 3 + axis;
        const double grey = box_print(u, v, s.objects.boxes[i].texture_mm / 1000.0, face);
        h = {true, t, s.albedo * grey, grey * vec3{0.80, 0.72, 0.62}};
    }
    // The target is held in front of the camera, whichever way it turns.
    const double tt = s.objects.target.hit(target_origin, target_dir);
    // Uses the ray as it was before turning back. tt still compares with h.t because a rotation
    // keeps the length of dir.
    if (tt > 0 && (!h.valid || tt < h.t)) {
        const double r = s.objects.target.reflectance(target_origin + tt * target_dir);
        h = {true, tt, s.albedo * r, r * scene_target::kGrey * vec3{1, 1, 1}};
    }
    return h;
}

}  // namespace kv2sim
