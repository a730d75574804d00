/*
 * Builds a throwaway registry in a temporary folder and points both the environment and the
 * metadata helper at it for the object's lifetime. The same three ids of an interface make the
 * path a camera reports and the registry key that belongs to it, so a test can create a key and
 * later read what was written under it. Elevation prompts go through files in the folder's "uac"
 * directory: answers are queued there and the prompts shown are read back.
 */
#include "metadata_registry.h"

#include "viewer/toasts/metadata_helper.h"

#include <os/atomic_file.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kv2::test {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string make_root() {
    char dir[] = "/tmp/metadata-registry-XXXXXX";
    return mkdtemp(dir) ? std::string(dir) : std::string();
}

}  // namespace

// root is declared before reg, so the folder exists by the time the key store is built on it.
metadata_registry::metadata_registry() : root(make_root()), reg(root) {
    if (const char* r = std::getenv("DS_WINDOWS_ROOT")) {
        had_root_ = true;
        // Copied into a string, since the setenv below may invalidate the pointer getenv returned.
        saved_root_ = r;
    }
    ::setenv("DS_WINDOWS_ROOT", root.c_str(), 1);
    windows_metadata_helper::instance().program = METADATA_ENABLER;
}

metadata_registry::~metadata_registry() {
    windows_metadata_helper::instance().program.clear();
    // A variable that was unset before is unset again, not left set to an empty text.
    if (had_root_) ::setenv("DS_WINDOWS_ROOT", saved_root_.c_str(), 1);
    else ::unsetenv("DS_WINDOWS_ROOT");
    // With an error code remove_all reports failure without throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::string metadata_registry::path(const usb_interface& i, bool upper_case) {
    // Pid "0b3a", mi "00" and uid "1a2b" give "usb#vid_2a7b&pid_0b3a&mi_00#6&1a2b&0&0000" between
    // the prefix and the guid; mi appears twice.
    const std::string p = "\\\\?\\usb#vid_2a7b&pid_" + i.pid + "&mi_" + i.mi + "#6&" + i.uid + "&0&00" + i.mi + "#{" +
                          guid() + "}\\global";
    return upper_case ? upper(p) : p;
}

std::string metadata_registry::path_template(const std::string& pid, const std::string& uid) {
    return "\\\\?\\usb#vid_2a7b&pid_" + pid + "&mi_{mi}#6&" + uid + "&0&00{mi}#{" + std::string(guid()) + "}\\global";
}

std::string metadata_registry::parameters_key(const usb_interface& i) {
    // The system names the interface key in capitals, with "##?#" for the
    // path's leading "\\?\".
    return std::string("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{") + guid() + "}\\" +
           "##?#USB#VID_2A7B&PID_" + upper(i.pid) + "&MI_" + i.mi + "#6&" + upper(i.uid) + "&0&00" + i.mi + "#{" +
           guid() + "}\\#GLOBAL\\Device Parameters";
}

std::string metadata_registry::add_interface(const usb_interface& i) const {
    const std::string key = parameters_key(i);
    reg.create_key(key);
    return key;
}

std::int64_t metadata_registry::value(const usb_interface& i, int index) const {
    std::uint32_t v = 0, type = 0;
    std::size_t size = sizeof v;
    // Index 0 reads "MetadataBufferSizeInKB0". The result is wider than the 32-bit value, so even
    // 0xFFFFFFFF comes back positive and can't be confused with -1.
    if (reg.query_value(parameters_key(i), "MetadataBufferSizeInKB" + std::to_string(index), &v, size, &type) != 0 ||
        type != 4)
        return -1;
    return v;
}

void metadata_registry::answer_prompt(const std::string& answer) const {
    fs::create_directories(root + "/uac");
    // Appending queues one answer per line, so several prompts can be prepared in advance.
    std::ofstream(root + "/uac/answers", std::ios::app) << answer << "\n";
}

std::string metadata_registry::prompts_shown() const {
    std::string text;
    os::read_file(root + "/uac/shown", text);
    return text;
}

}  // namespace kv2::test
