#pragma once
// A simulated sensor: its profiles and options, and the thread on which it
// streams the profiles it was opened with, each at its own rate.
#include <korvane2/kv2_types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "frame.h"
#include "live_counters.h"
#include "option_set.h"
#include "stream_profile.h"

namespace kv2sim {

class sim_device;
class hdr_sequence;

// Receives one reference of each frame a started sensor makes.
using frame_sink = std::function<void(kv2_frame*)>;

class sim_sensor : public std::enable_shared_from_this<sim_sensor> {
public:
    sim_sensor(std::shared_ptr<sim_device> device, std::string name);
    virtual ~sim_sensor();
    sim_sensor(const sim_sensor&) = delete;
    sim_sensor& operator=(const sim_sensor&) = delete;

    const std::string& name() const { return name_; }
    option_set& options() { return options_; }
    std::shared_ptr<sim_device> device() const { return device_.lock(); }
    const std::vector<std::shared_ptr<kv2_stream_profile>>& profiles() const { return profiles_; }
    std::vector<std::shared_ptr<kv2_stream_profile>> active_profiles() const;
    virtual bool is_extendable_to(kv2_extension e) const;
    bool supports_info(kv2_camera_info i) const;
    const std::string& info(kv2_camera_info i) const;
    // The path of the sensor's device interface, as the host names it.
    void set_interface_path(std::string path) { info_[KV2_CAMERA_INFO_DEVICE_INTERFACE_PATH] = std::move(path); }

    void open(const std::vector<std::shared_ptr<kv2_stream_profile>>& profiles);
    // A sensor whose frames come from elsewhere (a recording) replaces the
    // streaming side; the profiles and options stay the same.
    virtual void close();
    virtual void start(frame_sink sink);
    virtual void stop();
    virtual bool streaming() const;
    // The device was unplugged: streaming ends without a stop.
    virtual void disconnect();

    // The sensor's HDR sequence, if it has one.
    virtual hdr_sequence* hdr() { return nullptr; }

    void set_region_of_interest(int min_x, int min_y, int max_x, int max_y);
    void region_of_interest(int& min_x, int& min_y, int& max_x, int& max_y) const;

protected:
    // Adds a profile; `view` is the physical viewpoint of the stream.
    std::shared_ptr<kv2_stream_profile> add_profile(kv2_stream stream, int index, kv2_format format, int width,
                                                    int height, int fps, bool is_default, viewpoint view);
    // Checks that a set of profiles can stream together.
    virtual void check_combination(const std::vector<std::shared_ptr<kv2_stream_profile>>& profiles) const;
    // Renders the frame of one profile at one tick into a frame from its pool.
    virtual void render(const kv2_stream_profile& profile, kv2_frame& frame, uint64_t noise_key) = 0;
    // Readies what rendering a profile needs (called when the sensor opens).
    virtual void prepare(const kv2_stream_profile& profile);
    // Fills metadata common to the sensor's frames from its options.
    virtual void add_metadata(kv2_frame& frame) const;
    // The auto-exposure region in force (metadata 14 to 17).
    void add_exposure_roi(kv2_frame& frame) const;

    std::map<kv2_camera_info, std::string> info_;
    option_set options_;
    std::vector<std::shared_ptr<kv2_stream_profile>> profiles_;
    std::weak_ptr<sim_device> device_;

private:
    void run();
    void make_tick(const std::vector<size_t>& due, std::chrono::steady_clock::time_point when);

    // The frames of the tick being made; kept so that its room is reused
    // (streaming thread only).
    std::vector<frame_ref> made_;
    std::vector<std::tuple<viewpoint, int, int>> views_;  // of the open streams; streaming thread only
    uint64_t looked_ahead_of_ = ~uint64_t{0};              // the scene the views were last cast ahead of
    // When the last tick was delivered (or the stream started), and whether
    // one was since it started; streaming thread only.
    std::chrono::steady_clock::time_point last_made_;
    bool made_any_ = false;
    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<kv2_stream_profile>> open_;
    std::vector<std::shared_ptr<frame_pool>> pools_;
    std::vector<unsigned long long> numbers_;
    frame_sink sink_;
    std::thread thread_;
    bool stopping_ = false;
    int roi_[4] = {0, 0, 0, 0};
    counted_object<KV2_TEST_OBJECT_SENSOR> live_;
};

// The depth module: depth and the two infrared imagers, on one clock.
std::shared_ptr<sim_sensor> make_stereo_sensor(std::shared_ptr<sim_device> device);
// The colour imager.
std::shared_ptr<sim_sensor> make_color_sensor(std::shared_ptr<sim_device> device);
// The inertial unit: gyro and accelerometer.
std::shared_ptr<sim_sensor> make_motion_sensor(std::shared_ptr<sim_device> device);
std::shared_ptr<sim_sensor> make_pose_sensor(std::shared_ptr<sim_device> device);

}  // namespace kv2sim

// Handle of a sensor; the pointer casts to kv2_options*.
struct kv2_sensor : kv2_options, kv2sim::counted<KV2_TEST_HANDLE_SENSOR> {
    explicit kv2_sensor(std::shared_ptr<kv2sim::sim_sensor> s) : kv2_options(&s->options()), sensor(std::move(s)) {}
    std::shared_ptr<kv2sim::sim_sensor> sensor;
};

struct kv2_sensor_list : kv2sim::counted<KV2_TEST_HANDLE_SENSOR_LIST> {
    std::vector<std::shared_ptr<kv2sim::sim_sensor>> sensors;
};
