#pragma once
// Context, device lists, devices, sensors with their views, options and the
// device hub.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "stream_profile.h"

namespace kv2 {

class frame;
template <class T>
class frame_callback;

// Option access shared by sensors and processing blocks; the pointer belongs
// to the derived object.
class options {
public:
    virtual ~options() = default;

    bool supports(kv2_option option) const {
        kv2_error* e = nullptr;
        auto res = kv2_supports_option(_options, option, &e);
        error::handle(e);
        return res > 0;
    }
    float get_option(kv2_option option) const {
        kv2_error* e = nullptr;
        auto res = kv2_get_option(_options, option, &e);
        error::handle(e);
        return res;
    }
    void set_option(kv2_option option, float value) const {
        kv2_error* e = nullptr;
        kv2_set_option(_options, option, value, &e);
        error::handle(e);
    }
    // min, max, step, default.
    void get_option_range(kv2_option option, float& min, float& max, float& step, float& def) const {
        kv2_error* e = nullptr;
        kv2_get_option_range(_options, option, &min, &max, &step, &def, &e);
        error::handle(e);
    }
    const char* get_option_description(kv2_option option) const {
        kv2_error* e = nullptr;
        auto res = kv2_get_option_description(_options, option, &e);
        error::handle(e);
        return res;
    }
    const char* get_option_name(kv2_option option) const {
        kv2_error* e = nullptr;
        auto res = kv2_get_option_name(_options, option, &e);
        error::handle(e);
        return res;
    }
    bool is_option_read_only(kv2_option option) const {
        kv2_error* e = nullptr;
        auto res = kv2_is_option_read_only(_options, option, &e);
        error::handle(e);
        return res > 0;
    }
    // The option's value record now (type, validity and value).
    std::shared_ptr<const kv2_option_value> get_option_value(kv2_option option) const {
        kv2_error* e = nullptr;
        std::shared_ptr<const kv2_option_value> res(kv2_get_option_value(_options, option, &e),
                                                    kv2_delete_option_value);
        error::handle(e);
        return res;
    }
    // The text of one value of an enumerated option; null when it has none.
    const char* get_option_value_description(kv2_option option, float value) const {
        kv2_error* e = nullptr;
        auto res = kv2_get_option_value_description(_options, option, value, &e);
        error::handle(e);
        return res;
    }
    std::vector<kv2_option> get_supported_options() const {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_options_list> list(kv2_get_options_list(_options, &e), kv2_delete_options_list);
        error::handle(e);
        e = nullptr;
        int size = kv2_get_options_list_size(list.get(), &e);
        error::handle(e);
        std::vector<kv2_option> res;
        for (int i = 0; i < size; ++i) {
            e = nullptr;
            auto o = kv2_get_option_from_list(list.get(), i, &e);
            error::handle(e);
            res.push_back(o);
        }
        return res;
    }

    // The SDK handle through which the options are reached.
    kv2_options* options_handle() const { return _options; }

protected:
    explicit options(kv2_options* o = nullptr) : _options(o) {}
    options(const options&) = default;
    options& operator=(const options&) = default;

    kv2_options* _options;
};

class sensor : public options {
public:
    using options::supports;

    sensor() : options(nullptr) {}
    explicit sensor(std::shared_ptr<kv2_sensor> s)
        : options(reinterpret_cast<kv2_options*>(s.get())), _sensor(std::move(s)) {}
    sensor(const sensor& other) : options(other), _sensor(other._sensor) {}
    sensor& operator=(const sensor& other) {
        if (this == &other) return *this;
        _options = nullptr;
        _sensor.reset();
        _options = reinterpret_cast<kv2_options*>(other._sensor.get());
        _sensor = other._sensor;
        return *this;
    }

    const char* get_info(kv2_camera_info info) const {
        kv2_error* e = nullptr;
        auto res = kv2_get_sensor_info(_sensor.get(), info, &e);
        error::handle(e);
        return res;
    }
    bool supports(kv2_camera_info info) const {
        kv2_error* e = nullptr;
        auto res = kv2_supports_sensor_info(_sensor.get(), info, &e);
        error::handle(e);
        return res > 0;
    }

    std::vector<stream_profile> get_stream_profiles() const {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_stream_profile_list> list(kv2_get_stream_profiles(_sensor.get(), &e),
                                                      kv2_delete_stream_profiles_list);
        error::handle(e);
        return read_profiles(list.get());
    }
    std::vector<stream_profile> get_active_streams() const {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_stream_profile_list> list(kv2_get_active_streams(_sensor.get(), &e),
                                                      kv2_delete_stream_profiles_list);
        error::handle(e);
        return read_profiles(list.get());
    }

    void open(const stream_profile& profile) const { open(std::vector<stream_profile>{profile}); }
    void open(const std::vector<stream_profile>& profiles) const {
        std::vector<const kv2_stream_profile*> handles;
        for (const auto& p : profiles) handles.push_back(p.get());
        kv2_error* e = nullptr;
        kv2_open_multiple(_sensor.get(), handles.data(), static_cast<int>(handles.size()), &e);
        error::handle(e);
    }
    void close() const {
        kv2_error* e = nullptr;
        kv2_close(_sensor.get(), &e);
        error::handle(e);
    }
    // Frames reach `callback` (a callable taking a kv2::frame) on the SDK's thread.
    template <class T>
    void start(T callback) const;
    void stop() const {
        kv2_error* e = nullptr;
        kv2_stop(_sensor.get(), &e);
        error::handle(e);
    }

    template <class T>
    bool is() const {
        T extension(*this);
        return static_cast<bool>(extension);
    }
    template <class T>
    T as() const {
        return T(*this);
    }

    explicit operator bool() const { return _sensor != nullptr; }
    const std::shared_ptr<kv2_sensor>& get() const { return _sensor; }

protected:
    static std::vector<stream_profile> read_profiles(const kv2_stream_profile_list* list) {
        kv2_error* e = nullptr;
        int size = kv2_get_stream_profiles_count(list, &e);
        error::handle(e);
        std::vector<stream_profile> res;
        for (int i = 0; i < size; ++i) {
            e = nullptr;
            const kv2_stream_profile* p = kv2_get_stream_profile(list, i, &e);
            error::handle(e);
            res.emplace_back(p);
        }
        return res;
    }
    // Drops the handle when the sensor is not of `extension` (a test that
    // fails with an error throws it instead).
    void keep_if_extendable_to(kv2_extension extension) {
        kv2_error* e = nullptr;
        if (kv2_is_sensor_extendable_to(_sensor.get(), extension, &e) == 0 && !e) {
            _sensor.reset();
            _options = nullptr;
        }
        error::handle(e);
    }

    std::shared_ptr<kv2_sensor> _sensor;
};

class depth_sensor : public sensor {
public:
    depth_sensor(sensor s) : sensor(s.get()) { keep_if_extendable_to(KV2_EXTENSION_DEPTH_SENSOR); }
    float get_depth_scale() const {
        kv2_error* e = nullptr;
        auto res = kv2_get_depth_scale(_sensor.get(), &e);
        error::handle(e);
        return res;
    }
};

class depth_stereo_sensor : public depth_sensor {
public:
    depth_stereo_sensor(sensor s) : depth_sensor(s) {
        if (_sensor) keep_if_extendable_to(KV2_EXTENSION_DEPTH_STEREO_SENSOR);
    }
    float get_stereo_baseline() const {
        kv2_error* e = nullptr;
        auto res = kv2_get_stereo_baseline(_sensor.get(), &e);
        error::handle(e);
        return res;
    }
};

class motion_sensor : public sensor {
public:
    motion_sensor(sensor s) : sensor(s.get()) { keep_if_extendable_to(KV2_EXTENSION_MOTION_SENSOR); }
};

class color_sensor : public sensor {
public:
    color_sensor(sensor s) : sensor(s.get()) { keep_if_extendable_to(KV2_EXTENSION_COLOR_SENSOR); }
};

class safety_sensor : public sensor {
public:
    safety_sensor(sensor s) : sensor(s.get()) { keep_if_extendable_to(KV2_EXTENSION_SAFETY_SENSOR); }
};

class roi_sensor : public sensor {
public:
    roi_sensor(sensor s) : sensor(s.get()) { keep_if_extendable_to(KV2_EXTENSION_ROI); }
    void set_region_of_interest(int min_x, int min_y, int max_x, int max_y) const {
        kv2_error* e = nullptr;
        kv2_set_region_of_interest(_sensor.get(), min_x, min_y, max_x, max_y, &e);
        error::handle(e);
    }
    void get_region_of_interest(int& min_x, int& min_y, int& max_x, int& max_y) const {
        kv2_error* e = nullptr;
        kv2_get_region_of_interest(_sensor.get(), &min_x, &min_y, &max_x, &max_y, &e);
        error::handle(e);
    }
};

class device {
public:
    device() = default;
    explicit device(std::shared_ptr<kv2_device> d) : _dev(std::move(d)) {}
    device(const device&) = default;
    device& operator=(const device& other) {
        if (this == &other) return *this;
        _dev.reset();
        _dev = other._dev;
        return *this;
    }
    virtual ~device() = default;

    bool supports(kv2_camera_info info) const {
        kv2_error* e = nullptr;
        auto res = kv2_supports_device_info(_dev.get(), info, &e);
        error::handle(e);
        return res > 0;
    }
    const char* get_info(kv2_camera_info info) const {
        kv2_error* e = nullptr;
        auto res = kv2_get_device_info(_dev.get(), info, &e);
        error::handle(e);
        return res;
    }

    std::vector<sensor> query_sensors() const {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_sensor_list> list(kv2_query_sensors(_dev.get(), &e), kv2_delete_sensor_list);
        error::handle(e);
        e = nullptr;
        int size = kv2_get_sensors_count(list.get(), &e);
        error::handle(e);
        std::vector<sensor> res;
        for (int i = 0; i < size; ++i) {
            e = nullptr;
            std::shared_ptr<kv2_sensor> s(kv2_create_sensor(list.get(), i, &e), kv2_delete_sensor);
            error::handle(e);
            res.emplace_back(s);
        }
        return res;
    }

    // The first sensor of the device that is a T.
    template <class T>
    T first() const {
        for (auto&& s : query_sensors())
            if (auto t = s.as<T>()) return t;
        throw error("Could not find requested sensor type!");
    }

    template <class T>
    bool is() const {
        T extension(*this);
        return static_cast<bool>(extension);
    }
    template <class T>
    T as() const {
        return T(*this);
    }

    explicit operator bool() const { return _dev != nullptr; }
    const std::shared_ptr<kv2_device>& get() const { return _dev; }

protected:
    void keep_if_extendable_to(kv2_extension extension) {
        kv2_error* e = nullptr;
        if (kv2_is_device_extendable_to(_dev.get(), extension, &e) == 0 && !e) _dev.reset();
        error::handle(e);
    }

    std::shared_ptr<kv2_device> _dev;
};

// A device that replays a recorded file.
class playback : public device {
public:
    playback(device d) : device(d.get()) {
        keep_if_extendable_to(KV2_EXTENSION_PLAYBACK);
        if (_dev) {
            kv2_error* e = nullptr;
            const char* path = kv2_playback_device_get_file_path(_dev.get(), &e);
            error::handle(e);
            _file = path ? path : "";
        }
    }
    std::string file_name() const { return _file; }

private:
    std::string _file;
};

// How panels name a device: (name, serial), each "Unknown" where the device
// does not report it. A playback device is named "Playback device: " and
// its name, at least 25 characters wide, with " (File: <path>)".
inline std::pair<std::string, std::string> get_device_name(const device& dev) {
    const auto info = [&](kv2_camera_info id) {
        return dev.supports(id) ? std::string(dev.get_info(id)) : std::string("Unknown");
    };
    std::string name = info(KV2_CAMERA_INFO_NAME);
    const std::string serial = info(KV2_CAMERA_INFO_SERIAL_NUMBER);
    if (const playback p = dev) {
        name += " (File: " + p.file_name() + ")";
        if (name.size() < 25) name.resize(25, ' ');
        name = "Playback device: " + name;
    }
    return {name, serial};
}

// The raw-data debug channel of a device.
class debug_protocol : public device {
public:
    debug_protocol(device d) : device(d.get()) { keep_if_extendable_to(KV2_EXTENSION_DEBUG); }
    std::vector<uint8_t> send_and_receive_raw_data(const std::vector<uint8_t>& input) const {
        kv2_error* e = nullptr;
        std::shared_ptr<const kv2_raw_data_buffer> buffer(
            kv2_send_and_receive_raw_data(_dev.get(), const_cast<uint8_t*>(input.data()),
                                          static_cast<unsigned>(input.size()), &e),
            kv2_delete_raw_data);
        error::handle(e);
        e = nullptr;
        int size = kv2_get_raw_data_size(buffer.get(), &e);
        error::handle(e);
        e = nullptr;
        const unsigned char* start = kv2_get_raw_data(buffer.get(), &e);
        error::handle(e);
        return std::vector<uint8_t>(start, start + size);
    }
};

class device_list {
public:
    device_list() = default;
    explicit device_list(std::shared_ptr<kv2_device_list> list) : _list(std::move(list)) {}

    uint32_t size() const {
        kv2_error* e = nullptr;
        auto size = kv2_get_device_count(_list.get(), &e);
        error::handle(e);
        return static_cast<uint32_t>(size);
    }
    device operator[](uint32_t index) const {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_device> dev(kv2_create_device(_list.get(), static_cast<int>(index), &e), kv2_delete_device);
        error::handle(e);
        return device(dev);
    }
    bool contains(const device& dev) const {
        kv2_error* e = nullptr;
        auto res = kv2_device_list_contains(_list.get(), dev.get().get(), &e);
        error::handle(e);
        return res > 0;
    }
    const std::shared_ptr<kv2_device_list>& get() const { return _list; }

private:
    std::shared_ptr<kv2_device_list> _list;
};

class context {
public:
    // `json_settings`: null, or a JSON object as text (such as "{}").
    explicit context(const char* json_settings = nullptr) {
        kv2_error* e = nullptr;
        _context = std::shared_ptr<kv2_context>(kv2_create_context_ex(KV2_API_VERSION, json_settings, &e),
                                                kv2_delete_context);
        error::handle(e);
    }

    device_list query_devices() const {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_device_list> list(kv2_query_devices(_context.get(), &e), kv2_delete_device_list);
        error::handle(e);
        return device_list(list);
    }

    const std::shared_ptr<kv2_context>& get() const { return _context; }

protected:
    friend class device_hub;
    friend class pipeline;
    std::shared_ptr<kv2_context> _context;
};

class device_hub {
public:
    explicit device_hub(context ctx) {
        kv2_error* e = nullptr;
        _hub = std::shared_ptr<kv2_device_hub>(kv2_create_device_hub(ctx._context.get(), &e), kv2_delete_device_hub);
        error::handle(e);
    }
    // Blocks until a device is connected.
    device wait_for_device() const {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_device> dev(kv2_device_hub_wait_for_device(_hub.get(), &e), kv2_delete_device);
        error::handle(e);
        return device(dev);
    }
    bool is_connected(const device& dev) const {
        kv2_error* e = nullptr;
        auto res = kv2_device_hub_is_device_connected(_hub.get(), dev.get().get(), &e);
        error::handle(e);
        return res > 0;
    }

private:
    std::shared_ptr<kv2_device_hub> _hub;
};

}  // namespace kv2
