// Fonts and images embedded in the program.
#pragma once

#include <cstddef>

namespace kv2 {

struct resource {
    const unsigned char* data;
    size_t size;
};

namespace resources {
resource karla_regular();  // TrueType
resource anonymous_pro();  // TrueType
resource icon_font();      // TrueType, private-use code points
resource icon_16();        // PNG, RGBA
resource icon_24();
resource icon_64();
resource icon_256();
resource splash_logo();    // PNG, 1920 x 1080 RGBA
resource skybox_pos_x();   // JPEG faces of the 3D view's skybox
resource skybox_neg_x();
resource skybox_pos_y();
resource skybox_neg_y();
resource skybox_pos_z();
resource skybox_neg_z();
}  // namespace resources

}  // namespace kv2
