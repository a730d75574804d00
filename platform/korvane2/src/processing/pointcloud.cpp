// The point cloud: deprojects every depth pixel through the depth stream's
// intrinsics and maps each point into a texture frame.
#include <cmath>
#include <vector>

#include "api_export.h"
#include "block_frames.h"
#include "filter_support.h"
#include "projection.h"
#include "processing_block.h"

namespace kv2sim {

namespace {

// Turns a depth frame into a points frame, one row at a time: process() picks the inputs,
// compute() prepares what the frame's rows share, and compute_row() fills each row. The texture is
// remembered between calls, so depth and texture may arrive together in a composite or one after
// the other.
class pointcloud : public processing_block_impl {
public:
    pointcloud() : processing_block_impl("Pointcloud") {
        options_.add({KV2_OPTION_STREAM_FILTER, 0, KV2_STREAM_COUNT - 1, 1, 0, "Stream filter: the texture's stream type (0: any)"});
        options_.add({KV2_OPTION_STREAM_FORMAT_FILTER, 0, KV2_FORMAT_COUNT - 1, 1, 0, "Stream format filter: the texture's format (0: any)"});
        options_.add({KV2_OPTION_STREAM_INDEX_FILTER, -1, 8, 1, -1, "Stream index filter: the texture's stream index (-1: any)"});
        options_.add({KV2_OPTION_FILTER_MAGNITUDE, 0, 2, 1, 0, "Occlusion removal",
                      false, {{0, "Off"}, {1, "Heuristic"}, {2, "Exhaustive"}}});
    }

protected:
    void process(frame_ref frame, kv2_source&) override {
        if (!frame) return;
        kv2_frame* depth = nullptr;
        // The first 16-bit depth part that is not disparity wins; among matching textures the last
        // one wins. The loop finishes before compute() runs, so a texture placed after the depth
        // in the same composite is already used for it.
        for (auto* f : parts_of(frame.get())) {
            if ((f->kinds & kind::depth) && !(f->kinds & kind::disparity) && f->bpp == 16 && !depth) depth = f;
            else if (is_texture(*f)) {
                // A frame_ref takes over a reference, and the incoming frame still owns its own,
                // so one is added first.
                add_ref(f);
                texture_ = frame_ref(f);
            }
        }
        if (!depth) {
            emit(std::move(frame));  // a texture, or nothing this block knows: passed on
            return;
        }
        frame_ref points = compute(*depth);
        // A composite goes out again with its own children and the points appended last; a lone
        // depth frame is replaced by its points. The children stay owned by the old composite,
        // hence a further reference for each.
        if (frame->kinds & kind::composite) {
            std::vector<frame_ref> parts;
            for (auto* c : frame->children) {
                add_ref(c);
                parts.emplace_back(c);
            }
            parts.push_back(std::move(points));
            emit(make_composite(std::move(parts)));
        } else {
            emit(std::move(points));
        }
    }

private:
    // The options are read for each candidate, so a changed filter applies from the next frame.
    // Depth images are refused even when the filters would match them.
    bool is_texture(const kv2_frame& f) const {
        if (!(f.kinds & kind::video) || (f.kinds & kind::depth) || !f.profile) return false;
        const int stream = static_cast<int>(options_.get(KV2_OPTION_STREAM_FILTER));
        const int format = static_cast<int>(options_.get(KV2_OPTION_STREAM_FORMAT_FILTER));
        const int index = static_cast<int>(options_.get(KV2_OPTION_STREAM_INDEX_FILTER));
        // Index 0 is a real stream index, so "any" is a negative value here, while stream and
        // format use 0 for it.
        return (stream == 0 || stream == f.profile->stream) && (format == 0 || format == f.profile->format) &&
               (index < 0 || index == f.profile->index);
    }

    // Needs a 16-bit depth frame with a profile. It works in the shared geometry_, which relies on
    // invoke() letting one frame through at a time.
    frame_ref compute(const kv2_frame& depth) {
        const auto& dp = *depth.profile;
        auto profile = profiles_.get(depth.profile, KV2_FORMAT_XYZ32F);
        // Every byte is written below; a recycled frame keeps its buffer.
        kv2_frame* raw = pool_->acquire();
        // The pool may have no frame to give; a fresh one is then used.
        frame_ref out(raw ? raw : new_frame());
        out->copy_header_from(depth);
        out->profile = profile;
        out->kinds = kind::points;
        out->width = depth.width;
        out->height = depth.height;
        const size_t n = static_cast<size_t>(depth.width) * depth.height;
        // One buffer holds all n vertices, then all n texture coordinates: a 4 x 2 image has 8
        // vertices followed by 8 coordinates, and pixel (1, 1) is entry 5 in both.
        out->data.resize(n * (sizeof(kv2_vertex) + sizeof(kv2_texture_coordinate)));
        auto* verts = reinterpret_cast<kv2_vertex*>(out->data.data());
        auto* tex = reinterpret_cast<kv2_texture_coordinate*>(out->data.data() + n * sizeof(kv2_vertex));

        frame_geometry& g = geometry_;
        g.in = dp.intrinsics;
        // Without usable units a depth step counts as a millimetre, so a raw 1500 becomes 1.5 m.
        g.units = depth.depth_units > 0 ? depth.depth_units : 0.001f;
        g.rx.resize(depth.width);
        g.tx.resize(depth.width);
        for (int x = 0; x < depth.width; ++x) {
            g.rx[x] = (x - g.in.ppx) / g.in.fx;
            // Texture coordinates point at pixel centres: a width of 4 gives 0.125, 0.375, 0.625
            // and 0.875.
            g.tx[x] = (x + 0.5f) / depth.width;
        }
        g.distorted = g.in.model != KV2_DISTORTION_NONE;
        for (auto* b : {&g.px, &g.py, &g.pz, &g.u, &g.v}) b->resize(depth.width);

        // Texture mapping: into the texture frame through the extrinsics, or
        // into the depth image itself.
        g.mapped = false;
        // Mapping needs both streams on the same live device and a known viewpoint for each, since
        // the extrinsics are asked of that device. In any other case mapped stays false and the
        // coordinates refer to the depth image.
        if (texture_ && texture_->profile && texture_->profile->is_video) {
            auto da = dp.device.lock(), db = texture_->profile->device.lock();
            if (da && da == db && dp.view != viewpoint::none && texture_->profile->view != viewpoint::none) {
                g.ext = da->reported_extrinsics(dp.view, texture_->profile->view);
                g.tin = texture_->profile->intrinsics;
                // compute_row() divides by this size, so an empty texture image must not count as
                // mapped.
                g.mapped = g.tin.width > 0 && g.tin.height > 0;
            }
        }
        // When nothing is mapped, tin may still be that of an earlier frame; the result is then
        // not used, as mapped is tested first below.
        const bool texture_distorted = projection_distorted(g.tin.model);
        for (int y = 0; y < depth.height; ++y) {
            // Input rows are stride bytes apart, output rows are packed by width, so the two
            // offsets differ when the input is padded.
            const uint16_t* row = reinterpret_cast<const uint16_t*>(depth.data.data() + static_cast<size_t>(y) * depth.stride);
            const size_t i = static_cast<size_t>(y) * depth.width;
            // The case is chosen once per row, which keeps these tests out of the per-pixel loops.
            if (!g.mapped) compute_row<false, false>(g, y, depth.width, depth.height, row, verts + i, tex + i);
            else if (!texture_distorted) compute_row<true, false>(g, y, depth.width, depth.height, row, verts + i, tex + i);
            else compute_row<true, true>(g, y, depth.width, depth.height, row, verts + i, tex + i);
        }
        return out;
    }

    struct frame_geometry {
        kv2_intrinsics in{}, tin{};
        kv2_extrinsics ext{};
        float units = 0;
        bool distorted = false, mapped = false;
        std::vector<float> rx, tx;  // per column: normalised x, texture u of the depth image
        std::vector<float> px, py, pz, u, v;  // one row of points and texture coordinates
    };

    // One row of points and texture coordinates; pixels without depth get the
    // origin and (mapped) texture coordinate 0. Computed column by column into
    // the row buffers without branches on the depth, so that it vectorises,
    // then interleaved into the frame.
    template <bool Mapped, bool TextureDistorted>
    static void compute_row(frame_geometry& g, int y, int w, int h, const uint16_t* row, kv2_vertex* verts,
                            kv2_texture_coordinate* tex) {
        const float ry = (y - g.in.ppy) / g.in.fy;
        float* px = g.px.data();
        float* py = g.py.data();
        float* pz = g.pz.data();
        if (g.distorted) {
            for (int x = 0; x < w; ++x) {
                float p[3] = {0, 0, 0};
                // deproject_pixel() is skipped without depth, which leaves the origin in p.
                if (row[x]) deproject_pixel(p, g.in, static_cast<float>(x), static_cast<float>(y), row[x] * g.units);
                px[x] = p[0];
                py[x] = p[1];
                pz[x] = p[2];
            }
        } else {
            const float* rx = g.rx.data();
            const float units = g.units;
            for (int x = 0; x < w; ++x) {
                // Computed for every pixel, then selected: no branch to keep the loop scalar.
                const bool valid = row[x] != 0;
                const float z = row[x] * units;
                // With ppx 320 and fx 500, column 420 has rx 0.2; at a depth of 1.5 m its x is 0.3
                // m.
                const float a = rx[x] * z, b = ry * z;
                px[x] = select_bits(valid, a, 0.0f);
                py[x] = select_bits(valid, b, 0.0f);
                pz[x] = select_bits(valid, z, 0.0f);
            }
        }
        for (int x = 0; x < w; ++x) verts[x] = {{px[x], py[x], pz[x]}};
        if (!Mapped) {
            const float ty = (y + 0.5f) / h;
            for (int x = 0; x < w; ++x) tex[x] = {{g.tx[x], ty}};
            return;
        }
        const float* r = g.ext.rotation;
        const float* t = g.ext.translation;
        const float tw = static_cast<float>(g.tin.width), th = static_cast<float>(g.tin.height);
        float* u = g.u.data();
        float* v = g.v.data();
        for (int x = 0; x < w; ++x) {
            const float p0 = px[x], p1 = py[x], p2 = pz[x];
            // The rotation is stored by columns, so the first output row takes elements 0, 3 and
            // 6. The result is the point in the texture camera's coordinates.
            const float q0 = r[0] * p0 + r[3] * p1 + r[6] * p2 + t[0];
            const float q1 = r[1] * p0 + r[4] * p1 + r[7] * p2 + t[1];
            const float q2 = r[2] * p0 + r[5] * p1 + r[8] * p2 + t[2];
            float a, b;
            project_point<TextureDistorted>(a, b, g.tin, q0, q1, q2);
            // A pixel without depth was projected as the origin moved by the translation, which
            // means nothing; its result is replaced by 0.
            const bool valid = row[x] != 0;
            // Pixels become fractions of the image: 960 in a width of 1920 gives 0.5. Nothing is
            // clamped, so a point outside the texture's view gets a value below 0 or above 1.
            const float tu = a / tw, tv = b / th;
            u[x] = select_bits(valid, tu, 0.0f);
            v[x] = select_bits(valid, tv, 0.0f);
        }
        for (int x = 0; x < w; ++x) tex[x] = {{u[x], v[x]}};
    }

    frame_geometry geometry_;  // kept for its buffers
    std::shared_ptr<frame_pool> pool_ = std::make_shared<frame_pool>(4);  // clouds out at once that are recycled
    derived_profiles profiles_;
    // The last matching texture, held until another replaces it. The computation reads only its
    // profile, not its pixels.
    frame_ref texture_;
};

}  // namespace

std::shared_ptr<processing_block_impl> make_pointcloud() { return std::make_shared<pointcloud>(); }

}  // namespace kv2sim
