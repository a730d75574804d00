#pragma once
// The registered defaults of every setting that has one, and the rule that
// picks the look (GLSL, skybox, lighting) from the graphics card.
#include <string>

namespace kv2 {

class config_file;

// The performance defaults chosen from the graphics card.
struct graphics_look {
  bool show_skybox = false;
  int font_oversample = 1;
  bool glsl_for_rendering = false;
  int shading_mode = 0;
};

// A card of a known vendor ("mernak", "ati", "nvidia" prefixes of the
// lower-cased vendor text) with a driver newer than OpenGL 1.2 gets the rich
// look; any other card, or a null text, the plain one.
graphics_look choose_graphics_look(const char* gl_vendor, const char* gl_version);

// Registers the defaults into `store` (memory only), seeds the nested DDS
// settings into the file when they are missing, and registers the look for
// the given GL_VENDOR and GL_VERSION texts. GLSL processing defaults to off
// on every card.
void register_settings_defaults(config_file& store, const char* gl_vendor, const char* gl_version);

// The default address of the versions database.
extern const char* const default_update_url;

}  // namespace kv2
