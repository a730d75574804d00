// Draws the program's window icons and splash logo into PNG files: a lens
// ring around a field of projected dots, on a transparent background for the
// icons and on the splash screen's own background colour for the logo (the
// splash fades the logo in over that colour).
//   make_brand_images <output folder>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct canvas {
    int width, height;
    std::vector<unsigned char> rgba;
    canvas(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}

    // Blends a colour over pixel (x, y) with coverage `a`.
    void blend(int x, int y, float r, float g, float b, float a) {
        if (x < 0 || y < 0 || x >= width || y >= height || a <= 0) return;
        unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        const float da = p[3] / 255.f, out = a + da * (1 - a);
        auto mix = [&](unsigned char dst, float src) {
            return static_cast<unsigned char>(
                std::clamp((src * a + dst / 255.f * da * (1 - a)) / std::max(out, 1e-6f) * 255.f, 0.f, 255.f));
        };
        p[0] = mix(p[0], r), p[1] = mix(p[1], g), p[2] = mix(p[2], b);
        p[3] = static_cast<unsigned char>(std::clamp(out * 255.f, 0.f, 255.f));
    }
};

// The mark, centred at (cx, cy) with outer radius `radius`.
void draw_mark(canvas& c, float cx, float cy, float radius) {
    const float ring_outer = radius, ring_inner = radius * 0.82f;
    const float dot_pitch = std::max(radius * 0.11f, 2.5f), dot_radius = dot_pitch * 0.28f;
    const int x0 = static_cast<int>(cx - radius - 2), x1 = static_cast<int>(cx + radius + 2);
    const int y0 = static_cast<int>(cy - radius - 2), y1 = static_cast<int>(cy + radius + 2);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float px = x + 0.5f - cx, py = y + 0.5f - cy;
            const float d = std::sqrt(px * px + py * py);
            // The lens ring, light blue, anti-aliased on both edges.
            const float ring = std::clamp(ring_outer - d + 0.5f, 0.f, 1.f) * std::clamp(d - ring_inner + 0.5f, 0.f, 1.f);
            c.blend(x, y, 0.f, 0.68f, 0.94f, ring);
            // The dot field inside, fading towards the rim.
            if (d < ring_inner * 0.9f) {
                const float gx = std::round(px / dot_pitch) * dot_pitch, gy = std::round(py / dot_pitch) * dot_pitch;
                const float dd = std::sqrt((px - gx) * (px - gx) + (py - gy) * (py - gy));
                const float dot = std::clamp(dot_radius - dd + 0.5f, 0.f, 1.f);
                const float fade = 1.f - d / (ring_inner * 0.9f);
                c.blend(x, y, 0.76f, 0.84f, 0.9f, dot * (0.35f + 0.65f * fade));
            }
        }
}

bool write(const canvas& c, const std::string& path) {
    return stbi_write_png(path.c_str(), c.width, c.height, 4, c.rgba.data(), c.width * 4) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_brand_images <output folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    for (int size : {16, 24, 64, 256}) {
        canvas icon(size, size);
        draw_mark(icon, size / 2.f, size / 2.f, size / 2.f - 0.5f);
        if (!write(icon, out + "/icon_" + std::to_string(size) + ".png")) return 1;
    }
    canvas logo(1920, 1080);
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x) logo.blend(x, y, 0.036f, 0.044f, 0.051f, 1.f);
    draw_mark(logo, 960.f, 470.f, 150.f);
    return write(logo, out + "/splash_logo.png") ? 0 : 1;
}
