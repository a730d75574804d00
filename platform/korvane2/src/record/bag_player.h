#pragma once
// Reads a recording (a bag file, format version 2, as record devices write
// it) and plays its frames back on a thread of its own: at their recorded
// spacing scaled by the speed, or as fast as the consumer takes them.
#include <korvane2/kv2_types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "playback_source.h"

namespace rosbag {
class Bag;
}

namespace kv2sim {

// One recorded stream, from its description.
struct recorded_stream {
    std::string sensor;
    kv2_stream stream = KV2_STREAM_ANY;
    int index = 0;
    kv2_format format = KV2_FORMAT_ANY;
    int fps = 0, width = 0, height = 0, bpp = 0;
    float depth_units = 0;
    int view = -1;
    bool has_intrinsics = false;
    kv2_intrinsics intrinsics{};
    std::vector<int> sensor_extensions;
    float baseline_mm = 0;
    std::string image_topic, metadata_topic;
};

// What a recording holds, read when it is opened.
struct recording_contents {
    std::map<int, std::string> device_info;  // camera info id -> text
    double baseline_m = 0;
    std::vector<recorded_stream> streams;
    uint64_t begin_ns = 0, end_ns = 0;  // times of the first and last frame
};

class bag_player final : public playback_source {
public:
    // Called with the stream's position in contents().streams and the frame.
    using delivery = std::function<void(size_t stream, frame_ref frame)>;

    // Opens and reads the descriptions; a missing file, one that is no bag
    // or a bag that holds no recorded streams is refused (invalid value).
    explicit bag_player(std::string file);
    ~bag_player() override;
    bag_player(const bag_player&) = delete;
    bag_player& operator=(const bag_player&) = delete;

    const std::string& file() const { return file_; }
    const recording_contents& contents() const { return contents_; }
    // Set once, before the first start.
    void set_delivery(delivery d);

    // Plays from the start when stopped; otherwise nothing changes.
    void start();
    // Stops playing (at the end of the file it stops by itself); the
    // position returns to 0. No frame is delivered once it returns, unless
    // it is called from a delivery, which finishes first.
    void stop() override;
    // Once it returns, no frame is delivered until a resume or a seek
    // (unless it is called from a delivery).
    void pause();
    void resume();
    // `ns` from the start, 0 to duration(). While paused, the frames at the
    // new position are delivered and the playback stays paused.
    void seek(long long ns);
    void set_speed(float speed);
    void set_real_time(bool on);

    kv2_playback_status status() const;
    uint64_t duration() const { return contents_.end_ns - contents_.begin_ns; }
    uint64_t position() const;

private:
    struct pending_metadata;
    void run();
    void join_thread();

    std::string file_;
    std::unique_ptr<rosbag::Bag> bag_;  // read by the playing thread only, once opened
    recording_contents contents_;
    delivery deliver_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;  // a delivery ended
    std::thread thread_;
    bool playing_ = false;      // the thread plays (or is paused)
    bool stop_ = false;         // the thread is asked to end
    bool paused_ = false;
    bool delivering_ = false;  // a frame is being read and delivered, unlocked
    bool seek_pending_ = false;
    bool show_on_seek_ = false;  // a seek while paused delivers the frames at the new position
    bool rebase_ = false;       // speed or real-time changed: the pace starts anew
    bool real_time_ = true;
    float speed_ = 1.0f;
    uint64_t position_ = 0;     // ns from the start
    uint64_t seek_to_ = 0;
};

}  // namespace kv2sim
