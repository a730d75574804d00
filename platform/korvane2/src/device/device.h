#pragma once
// A simulated camera: its information, sensors, geometry and scene.
#include <korvane2/kv2_types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "camera_model.h"
#include "depth_calibration.h"
#include "image_synthesis.h"
#include "live_counters.h"
#include "playback_source.h"
#include "raw_data_responder.h"
#include "scene.h"

namespace kv2sim {

class sim_sensor;

class sim_device : public device_geometry, public std::enable_shared_from_this<sim_device> {
public:
    // The stereo profiles that are not open report the intrinsics of the
    // coefficients table in the camera's flash now, those its streams are
    // made with; called as profiles are listed or opened.
    void report_table_intrinsics();
    // A device from one JSON device description (see kv2_test_hooks.h), or
    // the default camera for an empty object, looking at `base_scene`.
    // `firmware`: the firmware (and its flash) of the camera before a
    // restart; none makes a fresh one.
    static std::shared_ptr<sim_device> create(const nlohmann::json& description, const scene& base_scene,
                                              const std::string& default_serial,
                                              std::shared_ptr<raw_data_responder> firmware = nullptr);
    // A device that plays back a recording: the recorded camera information
    // and stereo baseline, the sensors `make_sensors` gives it, and its
    // frames from `player`.
    using sensor_maker = std::function<std::vector<std::shared_ptr<sim_sensor>>(const std::shared_ptr<sim_device>&)>;
    static std::shared_ptr<sim_device> create_playback(std::map<kv2_camera_info, std::string> info, double baseline_m,
                                                       std::shared_ptr<playback_source> player,
                                                       const sensor_maker& make_sensors);
    ~sim_device() override;

    const std::string& serial() const { return info_.at(KV2_CAMERA_INFO_SERIAL_NUMBER); }
    bool supports_info(kv2_camera_info i) const { return info_.count(i) != 0; }
    const std::string& info(kv2_camera_info i) const;
    int product_line() const { return product_line_; }
    bool is_extendable_to(kv2_extension e) const;
    // A camera in recovery (firmware update) mode.
    bool recovery() const { return recovery_; }

    const std::vector<std::shared_ptr<sim_sensor>>& sensors() const { return sensors_; }
    bool has_depth_sensor() const;
    // Whether a depth stream of the device is running.
    bool depth_streaming() const;
    // The JSON device description the device was made from.
    const std::string& description() const { return description_; }
    const camera_model& model() const { return model_; }
    kv2_extrinsics reported_extrinsics(viewpoint from, viewpoint to) const override {
        return model_.reported_extrinsics(from, to);
    }
    double baseline() const override { return model_.baseline(); }
    // The depth calibration tables (their own lock).
    depth_calibration& calibration() const { return *calibration_; }

    bool connected() const { return connected_.load(); }
    // Unplugged: every sensor stops streaming.
    void disconnect();

    // Keeps the scene (with the firmware's intermediate rectification) as it
    // is now for the frames the calling thread makes while it lives, so all
    // streams of one sensor tick show the same instant, as the imagers of
    // one exposure do, even when the scene changes while they are rendered.
    // The scene's motion (scene_motion.h) is taken at `when` on the
    // camera's clock.
    class exposure {
    public:
        explicit exposure(sim_device& device,
                          std::chrono::steady_clock::time_point when = std::chrono::steady_clock::now());
        ~exposure();
        exposure(const exposure&) = delete;
        exposure& operator=(const exposure&) = delete;

    private:
        friend class sim_device;
        const sim_device* device_;
        scene scene_;
        uint64_t version_;
        std::optional<std::vector<uint8_t>> rectification_;
        std::optional<std::vector<uint8_t>> table_;
        const exposure* outer_;
    };

    scene current_scene() const;
    // Members of `j` replace those of the device's scene.
    void change_scene(const nlohmann::json& j);
    // The static layers of a viewpoint at a resolution under the current
    // scene, cast (and waited for) when they are not yet.
    std::shared_ptr<const view_layers> layers(viewpoint v, int width, int height);
    // The same when they are cast; else null, their cast under way.
    std::shared_ptr<const view_layers> ready_layers(viewpoint v, int width, int height);
    // Starts casting the views (viewpoint, width, height) of the steps of
    // the scene's motion after `when` (a round of it, as far as the views
    // cache holds it), so that they are ready when due;
    // false when the scene stands still (a program changes it, if anything:
    // its views are cast when asked for). `looked_ahead_of`: the caller's
    // own record of the scene it last looked ahead of; the views it asked
    // for then and that are not being cast yet make way for the new ones.
    using view_size = std::tuple<viewpoint, int, int>;
    bool cast_ahead(const std::vector<view_size>& views, std::chrono::steady_clock::time_point when,
                    uint64_t& looked_ahead_of);
    // Whether views that cast_ahead was asked for with `looked_ahead_of`
    // are still waiting to be cast or being cast.
    bool casting_ahead(const uint64_t& looked_ahead_of) const;
    // The camera model as the stereo streams see it: through the firmware's
    // intermediate rectification once it has one, else through the
    // coefficients table in its flash.
    camera_model streamed_model() const;

    std::chrono::steady_clock::time_point epoch() const { return epoch_; }
    kv2_timestamp_domain timestamp_domain() const { return timestamp_domain_; }
    // Board temperature in degrees Celsius, as the depth module's ASIC reads it.
    long long temperature() const { return 38; }
    // Key of the noise of one frame of a stream.
    uint64_t noise_key(kv2_stream stream, int index, unsigned long long frame) const;

    void set_raw_data_responder(std::shared_ptr<raw_data_responder> r);
    std::shared_ptr<raw_data_responder> responder() const;

    // Observers of every frame the sensors make (a recorder). A removed tap
    // is no longer running when remove_tap returns.
    using frame_tap = std::function<void(const kv2_frame&)>;
    int add_tap(frame_tap tap);
    void remove_tap(int id);
    void tap(const kv2_frame& f) const;

    // The player of a playback device, else null.
    const std::shared_ptr<playback_source>& player() const { return player_; }

private:
    sim_device() = default;
    // The exposure the calling thread holds on this device, if any.
    const exposure* held() const;
    // Takes up a new intermediate rectification or coefficients table of the
    // firmware; under mutex_.
    void follow_rectification();

    // `model` as the stereo streams see it through an intermediate
    // rectification, else through the coefficients table.
    static void apply_streaming(camera_model& model, const std::optional<std::vector<uint8_t>>& rectification,
                                const std::optional<std::vector<uint8_t>>& table);
    // The scene in force at `when`, its motion laid over it, and a version
    // that differs for every change of it; under mutex_.
    scene scene_at(std::chrono::steady_clock::time_point when, uint64_t& version) const;
    std::shared_ptr<const view_layers> view(viewpoint v, int width, int height, bool wait);

    std::string description_;
    std::map<kv2_camera_info, std::string> info_;
    int product_line_ = 0;
    bool recovery_ = false;
    camera_model model_;
    std::unique_ptr<depth_calibration> calibration_;
    std::vector<std::shared_ptr<sim_sensor>> sensors_;
    std::atomic<bool> connected_{true};
    std::chrono::steady_clock::time_point epoch_;
    kv2_timestamp_domain timestamp_domain_ = KV2_TIMESTAMP_DOMAIN_HARDWARE_CLOCK;
    uint64_t key_ = 0;
    counted_object<KV2_TEST_OBJECT_DEVICE> live_;

    mutable std::mutex mutex_;
    scene scene_;
    unsigned scene_version_ = 0;
    std::map<std::tuple<int, int, int>, std::pair<uint64_t, std::shared_ptr<const view_layers>>> layers_;
    std::shared_ptr<raw_data_responder> responder_;
    std::optional<std::vector<uint8_t>> rectification_;  // the last intermediate rectification seen
    std::optional<std::vector<uint8_t>> table_;          // the last coefficients table seen

    std::shared_ptr<playback_source> player_;

    mutable std::mutex taps_mutex_;
    std::map<int, frame_tap> taps_;
    int next_tap_ = 1;
};

// The world's seed of the simulated noise.
uint64_t noise_seed();
// Whether the noise follows the scene version instead of the frame number.
bool noise_per_scene();

}  // namespace kv2sim

namespace kv2sim {
class bag_recorder;
}

struct kv2_device : kv2sim::counted<KV2_TEST_HANDLE_DEVICE> {
    explicit kv2_device(std::shared_ptr<kv2sim::sim_device> d) : device(std::move(d)) {}
    std::shared_ptr<kv2sim::sim_device> device;
    std::shared_ptr<kv2sim::bag_recorder> recorder;  // set on a record device
};

struct kv2_device_list : kv2sim::counted<KV2_TEST_HANDLE_DEVICE_LIST> {
    std::vector<std::shared_ptr<kv2sim::sim_device>> devices;
};
