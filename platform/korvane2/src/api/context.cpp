// Contexts, device lists, devices, the device hub and sensors of the API.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "api_export.h"
#include "api_guard.h"
#include "callback_holder.h"
#include "device.h"
#include "raw_data.h"
#include "device_settings.h"
#include "frame_queue.h"
#include "log.h"
#include "notifier.h"
#include "playback_device.h"
#include "raw_data.h"
#include "sensor.h"
#include "world.h"

namespace kv2sim {

// What a context keeps: its devices-changed callback and its registration
// with the world.
struct context_state {
    // Guards the callback, the listener number and the playback list. The world's listener takes
    // it too, from whichever thread delivers a device change.
    std::mutex mutex;
    std::shared_ptr<kv2_devices_changed_callback> callback;
    // Zero means that nothing is registered with the world yet.
    int listener = 0;
    // The path is compared as text, so two spellings of one file count as two recordings. The
    // shared pointer keeps a recording alive while the context lists it.
    std::vector<std::pair<std::string, std::shared_ptr<sim_device>>> playbacks;  // by file
};

}  // namespace kv2sim

struct kv2_context : kv2sim::counted<KV2_TEST_HANDLE_CONTEXT> {
    // Shared so that the world's listener can refer to the state weakly: a notification that
    // arrives during or after the deletion of the context finds either a live state or none, not a
    // dangling pointer.
    std::shared_ptr<kv2sim::context_state> state = std::make_shared<kv2sim::context_state>();
};

// Holds no state of its own; the hub calls below ask the world or the device directly.
struct kv2_device_hub : kv2sim::counted<KV2_TEST_HANDLE_DEVICE_HUB> {};


namespace {

using kv2sim::require;

// Used by calls that need a camera that is still plugged in. Calls that must also work after an
// unplug, such as asking whether a device is connected, use require alone.
kv2sim::sim_device& live_device(const kv2_device* d) {
    auto& dev = *require(d, "device").device;
    if (!dev.connected()) kv2sim::throw_disconnected("device " + dev.serial() + " is disconnected");
    return dev;
}

// A sensor can outlive its device, so a device that no longer exists is treated like one that was
// unplugged.
kv2sim::sim_sensor& live_sensor(const kv2_sensor* s) {
    auto& sensor = *require(s, "sensor").sensor;
    auto dev = sensor.device();
    if (!dev || !dev->connected()) kv2sim::throw_disconnected("the sensor's device is disconnected");
    return sensor;
}

// The caller owns the new list. It is a snapshot: later plugging or unplugging does not change it,
// and it shares the devices, so they stay alive as long as the list does.
kv2_device_list* make_list(const kv2sim::world::devices& ds) {
    auto* l = new kv2_device_list;
    l->devices = ds;
    return l;
}

// Turns the caller's raw pointer into a share of the profile's ownership, so that a sensor can
// keep it after the caller has deleted the profile list. It works for profiles already owned by a
// shared pointer; otherwise shared_from_this throws. The cast is needed because a const profile
// would yield a pointer to const.
std::shared_ptr<kv2_stream_profile> own_profile(const kv2_stream_profile* p) {
    return const_cast<kv2_stream_profile*>(p)->shared_from_this();
}

}  // namespace

extern "C" {

KV2_API kv2_context* kv2_create_context_ex(int api_version, const char* json_settings, kv2_error** error) {
    KV2_ENTRY(api_version, json_settings);
    return KV2_GUARD(error, nullptr, [&] {
        // The number packs major, minor and patch in decimal: 20513 is major 2, minor 5, patch 13.
        // The major has to be equal and the minor may be older than the library's but not newer;
        // the patch is ignored.
        const int major = api_version / 10000, minor = (api_version / 100) % 100;
        if (major != KV2_API_MAJOR_VERSION || minor > KV2_API_MINOR_VERSION)
            kv2sim::throw_invalid_value("API version mismatch: library is " + std::to_string(KV2_API_VERSION) +
                                        ", caller was built against " + std::to_string(api_version));
        // Null settings are accepted. Given text is checked for being a JSON object and is not
        // kept in the context.
        if (json_settings) {
            try {
                if (!nlohmann::json::parse(json_settings).is_object())
                    kv2sim::throw_invalid_value("context settings must be a JSON object");
            } catch (const nlohmann::json::exception& e) {
                kv2sim::throw_invalid_value(std::string("invalid context settings: ") + e.what());
            }
        }
        // The world is made before the first context; one whose description
        // cannot be used makes no context, so a program says why and ends.
        if (const std::string problem = kv2sim::world::instance().problem(); !problem.empty())
            kv2sim::throw_invalid_value(problem);
        return new kv2_context;
    });
}

KV2_API void kv2_delete_context(kv2_context* context) {
    KV2_COUNT_CALL();
    if (!context) return;
    int listener;
    std::shared_ptr<kv2_devices_changed_callback> cb;
    {
        // The lock covers just the hand-over of the two fields and is dropped before the world is
        // called, since the listener takes the same mutex. With the callback moved out, a
        // notification that still reaches the listener finds null and delivers nothing.
        std::lock_guard<std::mutex> lock(context->state->mutex);
        listener = context->state->listener;
        cb = std::move(context->state->callback);
    }
    if (listener) kv2sim::world::instance().remove_listener(listener);
    delete context;
    // Notifications already posted may still hold the callback: it is
    // released once they are done, before the call returns.
    if (cb) {
        // Our share goes first, so that the posted notifications are the last holders and the
        // flush lets go of the callback. In the other order it would still be held here after the
        // flush.
        cb.reset();
        kv2sim::flush_notifications();
    }
}

KV2_API kv2_device_list* kv2_query_devices(const kv2_context* context, kv2_error** error) {
    KV2_ENTRY(context);
    return KV2_GUARD(error, nullptr, [&] {
        auto& c = require(context, "context");
        // The world is asked before the context's mutex is taken, so the two are not held
        // together. Opened recordings follow the world's devices in the list.
        auto ds = kv2sim::world::instance().connected();
        std::lock_guard<std::mutex> lock(c.state->mutex);
        for (const auto& p : c.state->playbacks) ds.push_back(p.second);
        return make_list(ds);
    });
}

KV2_API kv2_device_list* kv2_query_devices_ex(const kv2_context* context, int product_mask, kv2_error** error) {
    KV2_ENTRY(context, product_mask);
    return KV2_GUARD(error, nullptr, [&] {
        require(context, "context");
        kv2sim::world::devices ds;
        // A device is listed if its product line shares a bit with the mask, so several lines can
        // be combined in one query, and a mask of 0 gives an empty list.
        for (auto& d : kv2sim::world::instance().connected())
            if (d->product_line() & product_mask) ds.push_back(d);
        return make_list(ds);
    });
}

KV2_API int kv2_get_device_count(const kv2_device_list* list, kv2_error** error) {
    KV2_ENTRY(list);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(require(list, "list").devices.size()); });
}

KV2_API void kv2_delete_device_list(kv2_device_list* list) {
    KV2_COUNT_CALL();
    delete list;
}

KV2_API int kv2_device_list_contains(const kv2_device_list* list, const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(list, device);
    return KV2_GUARD(error, 0, [&] {
        const auto& l = require(list, "info_list");
        const auto& d = require(device, "device");
        // Compares the shared device and not the handle, so two handles created separately for one
        // camera both match.
        return std::find(l.devices.begin(), l.devices.end(), d.device) != l.devices.end() ? 1 : 0;
    });
}

KV2_API kv2_device* kv2_create_device(const kv2_device_list* list, int index, kv2_error** error) {
    KV2_ENTRY(list, index);
    return KV2_GUARD(error, nullptr, [&] {
        const auto& l = require(list, "list");
        if (index < 0 || static_cast<size_t>(index) >= l.devices.size())
            kv2sim::throw_invalid_value("device index " + std::to_string(index) + " is out of range");
        const auto& d = l.devices[index];
        // The list is a snapshot, so a device in it may have been unplugged since the query.
        if (!d->connected()) kv2sim::throw_disconnected("device " + d->serial() + " is disconnected");
        // The handle takes its own share of the device, so the list can be deleted while the
        // handle is in use.
        return new kv2_device(d);
    });
}

KV2_API void kv2_delete_device(kv2_device* device) {
    KV2_COUNT_CALL();
    // Drops this handle's share; the device lives on while a list, a context or another handle
    // still has it. Null is accepted, as delete ignores it.
    delete device;
}

KV2_API void kv2_set_devices_changed_callback_cpp(kv2_context* context, kv2_devices_changed_callback* callback,
                                                  kv2_error** error) {
    // Taken over before the guard, so the callback is also released when the call fails: without
    // the swap below it stays in this variable and is let go at the end.
    auto held = kv2sim::hold_callback(callback);
    KV2_ENTRY(context, callback);
    KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& c = require(context, "context");
        require(callback, "callback");
        // A weak pointer, because a strong one in the world's listener would keep the state, and
        // with it the callback, alive after the context is deleted.
        std::weak_ptr<kv2sim::context_state> weak = c.state;
        std::lock_guard<std::mutex> lock(c.state->mutex);
        // After the swap this variable holds the previous callback, or null on the first call. The
        // listener reads the current one at each notification, so replacing it needs no new
        // registration.
        std::swap(c.state->callback, held);
        if (!c.state->listener)
            c.state->listener = kv2sim::world::instance().add_listener(
                [weak](const kv2sim::world::devices& removed, const kv2sim::world::devices& added) {
                    auto state = weak.lock();
                    if (!state) return;
                    std::shared_ptr<kv2_devices_changed_callback> cb;
                    {
                        std::lock_guard<std::mutex> lock(state->mutex);
                        // The callback is copied under the lock and called without it, so it may
                        // call functions on the same context that lock this mutex. The copy keeps
                        // it alive if it is replaced meanwhile.
                        cb = state->callback;
                    }
                    // The callback receives two new lists, the removed devices first, and has to
                    // delete both, as nothing here keeps them. Creating a device from the removed
                    // list fails for one that is still disconnected.
                    if (cb) cb->on_devices_changed(make_list(removed), make_list(added));
                });
    });
    // The replaced callback is released before the call returns.
    if (held) {
        held.reset();
        kv2sim::flush_notifications();
    }
}

KV2_API kv2_device_hub* kv2_create_device_hub(const kv2_context* context, kv2_error** error) {
    KV2_ENTRY(context);
    return KV2_GUARD(error, nullptr, [&] {
        require(context, "context");
        return new kv2_device_hub;
    });
}

KV2_API void kv2_delete_device_hub(const kv2_device_hub* hub) {
    KV2_COUNT_CALL();
    delete hub;
}

KV2_API kv2_device* kv2_device_hub_wait_for_device(const kv2_device_hub* hub, kv2_error** error) {
    KV2_ENTRY(hub);
    return KV2_GUARD(error, nullptr, [&] {
        require(hub, "hub");
        return new kv2_device(kv2sim::world::instance().wait_for_device());
    });
}

KV2_API int kv2_device_hub_is_device_connected(const kv2_device_hub* hub, const kv2_device* device,
                                               kv2_error** error) {
    KV2_ENTRY(hub, device);
    return KV2_GUARD(error, 0, [&] {
        require(hub, "hub");
        // Being unplugged is an ordinary answer here, so the device is not fetched through
        // live_device, which would throw.
        return require(device, "device").device->connected() ? 1 : 0;
    });
}

KV2_API int kv2_supports_device_info(const kv2_device* device, kv2_camera_info info, kv2_error** error) {
    KV2_ENTRY(device, info);
    return KV2_GUARD(error, 0, [&] { return live_device(device).supports_info(info) ? 1 : 0; });
}

KV2_API const char* kv2_get_device_info(const kv2_device* device, kv2_camera_info info, kv2_error** error) {
    KV2_ENTRY(device, info);
    return KV2_GUARD(error, nullptr, [&] { return live_device(device).info(info).c_str(); });
}

KV2_API int kv2_is_device_extendable_to(const kv2_device* device, kv2_extension extension, kv2_error** error) {
    KV2_ENTRY(device, extension);
    return KV2_GUARD(error, 0, [&] {
        auto& d = live_device(device);
        // Recording belongs to the handle and not to the camera, so this is answered from the
        // handle: of two handles to one camera, the one with a recorder says 1 and the other 0.
        if (extension == KV2_EXTENSION_RECORD) return device->recorder ? 1 : 0;
        return d.is_extendable_to(extension) ? 1 : 0;
    });
}

KV2_API kv2_sensor_list* kv2_query_sensors(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, nullptr, [&] {
        auto* l = new kv2_sensor_list;
        l->sensors = live_device(device).sensors();
        return l;
    });
}

KV2_API int kv2_get_sensors_count(const kv2_sensor_list* list, kv2_error** error) {
    KV2_ENTRY(list);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(require(list, "info_list").sensors.size()); });
}

KV2_API void kv2_delete_sensor_list(kv2_sensor_list* list) {
    KV2_COUNT_CALL();
    delete list;
}

KV2_API kv2_sensor* kv2_create_sensor(const kv2_sensor_list* list, int index, kv2_error** error) {
    KV2_ENTRY(list, index);
    return KV2_GUARD(error, nullptr, [&] {
        const auto& l = require(list, "list");
        if (index < 0 || static_cast<size_t>(index) >= l.sensors.size())
            kv2sim::throw_invalid_value("sensor index " + std::to_string(index) + " is out of range");
        // As with devices, the handle has its own share of the sensor and does not depend on the
        // list.
        return new kv2_sensor(l.sensors[index]);
    });
}

KV2_API void kv2_delete_sensor(kv2_sensor* sensor) {
    KV2_COUNT_CALL();
    delete sensor;
}

KV2_API kv2_sensor* kv2_get_frame_sensor(const kv2_frame* frame, kv2_error** error) {
    KV2_ENTRY(frame);
    return KV2_GUARD(error, nullptr, [&] {
        // A frame does not keep its sensor alive. If the sensor is gone, the call fails like it
        // does for a frame that had none; otherwise the caller gets a new handle to delete.
        auto s = require(frame, "frame").sensor.lock();
        if (!s) kv2sim::throw_invalid_value("frame was not produced by a sensor");
        return new kv2_sensor(std::move(s));
    });
}

// Playback devices join the context that opened their file.
KV2_API kv2_device* kv2_context_add_device(kv2_context* context, const char* file, kv2_error** error) {
    KV2_ENTRY(context, file);
    return KV2_GUARD(error, nullptr, [&] {
        auto& c = require(context, "context");
        require(file, "file");
        const std::string path = file;
        {
            std::lock_guard<std::mutex> lock(c.state->mutex);
            // Adding a path that is already listed opens nothing: the caller gets another handle
            // to the same playback device, so the two share its state.
            for (const auto& [f, d] : c.state->playbacks)
                if (f == path) return new kv2_device(d);
        }
        auto dev = kv2sim::open_recording(path);
        std::lock_guard<std::mutex> lock(c.state->mutex);
        c.state->playbacks.emplace_back(path, dev);
        return new kv2_device(dev);
    });
}

KV2_API void kv2_context_remove_device(kv2_context* context, const char* file, kv2_error** error) {
    KV2_ENTRY(context, file);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& c = require(context, "context");
        require(file, "file");
        const std::string path = file;
        std::lock_guard<std::mutex> lock(c.state->mutex);
        auto& ps = c.state->playbacks;
        auto it = std::find_if(ps.begin(), ps.end(), [&](const auto& e) { return e.first == path; });
        if (it == ps.end()) kv2sim::throw_invalid_value("no playback device of file " + path + " in the context");
        // Removes the recording from later queries of this context. Handles and lists that already
        // refer to it keep it alive and stay usable.
        ps.erase(it);
    });
}

KV2_API int kv2_get_raw_data_size(const kv2_raw_data_buffer* buffer, kv2_error** error) {
    KV2_ENTRY(buffer);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(require(buffer, "buffer").bytes.size()); });
}

KV2_API const unsigned char* kv2_get_raw_data(const kv2_raw_data_buffer* buffer, kv2_error** error) {
    KV2_ENTRY(buffer);
    // The pointer leads into the buffer's own storage and is valid until kv2_delete_raw_data; a
    // caller who needs the bytes longer has to copy them.
    return KV2_GUARD(error, nullptr, [&] { return require(buffer, "buffer").bytes.data(); });
}

KV2_API void kv2_delete_raw_data(const kv2_raw_data_buffer* buffer) {
    KV2_COUNT_CALL();
    delete buffer;
}

KV2_API const kv2_raw_data_buffer* kv2_serialize_json(kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_raw_data_buffer* {
        const auto text = kv2sim::serialize_settings(live_device(device));
        auto* b = new kv2_raw_data_buffer;
        // The bytes are the text without a terminating zero, so a reader has to go by
        // kv2_get_raw_data_size.
        b->bytes.assign(text.begin(), text.end());
        return b;
    });
}

KV2_API void kv2_load_json(kv2_device* device, const void* json_content, unsigned content_size, kv2_error** error) {
    KV2_ENTRY(device, json_content, content_size);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& d = live_device(device);
        // Tested before the string is built, because constructing one from a null pointer with a
        // size is undefined.
        if (!json_content) kv2sim::throw_invalid_value("null pointer passed for argument \"json_content\"");
        // The length comes from the caller, so the text needs no terminating zero. It is copied
        // into a string before it is parsed.
        kv2sim::load_settings(d, std::string(static_cast<const char*>(json_content), content_size));
    });
}

KV2_API const kv2_raw_data_buffer* kv2_send_and_receive_raw_data(kv2_device* device, void* raw_data_to_send,
                                                                 unsigned size, kv2_error** error) {
    KV2_ENTRY(device, raw_data_to_send, size);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_raw_data_buffer* {
        // Support is checked before the command, so a device without a responder reports "not
        // implemented" even for an empty command.
        auto responder = live_device(device).responder();
        if (!responder) kv2sim::throw_not_implemented("device does not support the debug protocol");
        if (!raw_data_to_send || size == 0) kv2sim::throw_invalid_value("no command to send");
        auto reply = responder->transact(static_cast<const uint8_t*>(raw_data_to_send), size);
        auto* b = new kv2_raw_data_buffer;
        // The reply is handed over as it came, without a look at its contents; reading it is up to
        // the caller.
        b->bytes = std::move(reply);
        return b;
    });
}

// ---- sensors -------------------------------------------------------------------

KV2_API int kv2_supports_sensor_info(const kv2_sensor* sensor, kv2_camera_info info, kv2_error** error) {
    KV2_ENTRY(sensor, info);
    return KV2_GUARD(error, 0, [&] { return live_sensor(sensor).supports_info(info) ? 1 : 0; });
}

KV2_API const char* kv2_get_sensor_info(const kv2_sensor* sensor, kv2_camera_info info, kv2_error** error) {
    KV2_ENTRY(sensor, info);
    return KV2_GUARD(error, nullptr, [&] { return live_sensor(sensor).info(info).c_str(); });
}

KV2_API int kv2_is_sensor_extendable_to(const kv2_sensor* sensor, kv2_extension extension, kv2_error** error) {
    KV2_ENTRY(sensor, extension);
    return KV2_GUARD(error, 0, [&] { return live_sensor(sensor).is_extendable_to(extension) ? 1 : 0; });
}

KV2_API float kv2_get_depth_scale(kv2_sensor* sensor, kv2_error** error) {
    KV2_ENTRY(sensor);
    return KV2_GUARD(error, 0.0f, [&] {
        auto& s = live_sensor(sensor);
        if (!s.is_extendable_to(KV2_EXTENSION_DEPTH_SENSOR)) kv2sim::throw_invalid_value("not a depth sensor");
        // Read from the option at the time of the call, so a later change of the depth units shows
        // in the next call but not in a value the caller kept.
        return s.options().get(KV2_OPTION_DEPTH_UNITS);
    });
}

KV2_API float kv2_get_stereo_baseline(kv2_sensor* sensor, kv2_error** error) {
    KV2_ENTRY(sensor);
    return KV2_GUARD(error, 0.0f, [&] {
        auto& s = live_sensor(sensor);
        if (!s.is_extendable_to(KV2_EXTENSION_DEPTH_STEREO_SENSOR))
            kv2sim::throw_invalid_value("not a depth stereo sensor");
        return s.options().get(KV2_OPTION_STEREO_BASELINE);
    });
}

// No simulated sensor estimates its usable range (none is of that extension).
KV2_API float kv2_get_max_usable_depth_range(const kv2_sensor* sensor, kv2_error** error) {
    KV2_ENTRY(sensor);
    // The return type is spelled out because the body has no return statement: it would otherwise
    // be deduced as void.
    return KV2_GUARD(error, 0.0f, [&]() -> float {
        auto& s = live_sensor(sensor);
        if (!s.is_extendable_to(KV2_EXTENSION_MAX_USABLE_RANGE_SENSOR))
            kv2sim::throw_invalid_value("the sensor does not estimate its usable depth range");
        kv2sim::throw_not_implemented("usable depth range");
    });
}

KV2_API kv2_stream_profile_list* kv2_get_stream_profiles(kv2_sensor* sensor, kv2_error** error) {
    KV2_ENTRY(sensor);
    return KV2_GUARD(error, nullptr, [&] {
        auto& s = live_sensor(sensor);
        // Listed after a table write, the stereo profiles report its intrinsics.
        if (auto dev = s.device()) dev->report_table_intrinsics();
        auto* l = new kv2_stream_profile_list;
        l->profiles = s.profiles();
        return l;
    });
}

KV2_API kv2_stream_profile_list* kv2_get_active_streams(kv2_sensor* sensor, kv2_error** error) {
    KV2_ENTRY(sensor);
    return KV2_GUARD(error, nullptr, [&] {
        auto* l = new kv2_stream_profile_list;
        l->profiles = live_sensor(sensor).active_profiles();
        return l;
    });
}

KV2_API void kv2_open(kv2_sensor* sensor, const kv2_stream_profile* profile, kv2_error** error) {
    KV2_ENTRY(sensor, profile);
    // Passes a list of one profile, so a single stream takes the same path through the sensor as
    // kv2_open_multiple.
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { live_sensor(sensor).open({own_profile(&require(profile, "profile"))}); });
}

KV2_API void kv2_open_multiple(kv2_sensor* sensor, const kv2_stream_profile** profiles, int count,
                               kv2_error** error) {
    KV2_ENTRY(sensor, profiles, count);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& s = live_sensor(sensor);
        if (count <= 0 || !profiles) kv2sim::throw_invalid_value("no profiles to open");
        std::vector<std::shared_ptr<kv2_stream_profile>> ps;
        // The full list is gathered before the sensor is touched, so a bad entry in the middle
        // leaves no stream half opened.
        for (int i = 0; i < count; ++i) ps.push_back(own_profile(&require(profiles[i], "profiles")));
        s.open(ps);
    });
}

KV2_API void kv2_close(const kv2_sensor* sensor, kv2_error** error) {
    KV2_ENTRY(sensor);
    // Goes to the sensor without the connection check, so a program can still close it after the
    // camera was unplugged. kv2_stop does the same.
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { require(sensor, "sensor").sensor->close(); });
}

KV2_API void kv2_start_cpp(const kv2_sensor* sensor, kv2_frame_callback* callback, kv2_error** error) {
    // Held from the start, so the callback is also let go when a check below fails.
    auto held = kv2sim::hold_callback(callback);
    KV2_ENTRY(sensor, callback);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& s = live_sensor(sensor);
        require(callback, "callback");
        // The callback moves into the function the sensor keeps, and lives as long as that
        // function does. The name is copied for the log messages, so that they need not reach back
        // to the sensor.
        s.start([cb = std::move(held), name = s.name()](kv2_frame* f) {
            // The callback is the program's code, called from the sensor's delivery of frames. An
            // exception is logged and stops here, so that it costs one frame and does not travel
            // up into the sensor.
            try {
                cb->on_frame(f);
            } catch (const std::exception& e) {
                kv2sim::log(KV2_LOG_SEVERITY_ERROR, "frame callback of " + name + " threw: " + e.what());
            } catch (...) {
                kv2sim::log(KV2_LOG_SEVERITY_ERROR, "frame callback of " + name + " threw");
            }
        });
    });
}

KV2_API void kv2_start_queue(const kv2_sensor* sensor, kv2_frame_queue* queue, kv2_error** error) {
    KV2_ENTRY(sensor, queue);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& s = live_sensor(sensor);
        // The inner queue is taken out of the handle, so the delivery of frames does not go
        // through the kv2_frame_queue pointer again.
        auto q = require(queue, "queue").queue;
        s.start([q](kv2_frame* f) { q->push(kv2sim::frame_ref(f)); });
    });
}

KV2_API void kv2_stop(const kv2_sensor* sensor, kv2_error** error) {
    KV2_ENTRY(sensor);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { require(sensor, "sensor").sensor->stop(); });
}

KV2_API void kv2_set_region_of_interest(const kv2_sensor* sensor, int min_x, int min_y, int max_x, int max_y,
                                        kv2_error** error) {
    KV2_ENTRY(sensor, min_x, min_y, max_x, max_y);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& s = live_sensor(sensor);
        if (!s.is_extendable_to(KV2_EXTENSION_ROI)) kv2sim::throw_invalid_value("sensor has no region of interest");
        // The limits are passed on unchecked at this level; the sensor decides what it accepts.
        s.set_region_of_interest(min_x, min_y, max_x, max_y);
    });
}

KV2_API void kv2_get_region_of_interest(const kv2_sensor* sensor, int* min_x, int* min_y, int* max_x, int* max_y,
                                        kv2_error** error) {
    KV2_ENTRY(sensor);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& s = live_sensor(sensor);
        if (!s.is_extendable_to(KV2_EXTENSION_ROI)) kv2sim::throw_invalid_value("sensor has no region of interest");
        // The four outputs pass through require before the sensor is asked, so the sensor works
        // with references and needs no null checks of its own.
        s.region_of_interest(require(min_x, "min_x"), require(min_y, "min_y"), require(max_x, "max_x"),
                             require(max_y, "max_y"));
    });
}

}
