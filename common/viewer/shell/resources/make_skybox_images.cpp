// Draws the six faces of the 3D view's skybox into JPEG files: a sky that
// brightens towards the horizon with soft bands of cloud, a darker ground
// below, and the horizon at the middle height of the four side faces. The
// top rows of a side face are the sky (the scene's y axis points down).
//   make_skybox_images <output folder>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int size = 512;

struct rgb {
    float r, g, b;
};

rgb mix(const rgb& a, const rgb& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

const rgb zenith{28, 52, 92}, horizon{120, 146, 172}, ground_near{70, 60, 48}, ground_far{98, 86, 72};

// Colour seen along direction (x, y, z), y down.
rgb sky(float x, float y, float z) {
    const float n = std::sqrt(x * x + y * y + z * z);
    const float up = -y / n;  // 1 straight up
    if (up < 0) return mix(ground_far, ground_near, std::min(1.f, -up * 2.f));
    rgb c = mix(horizon, zenith, std::pow(up, 0.6f));
    // Bands of cloud: a smooth pattern in the direction, thinning upwards.
    const float azimuth = std::atan2(z, x);
    const float band = 0.5f + 0.5f * std::sin(azimuth * 5 + std::sin(up * 9.f) * 2.f) * std::sin(up * 14.f + azimuth * 3);
    const float cloud = std::clamp((band - 0.55f) * 3.f, 0.f, 1.f) * (1 - up) * 0.5f;
    return mix(c, rgb{200, 208, 216}, cloud);
}

// The direction of pixel (i, j) of a face, with the same corner rules as
// the skybox's texture coordinates.
using face_map = void (*)(float u, float v, float& x, float& y, float& z);

bool write_face(const std::string& path, face_map map) {
    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 3);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            const float u = (i + 0.5f) / size, v = (j + 0.5f) / size;
            float x, y, z;
            map(u, v, x, y, z);
            const rgb c = sky(x, y, z);
            unsigned char* p = &pixels[(static_cast<size_t>(j) * size + i) * 3];
            p[0] = static_cast<unsigned char>(std::clamp(c.r, 0.f, 255.f));
            p[1] = static_cast<unsigned char>(std::clamp(c.g, 0.f, 255.f));
            p[2] = static_cast<unsigned char>(std::clamp(c.b, 0.f, 255.f));
        }
    return stbi_write_jpg(path.c_str(), size, size, 3, pixels.data(), 90) != 0;
}

float s(float t) { return t * 100 - 50; }  // texture coordinate to cube coordinate

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    bool ok = true;
    ok &= write_face(dir + "/skybox_pos_z.jpg", [](float u, float v, float& x, float& y, float& z) { x = s(u), y = s(v), z = 50; });
    ok &= write_face(dir + "/skybox_neg_z.jpg", [](float u, float v, float& x, float& y, float& z) { x = -s(u), y = s(v), z = -50; });
    ok &= write_face(dir + "/skybox_neg_x.jpg", [](float u, float v, float& x, float& y, float& z) { x = -50, y = s(v), z = s(u); });
    ok &= write_face(dir + "/skybox_pos_x.jpg", [](float u, float v, float& x, float& y, float& z) { x = 50, y = s(v), z = -s(u); });
    ok &= write_face(dir + "/skybox_pos_y.jpg", [](float u, float v, float& x, float& y, float& z) { x = s(u), y = 50, z = -s(v); });
    ok &= write_face(dir + "/skybox_neg_y.jpg", [](float u, float v, float& x, float& y, float& z) { x = s(u), y = -50, z = s(v); });
    return ok ? 0 : 1;
}
