// A registry of camera interfaces as the system's device installation
// leaves it, for the metadata tests: the stand-in's state in a folder of the
// test's own (DS_WINDOWS_ROOT), interface keys made from the ids a camera
// description gives, and the elevated copy the helper starts.
#pragma once

#include <os/key_store.h>

#include <cstdint>
#include <string>

namespace kv2::test {

// One camera interface: the ids in the form the camera's path carries them.
struct usb_interface {
    std::string pid;  // e.g. "0b3a"
    std::string mi;   // e.g. "00"
    std::string uid;  // e.g. "1a2b"
};

class metadata_registry {
public:
    metadata_registry();   // sets DS_WINDOWS_ROOT and the helper's program
    ~metadata_registry();  // restores both and removes the folder

    static const char* guid() { return "3f0c1e2a-5b6d-4c7e-8f90-a1b2c3d4e5f6"; }
    // The device interface path a camera reports, and its description's
    // "interface_path" with "{mi}" left for the sensors.
    static std::string path(const usb_interface& i, bool upper_case = false);
    static std::string path_template(const std::string& pid, const std::string& uid);
    // The "Device Parameters" key of the interface, created as the system
    // does when the camera is plugged in.
    std::string add_interface(const usb_interface& i) const;
    static std::string parameters_key(const usb_interface& i);

    // The DWORD a value holds; -1 when it cannot be read as one.
    std::int64_t value(const usb_interface& i, int index) const;
    // Answers the next elevation prompt ("yes" or "no").
    void answer_prompt(const std::string& answer) const;
    std::string prompts_shown() const;

    const std::string root;
    const os::key_store reg;

private:
    std::string saved_root_;
    bool had_root_ = false;
};

}  // namespace kv2::test
