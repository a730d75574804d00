// The point cloud: deprojects every depth pixel through the depth stream's
// intrinsics and maps each point into a texture frame.
#include <cmath>

#include "api_export.h"
#include "block_frames.h"
#include "device.h"
#include "processing_block.h"

namespace kv2sim {

namespace {

// Turns a depth frame into a points frame with one vertex and one texture coordinate per pixel.
// process() finds the depth and texture frames, and compute() builds the points. The last matching
// texture is remembered, so textures and depth may arrive in separate calls.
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
        // The scan finishes before compute() runs, so a texture listed after the depth frame in a
        // composite is still used for it.
        for (auto* f : parts_of(frame.get())) {
            // The first 16-bit depth frame wins. Disparity is left out because its values are not
            // distances.
            if ((f->kinds & kind::depth) && !(f->kinds & kind::disparity) && f->bpp == 16 && !depth) depth = f;
            else if (is_texture(*f)) {
                // frame_ref adopts a reference without adding one, so it is added here. The
                // assignment releases the previous texture; the new one stays held until another
                // replaces it.
                add_ref(f);
                texture_ = frame_ref(f);
            }
        }
        if (!depth) {
            emit(std::move(frame));  // a texture, or nothing this block knows: passed on
            return;
        }
        frame_ref points = compute(*depth);
        if (frame->kinds & kind::composite) {
            std::vector<frame_ref> parts;
            for (auto* c : frame->children) {
                // The incoming composite still owns its children, so the new composite needs a
                // reference of its own to each.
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
    bool is_texture(const kv2_frame& f) const {
        if (!(f.kinds & kind::video) || (f.kinds & kind::depth) || !f.profile) return false;
        const int stream = static_cast<int>(options_.get(KV2_OPTION_STREAM_FILTER));
        const int format = static_cast<int>(options_.get(KV2_OPTION_STREAM_FORMAT_FILTER));
        const int index = static_cast<int>(options_.get(KV2_OPTION_STREAM_INDEX_FILTER));
        // 0 means any stream or format, but 0 can be a real index, so a negative number means any
        // index.
        return (stream == 0 || stream == f.profile->stream) && (format == 0 || format == f.profile->format) &&
               (index < 0 || index == f.profile->index);
    }

    frame_ref compute(const kv2_frame& depth) {
        const auto& dp = *depth.profile;
        auto profile = profiles_.get(depth.profile, KV2_FORMAT_XYZ32F);
        frame_ref out(new_frame());
        out->copy_header_from(depth);
        out->profile = profile;
        out->kinds = kind::points;
        out->width = depth.width;
        out->height = depth.height;
        const size_t n = static_cast<size_t>(depth.width) * depth.height;
        // One buffer holds all vertices followed by all texture coordinates. At 640x480 n is
        // 307200, so the coordinates begin after 307200 vertices.
        out->data.resize(n * (sizeof(kv2_vertex) + sizeof(kv2_texture_coordinate)));
        auto* verts = reinterpret_cast<kv2_vertex*>(out->data.data());
        auto* tex = reinterpret_cast<kv2_texture_coordinate*>(out->data.data() + n * sizeof(kv2_vertex));

        const kv2_intrinsics& in = dp.intrinsics;
        // A frame without a scale falls back to 0.001, which turns a raw value of 1500 into z =
        // 1.5.
        const float units = depth.depth_units > 0 ? depth.depth_units : 0.001f;
        // Without distortion, x / z depends only on the column and y / z only on the row, so the
        // divisions are done once. With ppx 320 and fx 600, column 620 gives 0.5, and at z = 2 the
        // point has x = 1.
        std::vector<float> rx(depth.width), ry(depth.height);
        for (int x = 0; x < depth.width; ++x) rx[x] = (x - in.ppx) / in.fx;
        for (int y = 0; y < depth.height; ++y) ry[y] = (y - in.ppy) / in.fy;
        const bool distorted = in.model != KV2_DISTORTION_NONE;

        // Texture mapping: into the texture frame through the extrinsics, or
        // into the depth image itself.
        bool mapped = false;
        kv2_extrinsics ext{};
        kv2_intrinsics tin{};
        if (texture_ && texture_->profile && texture_->profile->is_video) {
            auto da = dp.device.lock(), db = texture_->profile->device.lock();
            // Extrinsics exist only between two viewpoints of one living device. If this fails,
            // `mapped` stays false and the coordinates refer to the depth image.
            if (da && da == db && dp.view != viewpoint::none && texture_->profile->view != viewpoint::none) {
                ext = da->model().reported_extrinsics(dp.view, texture_->profile->view);
                tin = texture_->profile->intrinsics;
                mapped = tin.width > 0 && tin.height > 0;
            }
        }
        for (int y = 0; y < depth.height; ++y) {
            // The stride is in bytes and may exceed the pixels' size, so rows are found through
            // it, while the output index `i` is packed.
            const uint16_t* row = reinterpret_cast<const uint16_t*>(depth.data.data() + static_cast<size_t>(y) * depth.stride);
            for (int x = 0; x < depth.width; ++x) {
                const size_t i = static_cast<size_t>(y) * depth.width + x;
                const float z = row[x] * units;
                float p[3] = {0, 0, 0};
                // A raw 0 is no measurement: the vertex stays at the origin, and a mapped
                // coordinate becomes (0, 0) instead of the origin's projection.
                if (row[x]) {
                    if (distorted) {
                        const float px[2] = {static_cast<float>(x), static_cast<float>(y)};
                        kv2_deproject_pixel_to_point(p, &in, px, z);
                    } else {
                        p[0] = rx[x] * z;
                        p[1] = ry[y] * z;
                        p[2] = z;
                    }
                }
                verts[i] = {{p[0], p[1], p[2]}};
                if (!mapped) {
                    // The half addresses the pixel's centre: column 0 of 640 gives 0.5 / 640,
                    // about 0.0008.
                    tex[i] = {{(x + 0.5f) / depth.width, (y + 0.5f) / depth.height}};
                } else if (row[x]) {
                    float q[3], px[2];
                    kv2_transform_point_to_point(q, &ext, p);
                    kv2_project_point_to_pixel(px, &tin, q);
                    // Not clamped: a point that projects to column 704 of a texture 640 wide gets
                    // 1.1, so consumers must expect values outside 0 to 1.
                    tex[i] = {{px[0] / tin.width, px[1] / tin.height}};
                } else {
                    tex[i] = {{0, 0}};
                }
            }
        }
        return out;
    }

    derived_profiles profiles_;
    frame_ref texture_;
};

}  // namespace

std::shared_ptr<processing_block_impl> make_pointcloud() { return std::make_shared<pointcloud>(); }

}  // namespace kv2sim
