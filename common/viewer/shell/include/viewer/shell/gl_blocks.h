// The viewer's blocks of the SDK's GL companion library, as filters of the
// class wrapper (each with a frame queue of 1).
#pragma once

#include <kvwrap/kvwrap.h>
#include <korvane2/kv2_gl.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace kv2::gl {

namespace detail {
inline std::shared_ptr<kv2_processing_block> create(kv2_processing_block* (*make)(int, kv2_error**)) {
    kv2_error* e = nullptr;
    std::shared_ptr<kv2_processing_block> block(make(KV2_API_VERSION, &e), kv2_delete_processing_block);
    error::handle(e);
    if (!block) throw std::runtime_error("the GL library made no block");
    return block;
}
}  // namespace detail

using matrix4 = std::array<float, 16>;  // column-major

// A block that draws into the current GL context with three matrices.
class renderer : public filter {
public:
    void set_matrix(kv2_gl_matrix_type type, matrix4 m) {
        kv2_error* e = nullptr;
        kv2_gl_set_matrix(_block.get(), type, m.data(), &e);
        error::handle(e);
    }

protected:
    explicit renderer(std::shared_ptr<kv2_processing_block> block) : filter(std::move(block), 1) {}
};

class camera_renderer : public renderer {
public:
    camera_renderer() : renderer(detail::create(kv2_gl_create_camera_renderer)) {}
};

class pointcloud_renderer : public renderer {
public:
    pointcloud_renderer() : renderer(detail::create(kv2_gl_create_pointcloud_renderer)) {}
};

// Video frames in, GPU frames out once GL processing is on.
class uploader : public filter {
public:
    uploader() : filter(detail::create(kv2_gl_create_uploader), 1) {}
    frame upload(frame f) { return process(std::move(f)); }
};

// Depth in, points out; with GL processing the points live in textures.
class pointcloud : public filter {
public:
    pointcloud() : filter(detail::create(kv2_gl_create_pointcloud), 1) {}

    points calculate(frame depth) const {
        frame result = process(std::move(depth));
        if (result.is<points>()) return points(result);
        if (frameset set = result)
            for (frame part : set)
                if (part.is<points>()) return points(part);
        throw std::runtime_error("Error occured during execution of the processing block! See the log for more info");
    }

    // The texture stream of the next points: that frame's stream, format and index.
    void map_to(frame mapped) {
        const stream_profile p = mapped.get_profile();
        set_option(KV2_OPTION_STREAM_FILTER, static_cast<float>(p.stream_type()));
        set_option(KV2_OPTION_STREAM_FORMAT_FILTER, static_cast<float>(p.format()));
        set_option(KV2_OPTION_STREAM_INDEX_FILTER, static_cast<float>(p.stream_index()));
        process(std::move(mapped));
    }
};

// The display blocks of a sensor's stream views: the depth colouriser and the
// decoders of the packed colour formats into RGB8.
class colorizer : public kv2::colorizer {
public:
    colorizer() = default;
};

class yuv_decoder : public filter {
public:
    yuv_decoder() : filter(create(), 1) {}

private:
    static std::shared_ptr<kv2_processing_block> create() {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_processing_block> block(kv2_create_yuv_decoder_block(KV2_FORMAT_RGB8, &e),
                                                    kv2_delete_processing_block);
        error::handle(e);
        return block;
    }
};
class yuy_decoder : public yuv_decoder {};
class m420_decoder : public yuv_decoder {};
class y411_decoder : public yuv_decoder {};

}  // namespace kv2::gl
