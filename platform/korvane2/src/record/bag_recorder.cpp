// Recording: every video frame becomes an image message at its own time; the
// first frame of a stream also writes the stream's description.
#include "bag_recorder.h"

#include <korvane2/kv2.h>

#include <cmath>

#include <nlohmann/json.hpp>
#include <rosbag/bag.h>

#include "api_guard.h"
#include "bag_messages.h"
#include "device.h"
#include "frame.h"
#include "log.h"
#include "sensor.h"

namespace kv2sim {

namespace {

// The common start of a stream's topics: for sensor "Left Eye" and index 0 it is "/Left_Eye/", the
// stream's name and "_0". Only spaces are replaced.
std::string stream_path(const std::string& sensor, kv2_stream stream, int index) {
    std::string s;
    for (char c : sensor) s += (c == ' ') ? '_' : c;
    return "/" + s + "/" + kv2_stream_to_string(stream) + "_" + std::to_string(index);
}

// The image encoding names other readers of the format know.
std::string encoding_of(kv2_format f) {
    switch (f) {
    case KV2_FORMAT_Z16: return "mono16";
    case KV2_FORMAT_Y8: return "mono8";
    case KV2_FORMAT_Y16: return "mono16";
    case KV2_FORMAT_RGB8: return "rgb8";
    case KV2_FORMAT_BGR8: return "bgr8";
    case KV2_FORMAT_RGBA8: return "rgba8";
    case KV2_FORMAT_BGRA8: return "bgra8";
    case KV2_FORMAT_YUYV: return "yuv422";
    default: return kv2_format_to_string(f);
    }
}

// Frame timestamps are milliseconds; bag times must lie after zero.
ros::Time bag_time(double ms) {
    // Milliseconds to whole nanoseconds: 33.3 gives 33300000. Zero and negative times become 1 ns,
    // which also keeps the cast to an unsigned type defined.
    const double ns = std::max(1.0, std::round(ms * 1e6));
    ros::Time t;
    t.fromNSec(static_cast<uint64_t>(ns));
    return t;
}

// The sensor extensions a played-back sensor answers to as well.
std::vector<int> sensor_extensions(const sim_sensor& s) {
    std::vector<int> out;
    for (auto e : {KV2_EXTENSION_DEPTH_SENSOR, KV2_EXTENSION_DEPTH_STEREO_SENSOR, KV2_EXTENSION_COLOR_SENSOR,
                   KV2_EXTENSION_MOTION_SENSOR})
        if (s.is_extendable_to(e)) out.push_back(e);
    return out;
}

}  // namespace

// The three topic functions must keep one prefix and these endings: the player finds a stream by
// its /info topic and swaps the ending to reach the other two.
std::string bag_image_topic(const std::string& sensor, kv2_stream stream, int index) {
    return stream_path(sensor, stream, index) + "/image";
}

std::string bag_info_topic(const std::string& sensor, kv2_stream stream, int index) {
    return stream_path(sensor, stream, index) + "/info";
}

std::string bag_metadata_topic(const std::string& sensor, kv2_stream stream, int index) {
    return stream_path(sensor, stream, index) + "/metadata";
}

const char* const kBagDeviceTopic = "/device/info";

bag_recorder::bag_recorder(std::shared_ptr<sim_device> device, std::string file, bool compress)
    : device_(std::move(device)), file_(std::move(file)), bag_(std::make_unique<rosbag::Bag>()) {
    try {
        bag_->open(file_, rosbag::bagmode::Write);
    } catch (const rosbag::BagException& e) {
        throw_invalid_value("cannot write recording " + file_ + ": " + e.what());
    }
    bag_->setCompression(compress ? rosbag::compression::LZ4 : rosbag::compression::Uncompressed);
    // Added last, when the bag is open and its compression set, because write() may be called from
    // here on.
    tap_ = device_->add_tap([this](const kv2_frame& f) { write(f); });
}

bag_recorder::~bag_recorder() {
    // The tap is removed before the bag is closed, and the lock holds the close back while a
    // write() is still using the bag.
    device_->remove_tap(tap_);
    std::lock_guard<std::mutex> lock(mutex_);
    bag_->close();
}

// Keys of a JSON object are strings, so the info ids are written as decimal text, which the player
// turns back into numbers. Ids the device does not support are left out.
nlohmann::json bag_recorder::describe_device() const {
    nlohmann::json info = nlohmann::json::object();
    for (int i = 0; i < KV2_CAMERA_INFO_COUNT; ++i) {
        const auto id = static_cast<kv2_camera_info>(i);
        if (device_->supports_info(id)) info[std::to_string(i)] = device_->info(id);
    }
    return {{"info", info}, {"baseline_m", device_->model().baseline()}};
}

void bag_recorder::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
}

void bag_recorder::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
}

// Writes one frame as a metadata and an image message, preceded by the descriptions when they are
// still due. The messages are built before the mutex is taken, so it is held only for the pause
// test and the writing. Frames without a video profile are ignored.
void bag_recorder::write(const kv2_frame& f) {
    if (!f.profile || !f.profile->is_video) return;
    // The frame holds only a weak reference. If the sensor is gone, a fixed name is used and its
    // extensions and baseline are left out, which the player accepts as optional.
    auto sensor = f.sensor.lock();
    const std::string sensor_name = sensor ? sensor->name() : "sensor";
    const auto& p = *f.profile;
    const auto when = bag_time(f.timestamp);

    bag::image m;
    // Keeps the low 32 bits. The full number goes into the metadata message, and the player pairs
    // the two by these bits.
    m.seq = static_cast<uint32_t>(f.number);
    m.stamp = when;
    m.frame_id = p.name;
    m.height = static_cast<uint32_t>(f.height);
    m.width = static_cast<uint32_t>(f.width);
    m.encoding = encoding_of(p.format);
    m.step = static_cast<uint32_t>(f.stride);
    m.data = f.data;

    // The frame's own number, exact time and metadata, which the image's
    // header cannot carry.
    nlohmann::json values = nlohmann::json::object();
    // Only values the frame really has are written, so an absent one stays absent in playback
    // instead of turning into 0.
    for (int id = 0; id < KV2_FRAME_METADATA_COUNT; ++id)
        if (f.has_metadata.test(id)) values[std::to_string(id)] = f.metadata[id];
    const nlohmann::json header = {{"number", f.number}, {"timestamp", f.timestamp}, {"domain", f.domain},
                                   {"metadata", values}};

    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing at all is written during a pause; descriptions still due go out with the first frame
    // after it.
    if (paused_) return;
    try {
        if (!device_described_) {
            bag_->write(kBagDeviceTopic, when, bag::text{describe_device().dump()});
            // Set only after the write went through, so a description that failed is tried again
            // with the next frame. The same holds for described_ below.
            device_described_ = true;
        }
        // operator[] adds a false entry for an id not seen before, so each profile is described
        // once, at its first recorded frame.
        if (!described_[p.unique_id]) {
            // parse_stream() in the player reads these keys by name; renaming one it requires
            // would make new recordings unplayable.
            nlohmann::json d = {{"sensor", sensor_name}, {"stream", p.stream},     {"index", p.index},
                                {"format", p.format},    {"fps", p.fps},           {"width", p.width},
                                {"height", p.height},    {"bpp", f.bpp},           {"depth_units", f.depth_units},
                                {"name", p.name},        {"view", static_cast<int>(p.view)}};
            const auto& in = p.intrinsics;
            d["intrinsics"] = {{"width", in.width}, {"height", in.height}, {"ppx", in.ppx}, {"ppy", in.ppy},
                               {"fx", in.fx},       {"fy", in.fy},         {"model", in.model},
                               {"coeffs", {in.coeffs[0], in.coeffs[1], in.coeffs[2], in.coeffs[3], in.coeffs[4]}}};
            if (sensor) d["sensor_extensions"] = sensor_extensions(*sensor);
            if (sensor && sensor->options().supports(KV2_OPTION_STEREO_BASELINE))
                d["baseline_mm"] = sensor->options().get(KV2_OPTION_STEREO_BASELINE);
            bag_->write(bag_info_topic(sensor_name, p.stream, p.index), when, bag::text{d.dump()});
            described_[p.unique_id] = true;
        }
        // Both messages carry the same bag time. The player reads metadata only up to the time of
        // the image at hand, so a later time here would leave the image without its header.
        bag_->write(bag_metadata_topic(sensor_name, p.stream, p.index), when, bag::text{header.dump()});
        bag_->write(bag_image_topic(sensor_name, p.stream, p.index), when, m);
    } catch (const std::exception& e) {
        // Caught here, so that a failed write costs this frame and does not throw into the code
        // that called the tap.
        log(KV2_LOG_SEVERITY_ERROR, "recording " + file_ + " lost a frame: " + e.what());
    }
}

}  // namespace kv2sim
