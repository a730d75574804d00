// The PLY export dialog of the 3D view: exporter choice, meshing, normals
// and encoding, edited in a working copy of the settings that "Export"
// commits before the current point cloud is written on a job's thread.
#pragma once

#include "viewer/shell/float_types.h"

#include <core/config_file.h>

#include <string>

struct ImFont;

namespace kv2 {

class viewer_model;

// Draws the "Export" popup while it is open; writes its errors into `error`.
void draw_ply_export_dialog(viewer_model& viewer, ImFont* button_font, ImFont* font, const rect& view,
                            std::string& error, config_file& working);

// The chosen path, with the exporter's extension appended unless the path
// (lower-cased) already ends with it.
std::string export_file_name(const std::string& chosen, const std::string& extension);

// Commits `working`, then starts writing the viewer's last point cloud to
// `chosen` (extension added as above). False with `error` set when there
// is nothing to write or no exporter.
bool start_ply_export(viewer_model& viewer, const config_file& working, const std::string& chosen,
                      std::string& error);

}  // namespace kv2
