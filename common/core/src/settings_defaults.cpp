#include "core/settings_defaults.h"

#include "core/config_file.h"
#include "core/string_helpers.h"
#include "kvutils/log.h"
#include "kvutils/os.h"

#include <exception>

namespace kv2 {

const char* const default_update_url = "https://releases.korvane.example/Releases/kv_versions_db.json";

graphics_look choose_graphics_look(const char* gl_vendor, const char* gl_version) {
  const std::string vendor = to_lower(gl_vendor ? gl_vendor : "");
  const std::string version = gl_version ? gl_version : "";
  const bool known_vendor = starts_with(vendor, "mernak") || starts_with(vendor, "ati") || starts_with(vendor, "nvidia");
  const bool old_driver = starts_with(version, "1.1") || starts_with(version, "1.2");
  if (old_driver || !known_vendor) return {};
  return {true, 2, true, 2};
}

void register_settings_defaults(config_file& store, const char* gl_vendor, const char* gl_version) {
  store.set_default("update.recommend_calibration", true);
  store.set_default("update.sw_update_url", default_update_url);
  store.set_default("update.sw_update_official_server", true);
  store.set_default("window.is_fullscreen", false);
  store.set_default("window.saved_pos", false);
  store.set_default("window.saved_size", false);
  store.set_default("window.font_size", 16);
  store.set_default("viewer_model.is_measuring", false);
  store.set_default("viewer_model.log_to_console", true);
  store.set_default("viewer_model.log_to_file", false);
  store.set_default("viewer_model.log_severity", 2);
  store.set_default("viewer_model.metric_system", true);
  store.set_default("viewer_model.ground_truth_r", 2500);
  store.set_default("viewer_model.dashboard_open", true);
  store.set_default("record.compression", 2);
  store.set_default("record.file_save_mode", 0);
  store.set_default("performance.show_fps", false);
  store.set_default("performance.vsync", true);
  store.set_default("performance.occlusion_invalidation", true);
  store.set_default("ply.mesh", true);
  store.set_default("ply.normals", false);
  store.set_default("ply.encoding", 1);
  store.set_default("viewer_model.commands_xml", "./Commands.xml");
  store.set_default("viewer_model.hwlogger_xml", "./HWLoggerEvents.xml");

  std::string documents;
  try {
    documents = kvutils::os::get_special_folder(kvutils::os::special_folder::documents);
  } catch (const std::exception&) {
    KV_LOG(INFO) << "Failed to get Documents folder";
  }
  store.set_default("viewer_model.log_filename", documents + "libkorvane.log");
  store.set_default("record.default_path", documents);

  const auto seed_paths = [&] {
    store.set_path_if_missing("context.dds.enabled", false);
    store.set_path_if_missing("context.dds.domain", 0);
  };
  try {
    seed_paths();
  } catch (const nlohmann::json::exception&) {
    // "context" or "dds" holds something other than an object.
    store.set_aside("\"context\" and its \"dds\" must each be a group of settings in braces { }");
    seed_paths();
  }

  const graphics_look look = choose_graphics_look(gl_vendor, gl_version);
  store.set_default("performance.show_skybox", look.show_skybox);
  store.set_default("performance.font_oversample.v2", look.font_oversample);
  store.set_default("performance.msaa", false);
  store.set_default("performance.msaa_samples", 2);
  store.set_default("performance.glsl_for_processing.v3", look.glsl_for_rendering);
  store.set_default("performance.glsl_for_rendering.v2", look.glsl_for_rendering);
  store.set_default("viewer_model.shading_mode", look.shading_mode);
  // GLSL processing stays off by default whatever the card; users may turn it on.
  store.set_default("performance.glsl_for_processing.v3", false);
}

}  // namespace kv2
