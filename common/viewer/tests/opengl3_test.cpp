/*
 * Exercises the thin OpenGL layer against a real context by drawing into a 32 x 32 window and
 * reading pixels and state back. Error tests raise OpenGL errors on purpose and compare the thrown
 * text. Shader and buffer tests check how bad input is refused, and the drawing tests go from a
 * solid texture through a shader and the 2D visualizer to the colour of chosen pixels. The fixture
 * owns the window, so OpenGL calls are valid just inside its tests; the one plain test only
 * formats given error codes.
 */
#include "viewer/shell/opengl3.h"

#include "gl_context.h"

#include <gtest/gtest.h>

#include <array>

namespace kv2 {
namespace {

class opengl3 : public ::testing::Test {
protected:
    test::gl_window window{32, 32};

    // Coordinates start at the bottom-left corner, as in OpenGL, so y = 31 is the top row of this
    // window.
    std::array<unsigned char, 4> pixel(int x, int y) {
        std::array<unsigned char, 4> rgba{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    GLuint solid_texture(unsigned char r, unsigned char g, unsigned char b) {
        const unsigned char texels[] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        // Needed for the texture to be usable: the default minifying filter expects mipmaps and
        // only level 0 is uploaded. Nearest sampling also keeps the colour exact.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }
};

// Takes alpha from the opacity uniform and ignores the texture's own alpha. The varying and
// uniform names have to match those of the vertex source and the shader class it is combined with.
const char* const plain_fragment = R"(#version 110
varying vec2 textCoords;
uniform sampler2D textureSampler;
uniform float opacity;
void main(void) { gl_FragColor = vec4(texture2D(textureSampler, textCoords).rgb, opacity); }
)";

std::string thrown_message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // A visible marker instead of an empty string, so a missing exception cannot be mistaken for
    // an exception without text. Exceptions of other types pass through and fail the test.
    return "<nothing thrown>";
}

TEST(gl_errors, one_line_per_code_in_order) {
    EXPECT_EQ(describe_gl_errors({GL_INVALID_ENUM, GL_INVALID_VALUE}, "/src/view.cpp", 12),
              "GL_INVALID_ENUM - view.cpp:12\nGL_INVALID_VALUE - view.cpp:12\n");
    // 1283 and 1284, the stack overflow and underflow codes, have no name of their own here and
    // are written as GL_Unknown.
    EXPECT_EQ(describe_gl_errors({1281, 1282, 1283, 1284, 1285, 1286}, "a.cpp", 1),
              "GL_INVALID_VALUE - a.cpp:1\nGL_INVALID_OPERATION - a.cpp:1\nGL_Unknown - a.cpp:1\n"
              "GL_Unknown - a.cpp:1\nGL_OUT_OF_MEMORY - a.cpp:1\n"
              "GL_INVALID_FRAMEBUFFER_OPERATION - a.cpp:1\n");
}

TEST_F(opengl3, error_check_throws_the_pending_error_and_clears_it) {
    EXPECT_NO_THROW(check_gl_error("view.cpp", 7));
    glEnable(0xFFFF);  // GL_INVALID_ENUM
    EXPECT_EQ(thrown_message([] { check_gl_error("/src/view.cpp", 12); }),
              "GL_INVALID_ENUM - view.cpp:12\n");
    // The check has consumed the error, so an unrelated later check does not report it again.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(opengl3, error_check_names_unlisted_codes_unknown) {
    GLint depth = 0;
    // The limit counts the matrix that is already on the stack. With a limit of 32, for example,
    // 31 pushes succeed and the 32nd overflows.
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &depth);
    glMatrixMode(GL_MODELVIEW);
    for (int i = 0; i < depth; ++i) glPushMatrix();  // one push too many: 1283
    // Taken before the pops, because the last of them finds nothing to remove and raises an error
    // of its own.
    const std::string message = thrown_message([] { check_gl_error("a.cpp", 3); });
    for (int i = 0; i < depth; ++i) glPopMatrix();
    EXPECT_EQ(message, "GL_Unknown - a.cpp:3\n");
}

TEST_F(opengl3, shader_failures_throw_with_the_driver_log) {
    // The source is valid; the type value alone, cast from outside the listed ones, causes this
    // refusal.
    EXPECT_EQ(thrown_message([] { shader s("void main(){}", static_cast<shader_type>(2)); }),
              "Unknown shader type!");

    testing::internal::CaptureStderr();
    const std::string compile =
        thrown_message([] { shader s("#version 110\nvoid main( {", shader_type::vertex); });
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(compile, "<nothing thrown>");
    EXPECT_FALSE(compile.empty());
    // Driver texts differ, so the test asks just that the log is not empty and that stderr
    // received the same text as the exception.
    EXPECT_NE(logged.find(compile), std::string::npos);

    // Both stages compile, but no stage has a main: the link fails.
    testing::internal::CaptureStderr();
    const std::string link = thrown_message([] {
        shader_program::load("#version 110\nvoid helper(){}\n", "#version 110\nvoid other(){}\n",
                             "position", "textureCoords");
    });
    // Ends the capture and drops the text; googletest allows a single stderr capture at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_NE(link, "<nothing thrown>");
    // A failed link leaves no pending OpenGL error for the next check to trip over.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(opengl3, vbo_of_unknown_kind_is_refused) {
    // Construction accepts the unknown kind; the refusal comes with the upload.
    vbo buffer(static_cast<vbo_type>(5));
    const float data[3] = {1, 2, 3};
    EXPECT_EQ(thrown_message([&] { buffer.upload(0, data, 3, 1); }), "Not supported VBO type!");
}

TEST_F(opengl3, quad_mesh_covers_the_viewport) {
    const mesh quad = make_quad();
    ASSERT_EQ(quad.positions.size(), 4u);
    // Two index triples share the four corners, hence the triangle count of 2 below.
    ASSERT_EQ(quad.indexes.size(), 2u);
    EXPECT_TRUE(quad.normals.empty());
    EXPECT_TRUE(quad.tangents.empty());
    EXPECT_EQ(quad.uvs[0], (float2{0.f, 1.f}));  // v flipped: bottom-left samples row 1
    auto geometry = vao::create(quad);
    EXPECT_EQ(geometry->triangle_count(), 2);
}

TEST_F(opengl3, visualizer_blends_the_texture_and_restores_state) {
    auto shader = std::make_shared<texture_2d_shader>(texture_2d_shader::default_vertex_source(),
                                                      plain_fragment);
    visualizer_2d visualizer(shader);
    // This placement would leave most of the window uncovered. The corner pixels and the values
    // checked at the end show that draw_texture replaces it with position 0 and scale 1.
    visualizer.set_position_and_scale({0.5f, 0.5f}, {0.1f, 0.1f});
    const GLuint texture = solid_texture(255, 0, 0);

    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    visualizer.draw_texture(texture, 0.5f);

    for (auto [x, y] : {std::pair{0, 0}, {31, 31}, {16, 5}}) {
        const auto rgba = pixel(x, y);
        // Half of red over blue: 255 * 0.5 = 127.5 in both channels, and the tolerance of 2 allows
        // for rounding.
        EXPECT_NEAR(rgba[0], 128, 2) << x << "," << y;
        EXPECT_EQ(rgba[1], 0);
        EXPECT_NEAR(rgba[2], 128, 2);
    }
    // Blending, the current program and the vertex attributes must be off again, or they would
    // affect whatever is drawn next.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    for (GLuint attribute = 0; attribute < 4; ++attribute) {
        // Starts at the value that fails, so a query that writes nothing cannot pass.
        GLint enabled = 1;
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, 0) << attribute;
    }
    EXPECT_EQ(visualizer.position(), (float2{0.f, 0.f}));
    EXPECT_EQ(visualizer.scale(), (float2{1.f, 1.f}));
    glDeleteTextures(1, &texture);
}

TEST_F(opengl3, splash_shader_adds_rays_with_power) {
    auto splash = std::make_shared<splash_screen_shader>();
    visualizer_2d visualizer(splash);
    const GLuint texture = solid_texture(100, 100, 100);
    auto draw_with_power = [&](float power) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Uniforms go to the program in use, so the shader is bound while the two are set.
        splash->begin();
        splash->set_power(power);
        splash->set_ray_center({0.5f, 0.5f});
        splash->end();
        visualizer.draw_texture(texture, 1.f);
        return pixel(8, 8);
    };
    // With power 0 the rays add nothing and the texture's 100 comes through, which makes this the
    // baseline for the lit picture.
    const auto plain = draw_with_power(0.f);
    EXPECT_NEAR(plain[0], 100, 2);
    EXPECT_NEAR(plain[2], 100, 2);
    const auto lit = draw_with_power(0.9f);
    EXPECT_GT(lit[0], plain[0] + 10);
    // The rays are tinted (80, 99, 115): blue grows more than red.
    EXPECT_GT(lit[2] - plain[2], lit[0] - plain[0]);
    glDeleteTextures(1, &texture);
}

}  // namespace
}  // namespace kv2
