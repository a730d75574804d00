/*
 * Wraps OpenGL shaders, programs, buffers and vertex arrays in owning classes and builds the
 * drawing of a textured quad on top of them. A program is linked from two short-lived shaders, a
 * vao records its vbos while it is bound, and visualizer_2d draws the quad through a texture
 * shader. GL errors become exceptions, so constructors release what they created before they
 * rethrow. The calls, destructors included, need the owning context to be current on the calling
 * thread. The choice of vertex array entry points and the context generation are shared by the
 * whole process.
 */
#include "viewer/shell/opengl3.h"

#include <atomic>

#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace kv2 {

namespace {

// The names come without the GL_ prefix, which describe_gl_errors adds; a code outside the list is
// printed as GL_Unknown.
const char* gl_error_name(GLenum code) {
    switch (code) {
    case GL_INVALID_ENUM: return "INVALID_ENUM";
    case GL_INVALID_VALUE: return "INVALID_VALUE";
    case GL_INVALID_OPERATION: return "INVALID_OPERATION";
    case GL_OUT_OF_MEMORY: return "OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "INVALID_FRAMEBUFFER_OPERATION";
    default: return "Unknown";
    }
}

// Returns a pointer into the argument, so the result lives as long as the path. Both separators
// count: "src/gl\a.cpp" gives "a.cpp".
const char* base_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

GLenum buffer_target(vbo_type type) {
    switch (type) {
    case vbo_type::array_buffer: return GL_ARRAY_BUFFER;
    case vbo_type::element_array_buffer: return GL_ELEMENT_ARRAY_BUFFER;
    }
    // Reached for a value that is none of the enumerators, such as one cast from an integer.
    throw std::runtime_error("Not supported VBO type!");
}

// Reads a shader or program info log; `length` counts the terminating NUL.
template <typename Getter>
std::string read_log(GLuint id, GLint length, Getter get) {
    if (length <= 0) return {};
    // The spare zeroed byte keeps the text terminated even when the getter writes the full length.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    get(id, length, nullptr, text.data());
    // Built as a C string, so it ends at the first NUL. A log that holds nothing else comes back
    // empty, and the callers then use their own message.
    return std::string(text.data());
}

// Must match the current context: open_window() sets it before it creates a vertex array there. It
// is a plain bool without a lock.
bool g_apple_vertex_arrays = false;

}  // namespace

std::string describe_gl_errors(const std::vector<GLenum>& codes, const char* file, unsigned line) {
    std::ostringstream lines;
    for (GLenum code : codes)
        lines << "GL_" << gl_error_name(code) << " - " << base_name(file) << ":" << line << "\n";
    return lines.str();
}

// An error found here may stem from an earlier call than the one just before, because GL keeps it
// until it is read. Reading on until GL_NO_ERROR stops old errors from being blamed on the next
// place that checks.
void check_gl_error(const char* file, unsigned line) {
    GLenum code = glGetError();
    if (code == GL_NO_ERROR) return;
    std::vector<GLenum> codes;
    // A lost context keeps reporting errors; bound the loop so it always ends.
    for (; code != GL_NO_ERROR && codes.size() < 64; code = glGetError()) codes.push_back(code);
    throw std::runtime_error(describe_gl_errors(codes, file, line));
}

namespace vertex_arrays {
void use_apple_extension(bool on) { g_apple_vertex_arrays = on; }
bool using_apple_extension() { return g_apple_vertex_arrays; }
void gen(GLsizei n, GLuint* names) {
    g_apple_vertex_arrays ? glGenVertexArraysAPPLE(n, names) : glGenVertexArrays(n, names);
}
void bind(GLuint name) {
    g_apple_vertex_arrays ? glBindVertexArrayAPPLE(name) : glBindVertexArray(name);
}
void del(GLsizei n, const GLuint* names) {
    g_apple_vertex_arrays ? glDeleteVertexArraysAPPLE(n, names) : glDeleteVertexArrays(n, names);
}
GLboolean is(GLuint name) {
    return g_apple_vertex_arrays ? glIsVertexArrayAPPLE(name) : glIsVertexArray(name);
}
}  // namespace vertex_arrays

// ---------------------------------------------------------------- shader

shader::shader(const std::string& source, shader_type type) {
    GLenum kind;
    switch (type) {
    case shader_type::vertex: kind = GL_VERTEX_SHADER; break;
    case shader_type::fragment: kind = GL_FRAGMENT_SHADER; break;
    default: throw std::runtime_error("Unknown shader type!");
    }
    id_ = glCreateShader(kind);
    const char* text = source.c_str();
    const GLint length = static_cast<GLint>(source.size());
    // The explicit length makes GL take the whole string instead of stopping at a NUL.
    glShaderSource(id_, 1, &text, &length);
    glCompileShader(id_);

    GLint status = GL_FALSE, log_length = 0;
    glGetShaderiv(id_, GL_COMPILE_STATUS, &status);
    glGetShaderiv(id_, GL_INFO_LOG_LENGTH, &log_length);
    if (status == GL_FALSE) {
        std::string log = read_log(id_, log_length, glGetShaderInfoLog);
        // Keeps the exception text from being empty when the driver gives no log.
        if (log.empty()) log = "Shader compilation failed with an empty log";
        std::cerr << log << std::endl;
        // The destructor does not run for an object whose constructor throws, so the GL shader has
        // to be deleted here.
        glDeleteShader(id_);
        id_ = 0;
        throw std::runtime_error(log);
    }
    try {
        KV2_CHECK_GL_ERROR();
    } catch (...) {
        glDeleteShader(id_);
        throw;
    }
}

shader::~shader() {
    if (id_) glDeleteShader(id_);
}

// ---------------------------------------------------------------- program

shader_program::shader_program() {
    id_ = glCreateProgram();
    // As in shader, a throwing constructor skips the destructor, so the name is deleted by hand.
    try {
        KV2_CHECK_GL_ERROR();
    } catch (...) {
        glDeleteProgram(id_);
        throw;
    }
}

shader_program::~shader_program() {
    // GL puts off deleting a program that is in use. Unbinding first lets it go at once, but it
    // also unbinds whatever other program was current.
    glUseProgram(0);
    glDeleteProgram(id_);
}

// Keeps a bare pointer: the shader must stay alive until link() has run, which empties the list on
// success and on failure.
void shader_program::attach(const shader& s) { attached_.push_back(&s); }

// The shaders are attached for the duration of this call. Once linked, the program holds its own
// executable, so they can be detached and deleted afterwards.
void shader_program::link() {
    for (const shader* s : attached_) glAttachShader(id_, s->get_id());
    glLinkProgram(id_);

    // Returns quietly when the given status is good. Otherwise it prints the log, detaches the
    // shaders, empties the list and throws, so no pointer to a dead shader is left behind.
    auto fail_if = [this](GLenum status_name, const char* fallback) {
        GLint status = GL_FALSE, log_length = 0;
        glGetProgramiv(id_, status_name, &status);
        glGetProgramiv(id_, GL_INFO_LOG_LENGTH, &log_length);
        if (status != GL_FALSE) return;
        std::string log = read_log(id_, log_length, glGetProgramInfoLog);
        if (log.empty()) log = fallback;
        std::cerr << log << std::endl;
        for (const shader* s : attached_) glDetachShader(id_, s->get_id());
        attached_.clear();
        throw std::runtime_error(log);
    };
    fail_if(GL_LINK_STATUS, "Shader program link failed with an empty log");
    // Validation tests the program against the GL state of this moment, so its result can depend
    // on what is bound when link() is called.
    glValidateProgram(id_);
    fail_if(GL_VALIDATE_STATUS, "Shader program validation failed with an empty log");

    for (const shader* s : attached_) glDetachShader(id_, s->get_id());
    attached_.clear();
    KV2_CHECK_GL_ERROR();
}

// The uniform setters act on the current program, so they belong between begin() and end().
void shader_program::begin() const {
    glUseProgram(id_);
    KV2_CHECK_GL_ERROR();
}

void shader_program::end() const { glUseProgram(0); }

// Gives -1 for a name that is not an active uniform. GL ignores writes to location -1, so a
// fragment shader without, say, an opacity uniform still works with the setters below.
GLint shader_program::get_uniform_location(const std::string& name) const {
    return glGetUniformLocation(id_, name.c_str());
}

std::unique_ptr<shader_program> shader_program::load(const std::string& vertex_source,
                                                     const std::string& fragment_source,
                                                     const char* attribute0,
                                                     const char* attribute1) {
    auto program = std::make_unique<shader_program>();
    // Both shaders are locals that die at the end of this function; by then link() has detached
    // them from the program.
    shader vertex(vertex_source, shader_type::vertex);
    shader fragment(fragment_source, shader_type::fragment);
    program->attach(vertex);
    program->attach(fragment);
    // Attribute locations take effect at the next link, so they are bound before it. Numbers 0 and
    // 1 are the slots where vao puts positions and texture coordinates.
    glBindAttribLocation(program->get_id(), 0, attribute0);
    glBindAttribLocation(program->get_id(), 1, attribute1);
    KV2_CHECK_GL_ERROR();
    program->link();
    return program;
}

// ---------------------------------------------------------------- vbo

vbo::vbo(vbo_type type) : type_(type) {
    glGenBuffers(1, &id_);
}

vbo::~vbo() {
    if (id_) glDeleteBuffers(1, &id_);
}

void vbo::bind() const { glBindBuffer(buffer_target(type_), id_); }

void vbo::unbind() const { glBindBuffer(buffer_target(type_), 0); }

// Needs the target vao to be bound: glVertexAttribPointer stores in it the attribute layout
// together with the buffer bound now. That is why the buffer can be unbound at the end without
// losing the link.
void vbo::upload(GLuint attribute, const float* data, int width, int count, bool dynamic) {
    bind();
    // The count is widened before multiplying. Four vertices of three floats take 4 * 3 * 4 = 48
    // bytes.
    glBufferData(buffer_target(type_), static_cast<GLsizeiptr>(count) * width * sizeof(float), data,
                 dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glVertexAttribPointer(attribute, width, GL_FLOAT, GL_FALSE, 0, nullptr);
    // Counts elements, not bytes; vao::draw() takes a nonzero size as the sign that the attribute
    // is present.
    size_ = count;
    KV2_CHECK_GL_ERROR();
    unbind();
}

// ---------------------------------------------------------------- vao

vao::vao(const float3* positions, const float2* uvs, const float3* normals,
         const float3* tangents, int vertex_count, const int3* indexes, int triangle_count) {
    vertex_arrays::gen(1, &id_);
    // If a step throws, the vbo members clean up after themselves, but ~vao() does not run, so the
    // vertex array is deleted in the handler.
    try {
        KV2_CHECK_GL_ERROR();
        bind();
        KV2_CHECK_GL_ERROR();

        // The element buffer binding is part of the vertex array's state. It is made while the
        // array is bound and is not undone before unbind(), or draw() would have no indexes.
        indexes_.bind();
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangle_count) * sizeof(int3),
                     indexes, GL_STATIC_DRAW);
        KV2_CHECK_GL_ERROR();
        indexes_.set_size(triangle_count);

        // The slots are 0 for positions, 1 for texture coordinates, 2 for normals and 3 for
        // tangents. A null pointer skips its slot.
        positions_.upload(0, &positions->x, 3, vertex_count, true);
        if (normals) normals_.upload(2, &normals->x, 3, vertex_count);
        if (tangents) tangents_.upload(3, &tangents->x, 3, vertex_count);
        if (uvs) uvs_.upload(1, &uvs->x, 2, vertex_count);
        unbind();
    } catch (...) {
        vertex_arrays::bind(0);
        if (id_) vertex_arrays::del(1, &id_);
        throw;
    }
}

vao::~vao() {
    if (id_) vertex_arrays::del(1, &id_);
}

std::unique_ptr<vao> vao::create(const mesh& m) {
    // The vertex count comes from the positions alone, so the other non-empty arrays must hold at
    // least as many elements, or the upload reads past their end.
    return std::make_unique<vao>(m.positions.data(), m.uvs.empty() ? nullptr : m.uvs.data(),
                                 m.normals.empty() ? nullptr : m.normals.data(),
                                 m.tangents.empty() ? nullptr : m.tangents.data(),
                                 static_cast<int>(m.positions.size()), m.indexes.data(),
                                 static_cast<int>(m.indexes.size()));
}

void vao::bind() const { vertex_arrays::bind(id_); }

void vao::unbind() const { vertex_arrays::bind(0); }

void vao::draw() const {
    bind();
    KV2_CHECK_GL_ERROR();
    // Enabled slots are also stored in the vertex array, so they are switched on after bind() and
    // off before unbind().
    glEnableVertexAttribArray(0);
    if (uvs_.size()) glEnableVertexAttribArray(1);
    if (normals_.size()) glEnableVertexAttribArray(2);
    if (tangents_.size()) glEnableVertexAttribArray(3);
    KV2_CHECK_GL_ERROR();
    // GL wants the number of indexes, three to a triangle: the quad's 2 triangles give 6. The null
    // pointer is an offset of zero into the bound element buffer.
    glDrawElements(GL_TRIANGLES, indexes_.size() * 3, GL_UNSIGNED_INT, nullptr);
    KV2_CHECK_GL_ERROR();
    glDisableVertexAttribArray(0);
    if (uvs_.size()) glDisableVertexAttribArray(1);
    if (normals_.size()) glDisableVertexAttribArray(2);
    if (tangents_.size()) glDisableVertexAttribArray(3);
    KV2_CHECK_GL_ERROR();
    unbind();
}

mesh make_quad() {
    mesh m;
    // The corners span clip space from -1 to 1, so the quad fills the viewport at scale 1 and
    // position 0.
    m.positions = {{-1.f, -1.f, 0.f}, {1.f, -1.f, 0.f}, {1.f, 1.f, 0.f}, {-1.f, 1.f, 0.f}};
    // The second coordinate runs downwards: the top left corner (-1, 1) gets (0, 0), so the first
    // row of the uploaded image appears at the top.
    m.uvs = {{0.f, 1.f}, {1.f, 1.f}, {1.f, 0.f}, {0.f, 0.f}};
    m.indexes = {{0, 1, 2}, {2, 3, 0}};
    return m;
}

// ---------------------------------------------------------------- shaders

namespace {

// Scales first, then moves, in clip space: scale 0.5 with position 0.5 maps -1..1 to 0..1, the
// upper right quarter. The attribute names must stay those the texture_2d_shader constructor
// passes to load().
const char* const texture_vertex_source = R"(#version 110
attribute vec3 position;
attribute vec2 textureCoords;
varying vec2 textCoords;
uniform vec2 elementPosition;
uniform vec2 elementScale;
void main(void)
{
    gl_Position = vec4(position.x * elementScale.x + elementPosition.x,
                       position.y * elementScale.y + elementPosition.y,
                       position.z, 1.0);
    textCoords = textureCoords;
}
)";

// Walks 120 steps from the pixel over 99% of the way to rayOrigin and adds a tinted, fading sample
// at each. The weight is 0.4 * power^(i+1): with power 0.96 it falls from 0.384 to about 0.003,
// with 0 the plain texture is left. The sum can pass 1, hence the clamp. Output alpha is opacity
// alone.
const char* const splash_ray_fragment_source = R"(#version 110
varying vec2 textCoords;
uniform sampler2D textureSampler;
uniform float opacity;
uniform vec2 rayOrigin;
uniform float power;
void main(void)
{
    const int samples = 120;
    vec4 color = texture2D(textureSampler, textCoords);
    vec2 delta = (textCoords - rayOrigin) * (1.0 / float(samples)) * 0.99;
    vec2 coord = textCoords;
    float decay = power;
    for (int i = 0; i < samples; i++) {
        coord -= delta;
        vec4 ray = texture2D(textureSampler, coord) * decay * 0.4;
        ray.rgb *= vec3(80.0 / 255.0, 99.0 / 255.0, 115.0 / 255.0);
        color += ray;
        decay *= power;
    }
    gl_FragColor = vec4(clamp(color, 0.0, 1.0).rgb, opacity);
}
)";

}  // namespace

const char* texture_2d_shader::default_vertex_source() { return texture_vertex_source; }

texture_2d_shader::texture_2d_shader(const std::string& vertex_source,
                                     const std::string& fragment_source)
    : program_(shader_program::load(vertex_source, fragment_source, "position", "textureCoords")) {
    init();
}

void texture_2d_shader::init() {
    position_location_ = program_->get_uniform_location("elementPosition");
    scale_location_ = program_->get_uniform_location("elementScale");
    opacity_location_ = program_->get_uniform_location("opacity");
    const GLint sampler_location = program_->get_uniform_location("textureSampler");
    begin();
    // Texture unit 0 is the one visualizer_2d::draw_texture() activates.
    glUniform1i(sampler_location, 0);
    KV2_CHECK_GL_ERROR();
    // A uniform starts at 0 after linking, which would leave the picture fully transparent until
    // set_opacity() is called.
    glUniform1f(opacity_location_, 1.f);
    KV2_CHECK_GL_ERROR();
    end();
}

void texture_2d_shader::set_opacity(float opacity) {
    glUniform1f(opacity_location_, opacity);
    KV2_CHECK_GL_ERROR();
}

void texture_2d_shader::set_position_and_scale(const float2& position, const float2& scale) {
    glUniform2f(position_location_, position.x, position.y);
    glUniform2f(scale_location_, scale.x, scale.y);
    KV2_CHECK_GL_ERROR();
}

splash_screen_shader::splash_screen_shader()
    : texture_2d_shader(texture_vertex_source, splash_ray_fragment_source) {
    // The base constructor has linked the program by now, so its locations can be looked up.
    ray_origin_location_ = program_->get_uniform_location("rayOrigin");
    power_location_ = program_->get_uniform_location("power");
}

void splash_screen_shader::set_power(float power) {
    glUniform1f(power_location_, power);
    KV2_CHECK_GL_ERROR();
}

void splash_screen_shader::set_ray_center(const float2& center) {
    glUniform2f(ray_origin_location_, center.x, center.y);
    KV2_CHECK_GL_ERROR();
}

// ---------------------------------------------------------------- visualizer

visualizer_2d::visualizer_2d(std::shared_ptr<texture_2d_shader> shader)
    : geometry_(vao::create(make_quad())), shader_(std::move(shader)) {}

void visualizer_2d::draw_texture(GLuint texture, float opacity) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    shader_->begin();
    shader_->set_opacity(opacity);
    shader_->end();

    // Position and scale are reset on each call, so the texture fills the viewport whatever they
    // were before.
    position_ = {0.f, 0.f};
    scale_ = {1.f, 1.f};
    shader_->begin();
    shader_->set_position_and_scale(position_, scale_);

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    geometry_->draw();
    glBindTexture(GL_TEXTURE_2D, 0);

    shader_->end();
    // Blending is left off, not put back to what it was before the call.
    glDisable(GL_BLEND);
    KV2_CHECK_GL_ERROR();
}

namespace {
// open_window() advances it before it creates a context, so code that keeps GL names can compare
// numbers and tell that its names belong to a context that is gone. Being atomic, it can be read
// from other threads.
std::atomic<uint64_t> context_generation{0};
}  // namespace

uint64_t gl_context_generation() { return context_generation.load(); }
void advance_gl_context_generation() { ++context_generation; }

}  // namespace kv2
