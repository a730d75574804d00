// Device settings files and preset files: the SDK's device JSON with a
// "viewer" object of the stream selection, the folder scan that finds preset
// files, and the helpers of the settings row.
#pragma once

#include <kvwrap/kvwrap.h>

#include <functional>
#include <string>
#include <vector>

namespace kv2 {

// A device whose settings travel as JSON (empty otherwise).
class serializable_device : public device {
public:
    serializable_device(device d);
    // The SDK's JSON text of the device's settings.
    std::string serialize_json() const;
    void load_json(const std::string& text) const;
};

// Runs the action; empty on success, else the text the user is shown.
std::string run_and_report(const std::function<void()>& action);

// Joins two path parts with exactly one separator at the seam.
std::string join_path(const std::string& a, const std::string& b);
// Whole-name match with "*" (any run) and "?" (any one character); an empty
// pattern matches every name.
bool match_file_pattern(const std::string& pattern, const std::string& name);
// Names in `folder` matching `pattern`, prefixed by `prefix`; descends into
// subfolders when `recursive`, lists them when `include_folders`. Raises
// "could not open directory: " + folder.
void list_files(const std::string& folder, const std::string& pattern, std::vector<std::string>& out,
                bool recursive, bool include_folders, const std::string& prefix = {});
void scan_directory(const std::string& folder, const std::string& pattern,
                    const std::function<void(const std::string&)>& callback, bool recursive, bool include_folders);

// The model token of a device name ("Mernak Korvane X ..." or "OLVARA X ...");
// raises "cannot parse device name from '" + name + "'".
std::string preset_model_token(const std::string& device_name);

}  // namespace kv2
