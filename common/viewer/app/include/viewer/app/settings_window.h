// The settings window's private copy of the settings store and what its
// buttons do with it: nothing reaches the real store before Apply or OK.
#pragma once

#include <core/config_file.h>

#include <string>

namespace kv2 {

class ux_window;
class viewer_model;

class settings_editor {
public:
    enum tab { playback_record = 0, performance = 1, general = 2, updates = 3 };

    config_file pending;
    bool reload_required = false;   // fonts, MSAA, FPS, vsync, full screen, restore, import
    bool graphics_changed = false;  // a GLSL option
    int current_tab = 0;

    // A fresh copy of the store; the tab comes from the store.
    void open(const config_file& store);
    bool differs_from(const config_file& store) const { return pending != store; }

    // No values and no defaults.
    void restore_defaults();
    // The chosen path with ".json" appended unless it already ends so (in
    // any case); the path itself is kept as chosen.
    static std::string export_path(const std::string& chosen);
    // The outcome of the last failed export or import, shown in the window
    // until the next success or opening.
    std::string message;

    // Writes the pending settings in the settings file format; false (and
    // `message` says why) when the file cannot be written.
    bool export_to(const std::string& chosen);
    // Takes a settings file whose shape is right; a missing, invalid or
    // wrongly shaped file changes nothing, and `message` says why.
    bool import_from(const std::string& path);
    // Why a document cannot be a settings file, or "" when it can: an
    // object whose members are texts, but for "context" (an object holding
    // "partial-device-allowed" (boolean) and "dds", an object holding
    // "enabled" (boolean) and "domain" (integer)).
    static std::string shape_error(const nlohmann::json& document);

    static constexpr int dds_domain_max = 232;
    void set_dds_domain(int domain);

    // OK and Apply: re-creates the window or refreshes its GL helpers as
    // needed, then the store adopts the pending settings (written once) and
    // the viewer re-reads them.
    void apply(viewer_model& viewer, ux_window* window);
};

// The settings being edited in the settings window of this process.
settings_editor& pending_settings_editor();

}  // namespace kv2
