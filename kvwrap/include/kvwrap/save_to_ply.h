/*
 * Turns the depth data of one incoming frame into a PLY file and then passes the frame on
 * unchanged. The filter callback picks depth and colour out of the frame, calculates points when
 * it was given raw depth, and hands both to the export step. That step drops points at the origin,
 * renumbers the rest, and builds colours, triangles and normals that all refer to the new
 * numbering. The writer then emits a header and a body whose property order must stay in step.
 * Options are read afresh for each export, so a change applies from the next frame.
 */
#pragma once
// kv2::save_to_ply: a filter that writes the point cloud of a depth frame,
// optionally coloured from a colour frame and meshed with vertex normals, to
// a PLY file.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame.h"
#include "processing.h"

namespace kv2 {

class save_to_ply : public filter {
public:
    // The base class is initialised before _pc and fname, so the callback must not run until
    // construction has finished; it only stores the address here.
    explicit save_to_ply(std::string filename, pointcloud pc = pointcloud())
        : filter([this](frame f, frame_source& s) { func(f, s); }, 1), _pc(std::move(pc)), fname(std::move(filename)) {
        register_simple_option(OPTION_IGNORE_COLOR, 0, 1, 1, 0);
        register_simple_option(OPTION_PLY_MESH, 0, 1, 1, 1);
        register_simple_option(OPTION_PLY_NORMALS, 0, 1, 1, 0);
        register_simple_option(OPTION_PLY_BINARY, 0, 1, 1, 1);
        register_simple_option(OPTION_PLY_THRESHOLD, 0, 1, 0, 0.05f);
    }
    // The processing function holds this object's address.
    save_to_ply(const save_to_ply&) = delete;
    // Because the copy members are declared, no move members are generated either, so the object
    // stays at the address captured by the callback.
    save_to_ply& operator=(const save_to_ply&) = delete;

    static constexpr kv2_option OPTION_IGNORE_COLOR = KV2_OPTION_PLY_IGNORE_COLOR;
    static constexpr kv2_option OPTION_PLY_MESH = KV2_OPTION_PLY_MESH;
    static constexpr kv2_option OPTION_PLY_BINARY = KV2_OPTION_PLY_BINARY;
    static constexpr kv2_option OPTION_PLY_NORMALS = KV2_OPTION_PLY_NORMALS;
    static constexpr kv2_option OPTION_PLY_THRESHOLD = KV2_OPTION_PLY_THRESHOLD;

private:
    // Runs once per incoming frame. If the export throws, frame_ready is not reached and the frame
    // is not passed on.
    void func(frame data, frame_source& source) {
        frame depth, color;
        if (auto fs = data.as<frameset>()) {
            for (auto f : fs) {
                // A points frame replaces a depth frame already found, whatever their order in the
                // set, because it needs no further calculation.
                if (f.is<points>()) depth = f;
                else if (!depth && f.is<depth_frame>()) depth = f;
                else if (!color && f.is<video_frame>()) color = f;
            }
        } else if (data.is<depth_frame>() || data.is<points>()) {
            depth = data;
        }

        if (!depth) throw std::runtime_error("Need depth data to save PLY");
        if (!depth.is<points>()) {
            // Mapping has to come before calculate, so that the points are worked out against this
            // colour frame.
            if (color) _pc.map_to(color);
            depth = _pc.calculate(depth);
        }

        // Without a colour frame the second argument is an empty view, which export_to_ply tests
        // before it touches any image data.
        export_to_ply(points(depth), video_frame(color));
        source.frame_ready(data);
    }

    // An option is on unless it reads exactly 0 (a value that is not a number is on).
    bool is_on(kv2_option option) const { return !(get_option(option) == 0); }

    // Colour is taken only from frames of three or four bytes per pixel in
    // RGB or BGR order.
    static bool colour_source(const video_frame& c, bool& bgr) {
        // Both the format and the pixel size must agree: RGB8 passes only with 24 bits and BGRA8
        // only with 32. With any other format the cloud is still written, but without colour.
        const auto f = c.get_profile().format();
        bgr = f == KV2_FORMAT_BGR8 || f == KV2_FORMAT_BGRA8;
        const int bpp = c.get_bits_per_pixel();
        return (f == KV2_FORMAT_RGB8 || f == KV2_FORMAT_BGR8) ? bpp == 24
               : (f == KV2_FORMAT_RGBA8 || f == KV2_FORMAT_BGRA8) ? bpp == 32
                                                                 : false;
    }

    // Takes both frames by value, so the raw vertex and pixel pointers obtained below stay backed
    // by held references until the file is written.
    void export_to_ply(points p, video_frame color) {
        bool use_texcoords = color && !is_on(OPTION_IGNORE_COLOR);
        bool bgr = false;
        if (use_texcoords) use_texcoords = colour_source(color, bgr);
        const bool mesh = is_on(OPTION_PLY_MESH);
        const bool use_normals = is_on(OPTION_PLY_NORMALS);
        const bool binary = is_on(OPTION_PLY_BINARY);

        const vertex* verts = p.get_vertices();
        const texture_coordinate* texcoords = p.get_texture_coordinates();
        const uint8_t* texture_data = nullptr;
        int tw = 0, th = 0, tbpp = 0, tstride = 0;
        if (use_texcoords) {
            texture_data = static_cast<const uint8_t*>(color.get_data());
            tw = color.get_width();
            th = color.get_height();
            tbpp = color.get_bytes_per_pixel();
            tstride = color.get_stride_in_bytes();
        }
        // Size of the image in bytes, widened before multiplying so that a large height times
        // stride does not overflow int.
        const long long texture_size = static_cast<long long>(th) * tstride;

        std::vector<vertex> new_verts;
        std::vector<std::array<uint8_t, 3>> new_tex;
        // Maps a source point's index to its index in new_verts, with -1 for a dropped point. If
        // points 0 and 2 are kept and 1 is dropped, it holds 0, -1, 1. Faces must go through this
        // map, since the file contains only the kept points.
        std::vector<long long> idx_map(p.size(), -1);
        new_verts.reserve(p.size());
        if (use_texcoords) new_tex.reserve(p.size());

        for (size_t i = 0; i < p.size(); ++i) {
            const vertex& v = verts[i];
            // Drops a point when no coordinate reaches 1e-6 in magnitude, which covers (0, 0, 0).
            // The condition is negated so that a point whose coordinates are all not-a-number is
            // dropped too.
            if (!(std::fabs(static_cast<double>(v.x)) >= 1e-6 || std::fabs(static_cast<double>(v.y)) >= 1e-6 ||
                  std::fabs(static_cast<double>(v.z)) >= 1e-6))
                continue;
            idx_map[i] = static_cast<long long>(new_verts.size());
            // Negating y and z is a half turn about the x axis, so handedness is kept. It must
            // match flip(), which the normals are computed from.
            new_verts.push_back({v.x, -v.y, -v.z});
            if (use_texcoords) {
                // For a 640-pixel width, u = 0.5 gives 320.5 and so column 320, while u = 1 gives
                // 640.5 and is limited to 639.
                const int px = texel(tw * texcoords[i].u + 0.5f, tw);
                const int py = texel(th * texcoords[i].v + 0.5f, th);
                // Rows are stepped by stride rather than width, so padding at the end of a row is
                // skipped. With 3 bytes per pixel and a stride of 1920, pixel (320, 240) starts at
                // 240 * 1920 + 320 * 3 = 461760.
                const long long offset = static_cast<long long>(px) * tbpp + static_cast<long long>(py) * tstride;
                std::array<uint8_t, 3> rgb{0, 0, 0};
                // The last byte read is offset + 2, so that is the one compared with the image
                // size. A texel that fails the test stays black, and a fourth byte per pixel is
                // never read.
                if (offset >= 0 && offset + 2 < texture_size) {
                    rgb = {texture_data[offset], texture_data[offset + 1], texture_data[offset + 2]};
                    if (bgr) std::swap(rgb[0], rgb[2]);
                }
                // Pushed for each kept vertex, even when black, so that new_tex and new_verts
                // share one index.
                new_tex.push_back(rgb);
            }
        }

        // The view leaves width and height at 0 when the profile is not a video profile, and the
        // mesh step is then skipped.
        const video_stream_profile profile(p.get_profile());
        const int width = profile.width(), height = profile.height();
        const float threshold = get_option(OPTION_PLY_THRESHOLD);
        std::vector<std::array<uint64_t, 3>> faces;
        // One list of face normals per kept vertex; left empty when normals will not be written.
        std::vector<std::vector<vertex>> face_normals(use_normals && mesh ? new_verts.size() : 0);
        // Meshing relies on one point per pixel, in row order.
        if (mesh && width > 1 && height > 1 && p.size() == static_cast<size_t>(width) * height) {
            for (int x = 0; x < width - 1; ++x)
                for (int y = 0; y < height - 1; ++y) {
                    // The corners of one grid cell: a and b on one row, c and d below them. With
                    // width 640, x = 2 and y = 1 they are 642, 643, 1282 and 1283. Both loops stop
                    // one short so that b, c and d exist.
                    const size_t a = static_cast<size_t>(y) * width + x, b = a + 1, c = a + width, d = c + 1;
                    const float za = verts[a].z, zb = verts[b].z, zc = verts[c].z, zd = verts[d].z;
                    // A depth of exactly 0 at any corner leaves a hole instead of a triangle
                    // stretched to the origin.
                    if (!(za != 0 && zb != 0 && zc != 0 && zd != 0)) continue;
                    // Compares depth along the four sides of the cell so that surfaces at
                    // different distances are not joined. With a threshold of 0.05, neighbours at
                    // 1.00 and 1.04 connect and 1.00 and 1.06 do not. The comparison is strict, so
                    // a threshold of 0 yields no faces, and a depth that is not a number fails it.
                    if (!(std::fabs(za - zb) < threshold && std::fabs(za - zc) < threshold &&
                          std::fabs(zb - zd) < threshold && std::fabs(zc - zd) < threshold))
                        continue;
                    // Still needed after the depth test: a point such as (0, 0, 1e-7) has a
                    // non-zero depth but was dropped, and its -1 would become a huge unsigned
                    // index.
                    if (idx_map[a] < 0 || idx_map[b] < 0 || idx_map[c] < 0 || idx_map[d] < 0) continue;
                    const uint64_t ia = idx_map[a], ib = idx_map[b], ic = idx_map[c], id = idx_map[d];
                    // Splits the cell along the diagonal a-d. Both triangles wind the same way,
                    // and the cross products below use the same winding, so normals and faces
                    // agree.
                    faces.push_back({ia, id, ib});
                    faces.push_back({id, ia, ic});
                    if (use_normals) {
                        const vertex A = flip(verts[a]), B = flip(verts[b]), C = flip(verts[c]), D = flip(verts[d]);
                        // With flipped corners A (0, 0, 0), B (1, 0, 0), C (0, -1, 0) and D (1,
                        // -1, 0), both n1 and n2 come out as (0, 0, 1).
                        const vertex n1 = cross(sub(D, A), sub(B, A));
                        const vertex n2 = cross(sub(C, A), sub(D, A));
                        // Corners a and d lie on the diagonal and belong to both triangles, so
                        // they collect both normals; b and c collect one each.
                        face_normals[ia].push_back(n1);
                        face_normals[ia].push_back(n2);
                        face_normals[ib].push_back(n1);
                        face_normals[ic].push_back(n2);
                        face_normals[id].push_back(n1);
                        face_normals[id].push_back(n2);
                    }
                }
        }

        std::vector<vertex> normals;
        if (mesh && use_normals && !new_verts.empty()) {
            normals.reserve(new_verts.size());
            for (const auto& list : face_normals) {
                vertex sum{0, 0, 0};
                // The face normals are summed without being normalised. A cross product's length
                // is twice the triangle's area, so larger triangles weigh more in the vertex
                // normal.
                for (const auto& n : list) sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
                // A vertex in no face gets a zero normal, which avoids dividing by a zero length
                // and keeps normals aligned with new_verts.
                if (list.empty()) {
                    normals.push_back({0, 0, 0});
                    continue;
                }
                const float len = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
                normals.push_back({sum.x / len, sum.y / len, sum.z / len});
            }
        }

        // Normals come from faces, so they are announced only when meshing is on as well;
        // otherwise the body would index an empty vector.
        write(new_verts, new_tex, normals, faces, use_texcoords, mesh, mesh && use_normals, binary);
    }

    // Writes into a temporary file beside the target and renames it over the
    // target, so a failed write leaves no half-written file.
    void write(const std::vector<vertex>& verts, const std::vector<std::array<uint8_t, 3>>& tex,
               const std::vector<vertex>& normals, const std::vector<std::array<uint64_t, 3>>& faces, bool colour,
               bool mesh, bool with_normals, bool binary) const {
        // Sharing the target's directory keeps the rename within one file system.
        const std::string tmp = fname + ".partial";
        bool ok;
        {
            // Truncation discards whatever an earlier interrupted run left under the temporary
            // name.
            std::ofstream out(tmp, std::ios::out | std::ios::trunc);
            out << "ply\n";
            out << (binary ? "format binary_little_endian 1.0\n" : "format ascii 1.0\n");
            out << "comment pointcloud saved from Korvane Viewer\n";
            out << "element vertex " << verts.size() << "\n";
            // Expands to "float32" with a 4-byte float. The properties must be declared in the
            // order the bodies write them: position, normal, colour.
            out << "property float" << sizeof(float) * 8 << " x\n";
            out << "property float" << sizeof(float) * 8 << " y\n";
            out << "property float" << sizeof(float) * 8 << " z\n";
            if (with_normals) {
                out << "property float" << sizeof(float) * 8 << " nx\n";
                out << "property float" << sizeof(float) * 8 << " ny\n";
                out << "property float" << sizeof(float) * 8 << " nz\n";
            }
            if (colour) {
                out << "property uchar red\n";
                out << "property uchar green\n";
                out << "property uchar blue\n";
            }
            if (mesh) {
                // Written even when there are no faces; the count is then 0.
                out << "element face " << faces.size() << "\n";
                out << "property list uchar int vertex_indices\n";
            }
            out << "end_header\n";
            if (binary) {
                // Closing flushes the header to disk before the second stream appends, so the body
                // lands after end_header.
                out.close();
                ok = !out.fail();
                if (ok) {
                    // Binary mode prevents newline translation, which would corrupt bytes that
                    // happen to equal a line feed.
                    std::ofstream body(tmp, std::ios::app | std::ios::binary);
                    write_binary_body(body, verts, tex, normals, faces, colour, mesh, with_normals);
                    body.close();
                    ok = !body.fail();
                }
            } else {
                write_text_body(out, verts, tex, normals, faces, colour, mesh, with_normals);
                // The state is checked after close, because buffered data may only fail to reach
                // the disk at that point.
                out.close();
                ok = !out.fail();
            }
        }
        // The rename is attempted only after a successful write. On either failure the temporary
        // file is removed and the caller gets an exception.
        if (!ok || std::rename(tmp.c_str(), fname.c_str()) != 0) {
            std::remove(tmp.c_str());
            throw std::runtime_error("Failed to write PLY file " + fname);
        }
    }

    static void write_binary_body(std::ostream& out, const std::vector<vertex>& verts,
                                  const std::vector<std::array<uint8_t, 3>>& tex, const std::vector<vertex>& normals,
                                  const std::vector<std::array<uint64_t, 3>>& faces, bool colour, bool mesh,
                                  bool with_normals) {
        // The header states little endian unconditionally and floats are copied from memory as
        // they are, so a big-endian build is refused at compile time.
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the PLY body is written in host byte order");
        for (size_t i = 0; i < verts.size(); ++i) {
            // Copies x, y and z in one go, relying on vertex holding them as three consecutive
            // floats. A vertex with normal and colour takes 12 + 12 + 3 = 27 bytes, without
            // padding.
            out.write(reinterpret_cast<const char*>(&verts[i]), 3 * sizeof(float));
            if (with_normals) out.write(reinterpret_cast<const char*>(&normals[i]), 3 * sizeof(float));
            if (colour) out.write(reinterpret_cast<const char*>(tex[i].data()), 3);
        }
        if (mesh) {
            for (const auto& f : faces) {
                const uint8_t n = 3;
                out.write(reinterpret_cast<const char*>(&n), 1);
                for (uint64_t index : f) {
                    // The header declares the indices as int, so each is narrowed from 64 to 32
                    // bits. A face therefore takes 1 + 3 * 4 = 13 bytes.
                    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(index));
                    out.write(reinterpret_cast<const char*>(&low), sizeof low);
                }
            }
        }
    }

    static void write_text_body(std::ostream& out, const std::vector<vertex>& verts,
                                const std::vector<std::array<uint8_t, 3>>& tex, const std::vector<vertex>& normals,
                                const std::vector<std::array<uint64_t, 3>>& faces, bool colour, bool mesh,
                                bool with_normals) {
        for (size_t i = 0; i < verts.size(); ++i) {
            out << verts[i].x << " " << verts[i].y << " " << verts[i].z << " ";
            if (with_normals) out << normals[i].x << " " << normals[i].y << " " << normals[i].z << " ";
            // Converted to unsigned because a uint8_t would be printed as a character instead of a
            // number.
            if (colour) out << unsigned(tex[i][0]) << " " << unsigned(tex[i][1]) << " " << unsigned(tex[i][2]) << " ";
            out << "\n";
        }
        if (mesh)
            for (const auto& f : faces) out << "3 " << f[0] << " " << f[1] << " " << f[2] << " " << "\n";
    }

    // Pixel index from w * u + 0.5, truncated and limited to 0 .. size - 1.
    static int texel(float v, int size) {
        if (!(v > 0)) return 0;  // negative, or not a number
        // The range is checked before the cast, since converting a float that does not fit into
        // int is undefined.
        if (v >= static_cast<float>(size)) return size - 1;
        return static_cast<int>(v);
    }
    static vertex flip(const vertex& v) { return {v.x, -v.y, -v.z}; }
    static vertex sub(const vertex& a, const vertex& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    // Not commutative: swapping the arguments reverses the normal.
    static vertex cross(const vertex& a, const vertex& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }

    pointcloud _pc;
    std::string fname;
};

}  // namespace kv2
