// The skybox: six built-in pictures on the faces of a cube that moves with
// the camera, just inside the 3D view's far plane.
#include "viewer/blocks/skybox.h"

#include "viewer/shell/opengl3.h"

#include <epoxy/gl.h>
#include <stb_image.h>

namespace kv2 {

// Decodes one built-in picture into a new texture. It needs a current GL context and leaves no 2D
// texture bound.
void skybox::load(std::shared_ptr<texture_buffer>& face, const resource& image) {
    face = std::make_shared<texture_buffer>();
    int w = 0, h = 0, n = 0;
    // The final 3 asks for RGB whatever the picture holds, which matches the GL_RGB upload below;
    // n receives the picture's own channel count and is not used.
    unsigned char* pixels = stbi_load_from_memory(image.data, static_cast<int>(image.size), &w, &h, &n, 3);
    if (!pixels) w = h = 0;  // an empty texture
    face->ensure_texture();
    ++textures_made_;
    glBindTexture(GL_TEXTURE_2D, face->texture_name());
    // Decoded rows have no padding. A picture 5 pixels wide has 15-byte rows, which the default
    // alignment of 4 would read as 16, skewing the picture. The default is put back after the
    // upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // There are no mipmaps, and GL's default minifying filter needs them, so without this the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glBindTexture(GL_TEXTURE_2D, 0);
    // glTexImage2D has copied the pixels by now, so they can be released.
    if (pixels) stbi_image_free(pixels);
}

// Draws in the caller's current matrix, with the pictures loaded on the first call. The cube is
// centred on position, so moving the camera never brings a face nearer.
void skybox::render(const float3& position) {
    // The faces of a context that is gone are loaded again.
    if (!initialised_ || generation_ != gl_context_generation()) {
        load(face_pos_z, resources::skybox_pos_z());
        load(face_neg_z, resources::skybox_neg_z());
        load(face_neg_x, resources::skybox_neg_x());
        load(face_pos_x, resources::skybox_pos_x());
        load(face_neg_y, resources::skybox_neg_y());
        load(face_pos_y, resources::skybox_pos_y());
        initialised_ = true;
        generation_ = gl_context_generation();
    }

    glEnable(GL_TEXTURE_2D);
    // The current colour tints textures in GL's default mode; white leaves the pictures as they
    // are.
    glColor3f(1, 1, 1);
    glTranslatef(position.x, position.y, position.z);

    // Slightly less than the 50 the corners reach, so neighbouring faces cross by 0.001 at the
    // edges instead of leaving a gap.
    constexpr float d = 49.999f;
    // Corners in strip order, each (first, second) of the face's two free
    // axes with its texture coordinates.
    struct corner {
        float a, b, u, v;
    };
    // Binds the face's texture before glBegin, since binding is not allowed between glBegin and
    // glEnd. The vertex argument puts the two free coordinates on the right axes and adds the
    // fixed one.
    const auto face = [](texture_buffer& t, const corner (&c)[4], auto&& vertex) {
        glBindTexture(GL_TEXTURE_2D, t.texture_name());
        glBegin(GL_QUAD_STRIP);
        for (const corner& k : c) {
            glTexCoord2f(k.u, k.v);
            vertex(k.a, k.b);
        }
        glEnd();
    };
    face(*face_pos_z, {{-50, 50, 0, 1}, {-50, -50, 0, 0}, {50, 50, 1, 1}, {50, -50, 1, 0}},
         [](float x, float y) { glVertex3f(x, y, d); });
    // Here u runs against x, unlike the opposite face: seen from inside the cube, left and right
    // swap when looking the other way.
    face(*face_neg_z, {{-50, 50, 1, 1}, {-50, -50, 1, 0}, {50, 50, 0, 1}, {50, -50, 0, 0}},
         [](float x, float y) { glVertex3f(x, y, -d); });
    face(*face_neg_x, {{-50, 50, 1, 0}, {-50, -50, 0, 0}, {50, 50, 1, 1}, {50, -50, 0, 1}},
         [](float y, float z) { glVertex3f(-d, y, z); });
    face(*face_pos_x, {{-50, 50, 0, 0}, {-50, -50, 1, 0}, {50, 50, 0, 1}, {50, -50, 1, 1}},
         [](float y, float z) { glVertex3f(d, y, z); });
    face(*face_pos_y, {{-50, 50, 0, 0}, {-50, -50, 0, 1}, {50, 50, 1, 0}, {50, -50, 1, 1}},
         [](float x, float z) { glVertex3f(x, d, z); });
    face(*face_neg_y, {{-50, 50, 0, 1}, {-50, -50, 0, 0}, {50, 50, 1, 1}, {50, -50, 1, 0}},
         [](float x, float z) { glVertex3f(x, -d, z); });

    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    // Undoes the earlier translation, as the matrix was not pushed; the matrix mode must therefore
    // be the same at both calls.
    glTranslatef(-position.x, -position.y, -position.z);
}

}  // namespace kv2
