/* korvane2-gl: the OpenGL companion of the korvane2 SDK.
 *
 * It renders point clouds and the camera model into the caller's GL context,
 * and, once GL processing is initialised, keeps frames in GPU textures: the
 * uploader puts video frames into textures, the GL point cloud puts its
 * vertices and texture coordinates into textures. Such GPU frames still carry
 * their CPU data, so every consumer of a frame keeps working; drawing code
 * asks for the frame's textures with kv2_gl_frame_get_texture_id.
 *
 * Conventions are those of the SDK (kv2_types.h): every call that can fail
 * takes a `kv2_error**` last; blocks are released with
 * kv2_delete_processing_block; each call takes the API version the caller
 * was built against (KV2_API_VERSION).
 *
 * Threads: rendering calls (init/shutdown rendering, running a renderer
 * block) run on the thread whose GL context is current. The GL processing
 * blocks may run on any thread: they work in a hidden context of their own,
 * shared with the window given to kv2_gl_init_processing_glfw, one block at
 * a time. */
#ifndef KORVANE2_KV2_GL_H
#define KORVANE2_KV2_GL_H

#include <korvane2/kv2.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GLFWwindow GLFWwindow;
typedef struct GLFWmonitor GLFWmonitor;
typedef void (*GLFWglproc)(void);

/* What a frame of this library also is. */
typedef enum kv2_gl_extension {
    KV2_GL_EXTENSION_GPU_FRAME = 0, /* its pictures live in GL textures */
    KV2_GL_EXTENSION_COUNT
} kv2_gl_extension;

/* Matrices a renderer draws with: column-major 4 x 4 floats. */
typedef enum kv2_gl_matrix_type {
    KV2_GL_MATRIX_TRANSFORMATION = 0, /* model matrix (identity by default) */
    KV2_GL_MATRIX_PROJECTION = 1,
    KV2_GL_MATRIX_CAMERA = 2,         /* view x model */
    KV2_GL_MATRIX_COUNT
} kv2_gl_matrix_type;

/* The GLFW entry points the library calls; it links no GLFW of its own. */
typedef struct glfw_binding {
    void (*glfwWindowHint)(int, int);
    GLFWwindow* (*glfwCreateWindow)(int, int, const char*, GLFWmonitor*, GLFWwindow*);
    void (*glfwDestroyWindow)(GLFWwindow*);
    void (*glfwMakeContextCurrent)(GLFWwindow*);
    GLFWwindow* (*glfwGetCurrentContext)(void);
    void (*glfwSwapInterval)(int);
    GLFWglproc (*glfwGetProcAddress)(const char*);
} glfw_binding;

/* Options of the point-cloud renderer (SDK option ids). Written by the
 * caller unless marked "read". */
#define KV2_GL_OPTION_FILLED 117          /* 1: draw a surface between neighbours */
#define KV2_GL_OPTION_SHADED 118          /* 1: light the surface */
#define KV2_GL_OPTION_MOUSE_X 119         /* window coordinates */
#define KV2_GL_OPTION_MOUSE_Y 120         /* window coordinates, from the bottom */
#define KV2_GL_OPTION_MOUSE_PICK 121      /* 1: pick the point under the mouse on the next run */
#define KV2_GL_OPTION_PICKED_X 122        /* read */
#define KV2_GL_OPTION_PICKED_Y 123        /* read */
#define KV2_GL_OPTION_PICKED_Z 124        /* read */
#define KV2_GL_OPTION_PICKED_ID 125       /* read: vertex index + 1, 0 when nothing is picked */
#define KV2_GL_OPTION_SELECTED 126        /* 1: highlight the picked point */
#define KV2_GL_OPTION_ORIGIN_PICKED 127   /* read: 1 when the mouse is on the camera origin */
#define KV2_GL_OPTION_NORMAL_X 128        /* read: surface normal at the picked point */
#define KV2_GL_OPTION_NORMAL_Y 129
#define KV2_GL_OPTION_NORMAL_Z 130
#define KV2_GL_OPTION_SCALE_FACTOR 131    /* framebuffer pixels per window unit */
/* Option of the camera renderer. */
#define KV2_GL_OPTION_OPACITY 36          /* 0 to 1 */

/* ---- life of the library's GL state ------------------------------------------ */
/* Rendering in the caller's current context; `use_glsl` selects shader
 * drawing, else the fixed-function pipeline. Calling it again replaces the
 * state (a re-created window calls it for its new context). */
KV2_API void kv2_gl_init_rendering(int api_version, int use_glsl, kv2_error** error);
KV2_API void kv2_gl_init_rendering_glfw(int api_version, glfw_binding glfw, int use_glsl, kv2_error** error);
/* GL processing in a hidden context that shares textures with `share_with`.
 * Without it the processing blocks pass frames through on the CPU. */
KV2_API void kv2_gl_init_processing(int api_version, int use_glsl, kv2_error** error);
KV2_API void kv2_gl_init_processing_glfw(int api_version, GLFWwindow* share_with, glfw_binding glfw, int use_glsl, kv2_error** error);
/* Both may be called without a matching init; they then do nothing. */
KV2_API void kv2_gl_shutdown_rendering(int api_version, kv2_error** error);
KV2_API void kv2_gl_shutdown_processing(int api_version, kv2_error** error);

/* ---- blocks --------------------------------------------------------------------- */
/* Video frames in, GPU frames out (texture 0: the data as uploaded; texture 1:
 * the picture as RGB). Other frames pass through. */
KV2_API kv2_processing_block* kv2_gl_create_uploader(int api_version, kv2_error** error);
/* Depth in, points out, like the SDK's point cloud (options 43, 44, 45 choose
 * the texture stream); with GL processing the points are GPU frames
 * (texture 0: vertices as RGB32F, texture 1: texture coordinates as RG32F). */
KV2_API kv2_processing_block* kv2_gl_create_pointcloud(int api_version, kv2_error** error);
/* Draws each points frame it receives into the current context with the
 * currently bound 2D texture, and picks the point under the mouse. */
KV2_API kv2_processing_block* kv2_gl_create_pointcloud_renderer(int api_version, kv2_error** error);
/* Draws a model of the camera that took the frame it receives. */
KV2_API kv2_processing_block* kv2_gl_create_camera_renderer(int api_version, kv2_error** error);

/* A matrix of a renderer block; `m4x4` holds 16 floats, column-major. */
KV2_API void kv2_gl_set_matrix(kv2_processing_block* block, kv2_gl_matrix_type type, float* m4x4, kv2_error** error);

/* ---- GPU frames ----------------------------------------------------------------- */
KV2_API int kv2_gl_is_frame_extendable_to(const kv2_frame* frame, kv2_gl_extension extension_type, kv2_error** error);
/* The GL name of texture `id` (0 or 1) of a GPU frame; names live as long as
 * the frame and are valid in every context that shares with the processing
 * context. */
KV2_API unsigned int kv2_gl_frame_get_texture_id(const kv2_frame* frame, unsigned int id, kv2_error** error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_GL_H */
