// Device settings files and preset files: the device JSON of a serializable
// device, the folder scan that finds preset files, path and pattern helpers.
#include "viewer/blocks/settings_files.h"

#include <core/error_message.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>
#include <stdexcept>

namespace kv2 {

serializable_device::serializable_device(device d) : device(d.get()) {
    keep_if_extendable_to(KV2_EXTENSION_SERIALIZABLE);
}

std::string serializable_device::serialize_json() const {
    kv2_error* e = nullptr;
    // The shared pointer owns the raw buffer and releases it on each way out. The text is copied
    // into the returned string before that happens, so the result does not depend on the buffer.
    std::shared_ptr<const kv2_raw_data_buffer> buffer(kv2_serialize_json(_dev.get(), &e), kv2_delete_raw_data);
    error::handle(e);
    const int size = kv2_get_raw_data_size(buffer.get(), &e);
    error::handle(e);
    const unsigned char* data = kv2_get_raw_data(buffer.get(), &e);
    error::handle(e);
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

void serializable_device::load_json(const std::string& text) const {
    kv2_error* e = nullptr;
    // The length is passed along with the pointer, so the call does not have to rely on a
    // terminating zero.
    kv2_load_json(_dev.get(), text.data(), static_cast<unsigned>(text.size()), &e);
    error::handle(e);
}

// Turns the outcome of an action into text: an empty string when it returns normally, otherwise a
// message. The last handler also catches thrown objects that are not standard exceptions, so
// nothing the action throws reaches the caller.
std::string run_and_report(const std::function<void()>& action) {
    try {
        action();
        return {};
    } catch (const kv2::error& e) {
        return format_error_message(e);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error occurred";
    }
}

std::string join_path(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    // Either kind of slash counts as a separator, and where both sides bring one the second is
    // dropped: "a/" and "/b" give "a/b". An empty side returns the other unchanged.
    const bool a_sep = a.back() == '/' || a.back() == '\\';
    const bool b_sep = b.front() == '/' || b.front() == '\\';
    if (a_sep && b_sep) return a + b.substr(1);
    if (!a_sep && !b_sep) return a + "\\" + b;
    return a + b;
}

bool match_file_pattern(const std::string& pattern, const std::string& name) {
    if (pattern.empty()) return true;
    // Iterative wildcard match with one back-track point for the last "*".
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            // A mismatch after a star lets that star take in one more character and retries the
            // rest of the pattern from there. For "*.json" on "a.b.json" the first dot matches,
            // "j" fails against "b", and the scan resumes until the second dot fits.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so the pattern matches only if nothing but stars was left of it.
    return p == pattern.size();
}

// Appends matching names to out, each joined to prefix so that it is relative to the folder first
// asked for. Names come in the order readdir gives them, unsorted. A subfolder that cannot be
// opened ends the whole listing with an exception, and out keeps what was added before it.
void list_files(const std::string& folder, const std::string& pattern, std::vector<std::string>& out,
                bool recursive, bool include_folders, const std::string& prefix) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) throw std::runtime_error("could not open directory: " + folder);
    // Closes the handle when a nested call throws as well as at the normal end.
    std::unique_ptr<DIR, int (*)(DIR*)> close(dir, closedir);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        const std::string full = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
        // An entry whose stat fails is treated as a file and can still be listed.
        const bool is_folder = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (is_folder) {
            // The descent does not depend on the pattern, which is tested against single names,
            // not paths. A folder's contents are listed before the folder itself.
            if (recursive) list_files(full, pattern, out, recursive, include_folders, join_path(prefix, name));
            if (!include_folders) continue;
        }
        if (match_file_pattern(pattern, name)) out.push_back(join_path(prefix, name));
    }
}

void scan_directory(const std::string& folder, const std::string& pattern,
                    const std::function<void(const std::string&)>& callback, bool recursive, bool include_folders) {
    std::vector<std::string> names;
    list_files(folder, pattern, names, recursive, include_folders);
    // The callbacks start after the listing is complete and its handles are closed, so a callback
    // may add or delete files without disturbing the scan, and a failed listing calls none.
    for (const std::string& n : names) callback(n);
}

// Takes the word after a known prefix: if the prefix were "P ", then "P X12 fast" would give
// "X12". The prefix must stand at the very start, in the same case.
std::string preset_model_token(const std::string& name) {
    // "^<prefix>(\S+)": the run of non-blank characters right after a prefix.
    for (const std::string prefix : {"Mernak Korvane ", "OLVARA "}) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        size_t end = prefix.size();
        while (end < name.size() && !std::isspace(static_cast<unsigned char>(name[end]))) ++end;
        // A blank or the end of the name right after the prefix leaves an empty word, which is not
        // accepted; the search goes on and ends in the exception.
        if (end > prefix.size()) return name.substr(prefix.size(), end - prefix.size());
    }
    throw std::runtime_error("cannot parse device name from '" + name + "'");
}

}  // namespace kv2
