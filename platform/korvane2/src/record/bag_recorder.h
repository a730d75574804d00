#pragma once
// Writes the frames a device streams into a bag file (format version 2), one
// image topic and one description topic per stream.
#include <korvane2/kv2_types.h>

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <memory>
#include <mutex>
#include <string>

struct kv2_frame;

namespace rosbag {
class Bag;
}

namespace kv2sim {

class sim_device;

class bag_recorder {
public:
    // Opens `file` for writing and taps the device's frames.
    bag_recorder(std::shared_ptr<sim_device> device, std::string file, bool compress);
    // Stops tapping and closes the file.
    ~bag_recorder();
    bag_recorder(const bag_recorder&) = delete;
    bag_recorder& operator=(const bag_recorder&) = delete;

    const std::string& filename() const { return file_; }
    void pause();
    void resume();

private:
    void write(const kv2_frame& f);
    nlohmann::json describe_device() const;

    std::shared_ptr<sim_device> device_;
    std::string file_;
    std::mutex mutex_;
    std::unique_ptr<rosbag::Bag> bag_;
    std::map<int, bool> described_;  // profile ids whose description was written
    bool device_described_ = false;
    bool paused_ = false;
    int tap_ = 0;
};

// Topic names of a stream in a recording.
std::string bag_image_topic(const std::string& sensor, kv2_stream stream, int index);
std::string bag_info_topic(const std::string& sensor, kv2_stream stream, int index);
// Per frame: its number, exact timestamp (ms), domain and metadata, as JSON.
std::string bag_metadata_topic(const std::string& sensor, kv2_stream stream, int index);
// The recorded device's camera information and baseline, once.
extern const char* const kBagDeviceTopic;

}  // namespace kv2sim
