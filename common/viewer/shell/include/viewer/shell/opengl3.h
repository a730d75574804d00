// Owning wrappers over the programmable OpenGL pipeline: the GL error check,
// shaders and programs, buffer and vertex-array objects, a quad mesh, the 2D
// texture shader, the splash-screen shader and a full-viewport texture drawer.
// Every call needs the window's GL context current (UI thread).
#pragma once

#include "viewer/shell/float_types.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv2 {

// Throws one std::runtime_error listing every pending GL error, one line each:
// "GL_<name> - <file>:<line>\n". Returns quietly when none is pending.
void check_gl_error(const char* file, unsigned line);

// The text check_gl_error throws for the given error codes.
std::string describe_gl_errors(const std::vector<GLenum>& codes, const char* file, unsigned line);

// Counts the creations of the window's GL context (first open, F8, reload).
// A GL name made under an older count belongs to a context that is gone and
// must not be used: a new object may carry the same name.
uint64_t gl_context_generation();
void advance_gl_context_generation();

}  // namespace kv2

#define KV2_CHECK_GL_ERROR() ::kv2::check_gl_error(__FILE__, __LINE__)

namespace kv2 {

// The vertex-array entry points: the standard ones, or those of
// GL_APPLE_vertex_array_object when the window found only that extension.
namespace vertex_arrays {
void use_apple_extension(bool on);
bool using_apple_extension();
void gen(GLsizei n, GLuint* names);
void bind(GLuint name);
void del(GLsizei n, const GLuint* names);
GLboolean is(GLuint name);
}  // namespace vertex_arrays

enum class shader_type { vertex = 0, fragment = 1 };

class shader {
public:
    shader(const std::string& source, shader_type type);
    ~shader();
    shader(const shader&) = delete;
    shader& operator=(const shader&) = delete;

    GLuint get_id() const { return id_; }

private:
    GLuint id_ = 0;
};

class shader_program {
public:
    shader_program();
    ~shader_program();
    shader_program(const shader_program&) = delete;
    shader_program& operator=(const shader_program&) = delete;

    // Keeps a reference to the caller's shader until link().
    void attach(const shader& s);
    // Links and validates; throws with the driver's log (or a fixed text when
    // the driver left it empty). The attached shaders are detached afterwards.
    void link();
    void begin() const;
    void end() const;
    GLint get_uniform_location(const std::string& name) const;
    GLuint get_id() const { return id_; }

    static std::unique_ptr<shader_program> load(const std::string& vertex_source,
                                                const std::string& fragment_source,
                                                const char* attribute0,
                                                const char* attribute1);

private:
    std::vector<const shader*> attached_;
    GLuint id_ = 0;
};

enum class vbo_type { array_buffer = 0, element_array_buffer = 1 };

class vbo {
public:
    explicit vbo(vbo_type type = vbo_type::array_buffer);
    ~vbo();
    vbo(const vbo&) = delete;
    vbo& operator=(const vbo&) = delete;

    void bind() const;
    void unbind() const;
    void upload(GLuint attribute, const float* data, int width, int count, bool dynamic = false);
    GLuint get_id() const { return id_; }
    int size() const { return size_; }
    void set_size(int n) { size_ = n; }
    vbo_type type() const { return type_; }

private:
    GLuint id_ = 0;
    int size_ = 0;
    vbo_type type_;
};

struct mesh {
    std::string name;
    std::vector<int3> indexes;
    std::vector<float3> positions;
    std::vector<float3> normals;
    std::vector<float2> uvs;
    std::vector<float3> tangents;
};

// Attribute locations: 0 positions (3), 1 texture coordinates (2),
// 2 normals (3), 3 tangents (3).
class vao {
public:
    vao(const float3* positions, const float2* uvs, const float3* normals,
        const float3* tangents, int vertex_count, const int3* indexes, int triangle_count);
    ~vao();
    vao(const vao&) = delete;
    vao& operator=(const vao&) = delete;

    static std::unique_ptr<vao> create(const mesh& m);
    void bind() const;
    void unbind() const;
    void draw() const;
    GLuint get_id() const { return id_; }
    int triangle_count() const { return indexes_.size(); }

private:
    GLuint id_ = 0;
    vbo positions_{vbo_type::array_buffer};
    vbo normals_{vbo_type::array_buffer};
    vbo indexes_{vbo_type::element_array_buffer};
    vbo uvs_{vbo_type::array_buffer};
    vbo tangents_{vbo_type::array_buffer};
};

// The full-viewport quad: corners (-1,-1) (1,-1) (1,1) (-1,1), v flipped.
mesh make_quad();

class texture_2d_shader {
public:
    texture_2d_shader(const std::string& vertex_source, const std::string& fragment_source);
    virtual ~texture_2d_shader() = default;

    void begin() const { program_->begin(); }
    void end() const { program_->end(); }
    void set_opacity(float opacity);
    void set_position_and_scale(const float2& position, const float2& scale);

    static const char* default_vertex_source();

protected:
    std::unique_ptr<shader_program> program_;

private:
    void init();
    GLint position_location_ = -1;
    GLint scale_location_ = -1;
    GLint opacity_location_ = -1;
};

// Texture shader whose fragment stage casts light rays from a point.
class splash_screen_shader : public texture_2d_shader {
public:
    splash_screen_shader();
    void set_power(float power);
    void set_ray_center(const float2& center);

private:
    GLint ray_origin_location_ = -1;
    GLint power_location_ = -1;
};

class visualizer_2d {
public:
    explicit visualizer_2d(std::shared_ptr<texture_2d_shader> shader);

    void draw_texture(GLuint texture, float opacity = 1.f);
    const float2& position() const { return position_; }
    const float2& scale() const { return scale_; }
    void set_position_and_scale(const float2& position, const float2& scale) {
        position_ = position;
        scale_ = scale;
    }
    std::shared_ptr<texture_2d_shader> get_shader() const { return shader_; }

private:
    float2 position_{0.f, 0.f};
    float2 scale_{1.f, 1.f};
    std::shared_ptr<vao> geometry_;
    std::shared_ptr<texture_2d_shader> shader_;
};

}  // namespace kv2
