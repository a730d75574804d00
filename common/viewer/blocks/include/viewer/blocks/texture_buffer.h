// The GL texture of one stream view with its two frame queues: queue 0 takes
// every frame handed to the upload, queue 1 the frame that was rendered into
// the texture (after colourising or decoding). Shared by the stream view,
// the 2D and 3D views and the dialogs. Also the small immediate-mode drawing
// routines of the stream tiles. GL work on the UI thread only.
#pragma once

#include "viewer/shell/float_types.h"

#include <kvwrap/kvwrap.h>

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv2 {

class texture_buffer {
public:
    texture_buffer();
    texture_buffer(const texture_buffer&) = delete;
    texture_buffer& operator=(const texture_buffer&) = delete;

    // The name to draw with: a GPU frame's texture when the newest rendered
    // frame is one (points: texture gpu_texture_index, pictures: their RGB
    // texture), else the buffer's own texture. Takes the newest rendered
    // frame from queue 1 first. 0 when nothing can be drawn.
    unsigned current_texture_id();

    // A new reference to the newest frame of queue `index` (0 raw, 1
    // rendered), moving a waiting frame into `last` first; empty when none
    // ever arrived.
    frame last_frame(int index);

    // Queues the frame, converts it by its format into the texture (created
    // on first use) and queues what was shown. `preferred` picks one of a
    // frame's pictures: 1 raw 16-bit, 19 float disparity, 3 point vertices;
    // 0 the default. Throws std::runtime_error for formats that cannot be
    // shown; queue 0 has the frame then, queue 1 has not.
    void upload(frame f, int preferred = 0);

    // The value of pixel (x, y) of the newest frame of queue 0: 16-bit depth,
    // disparity and Y16 values, 8-bit grey, float disparity. False for other
    // formats, for a pixel outside the frame and without a video frame.
    bool pick_value(int x, int y, float& value);

    // Draws a motion vector (or just the rings and axes with `clear`) and
    // copies the 768 x 768 picture into the bound texture.
    void render_motion_vector(float x, float y, float z, bool clear);
    // Draws a pose's axes over a floor grid and copies the 1024 x 1024
    // picture into the bound texture.
    void render_pose(const kv2_pose& pose);

    // The overview of the whole frame in a corner of a zoomed tile.
    void draw_zoom_overview(const rect& tile, const rect& zoom);

    // The buffer's own texture in the current context; 0 when it was made in
    // a context that is gone (the name is then forgotten, never deleted).
    GLuint texture_name();
    // Makes the buffer's own texture in the current context when it has none.
    void ensure_texture();

    uint32_t texture = 0;
    frame_queue last_queue[2];
    frame last[2];
    std::shared_ptr<kv2::colorizer> colorizer;
    std::shared_ptr<processing_block> yuy_decoder;
    std::shared_ptr<processing_block> m420_decoder;
    std::shared_ptr<processing_block> y411_decoder;
    bool overview_shown = false;
    rect overview_rect{};
    int gpu_texture_index = 0;

private:
    // Puts the frame's picture into the bound texture; returns what was shown.
    frame render(const frame& f, int preferred);
    // Runs a decoder or colouriser over one frame; empty when it gave none.
    static frame run_block(processing_block& block, const frame& f);
    // glTexImage2D of the frame's picture, rows of `stride` bytes.
    void upload_pixels(GLint internal, GLenum format, GLenum type, int width, int height, const void* data,
                       int stride, size_t data_size);
    void upload_black(int width, int height);
    // Uploads a decoded or colourised picture at its own size; true when the
    // result is a video frame (it is then what was shown).
    bool upload_converted(const frame& converted);

    uint64_t generation_ = 0;  // GL context generation of `texture`
    std::vector<unsigned char> black_;
};

// Column-major 4 x 4 matrix of a pose: B * ((T * R) * A).
std::array<float, 16> pose_to_matrix(const kv2_pose& pose);

// Red, green and blue arrows along x, y and z.
void draw_axes(float length, float line_width);
// A circle of 51 points in the plane spanned by u and v.
void draw_ring(const float3& u, const float3& v, float radius, const float3& centre, float grey);
// Bitmap text; the glyphs sit 7 pixels above y.
void draw_text_at(int x, int y, const char* text);
// Width of a text in the bitmap font, pixels.
int text_width(const char* text);
// One quad of the bound texture: the texture rectangle onto the screen rectangle.
void draw_textured_quad(const rect& tex, const rect& screen);
void draw_rect_outline(const rect& r, int line_width, bool cross);

// A combo over texts; true when the selection changed.
bool combo_from_strings(const std::string& label, const std::vector<std::string>& texts, int& index);

}  // namespace kv2
