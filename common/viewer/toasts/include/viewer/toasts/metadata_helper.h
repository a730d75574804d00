// Frame metadata needs registry values under each camera interface's
// "Device Parameters" key: the helper tells whether they are there for a
// device path and writes them for every connected camera of the Arvo and
// Dravo lines, starting an elevated copy of the program
// ("--enable_metadata") when it lacks administrator rights. The registry and
// the elevation are the Windows-service stand-ins of platform/os, with their
// state under os::windows_state_root().
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace os {
class key_store;
}

namespace kv2 {

// The ids of a device interface path.
struct device_id {
    std::string pid;        // USB product id, hexadecimal
    std::string mi;         // interface number, hexadecimal
    std::string guid;       // interface class, 8-4-4-4-12 digits without braces
    std::string unique_id;  // the instance part after the interface number
};

// Searches `path` for the interface pattern (letter case ignored).
bool parse_device_path(const std::string& path, device_id& out);

// Calls `visit` with every id and the path of each interface key (below
// HKEY_LOCAL_MACHINE) of its class whose name carries the same ids.
void foreach_device_path(const os::key_store& registry, const std::vector<device_id>& devices,
                         const std::function<void(const device_id&, const std::string& key)>& visit);

// How many metadata values an interface needs: 3 for interface 00 of
// product 0B5B, 2 for interface 00 of another product, else 1.
int metadata_value_count(const device_id& id);

bool is_running_as_admin();
// Runs the program elevated with "--enable_metadata" and waits for it;
// throws when it ends with a non-zero status. A refused elevation is logged.
void run_elevated_enable_metadata();

class metadata_helper {
public:
    virtual bool is_enabled(std::string device_path) const = 0;
    virtual void enable_metadata() = 0;

protected:
    ~metadata_helper() = default;
};

class windows_metadata_helper : public metadata_helper {
public:
    static windows_metadata_helper& instance();

    // True for a path that names no interface, else whether an interface
    // key of it holds all its values non-zero.
    bool is_enabled(std::string device_path) const override;
    // Throws std::runtime_error when a value could not be written or the
    // elevated copy failed.
    void enable_metadata() override;

    // The program the elevated re-start runs; the running executable when
    // empty.
    std::string program;
};

// The "--enable_metadata" entry of a program: 0 when done, -1 when it threw.
int run_enable_metadata();

}  // namespace kv2
