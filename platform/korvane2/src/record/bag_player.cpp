// Playback of a recording. The reader decodes the messages it needs from
// their bytes itself (the layouts of std_msgs/String and sensor_msgs/Image),
// and trusts only connections of those types and checksums.
#include "bag_player.h"

#include <korvane2/kv2.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include <rosbag/bag.h>
#include <rosbag/query.h>
#include <rosbag/view.h>

#include "api_guard.h"
#include "log.h"

namespace kv2sim {

namespace {

// A connection is used only if both its type name and its checksum match. These values must stay
// equal to the traits the recorder writes with, or its recordings would be refused.
constexpr const char* kImageType = "sensor_msgs/Image";
constexpr const char* kImageSum = "060021388200f6f0f447d0fcd9c64743";
constexpr const char* kTextType = "std_msgs/String";
constexpr const char* kTextSum = "992ce8a1687cec8c8bd883ec73ca41d1";
constexpr const char* kDeviceTopic = "/device/info";
// The first line of every recording file.
constexpr char kBagHeader[] = "#ROSBAG V2.0\n";

bool ends_with(const std::string& s, const std::string& tail) {
    // The size test comes first because the subtraction would wrap for an s shorter than tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Little-endian fields of a serialised message, checked against its size.
class message_reader {
public:
    explicit message_reader(std::vector<uint8_t> bytes) : b_(std::move(bytes)) {}
    uint32_t u32() {
        need(4);
        // Bytes 10 02 00 00 (hex) give 0x210, that is 528. Widening each byte before the shift
        // keeps a top byte of 128 or more out of the sign bit of an int.
        uint32_t v = uint32_t(b_[at_]) | uint32_t(b_[at_ + 1]) << 8 | uint32_t(b_[at_ + 2]) << 16 |
                     uint32_t(b_[at_ + 3]) << 24;
        at_ += 4;
        return v;
    }
    uint8_t u8() {
        need(1);
        return b_[at_++];
    }
    // On the wire a string is a 32-bit length and then that many bytes, without a terminator;
    // length 0 gives an empty string. bytes() reads an array of uint8 in the same way.
    std::string text() {
        const uint32_t n = u32();
        need(n);
        std::string s(reinterpret_cast<const char*>(b_.data() + at_), n);
        at_ += n;
        return s;
    }
    std::vector<uint8_t> bytes() {
        const uint32_t n = u32();
        need(n);
        std::vector<uint8_t> v(b_.begin() + at_, b_.begin() + at_ + n);
        at_ += n;
        return v;
    }

private:
    void need(size_t n) const {
        // at_ never passes the size, so this subtraction cannot wrap, while at_ + n could where
        // size_t has 32 bits. A damaged length throws here, before memory is taken for it.
        if (b_.size() - at_ < n) throw std::runtime_error("message is shorter than its fields");
    }
    std::vector<uint8_t> b_;
    size_t at_ = 0;
};

// Has the bag copy the message in its serialised form into a buffer of exactly that size; the
// fields are then picked out by message_reader.
std::vector<uint8_t> message_bytes(const rosbag::MessageInstance& m) {
    std::vector<uint8_t> b(m.size());
    ros::serialization::OStream out(b.data(), static_cast<uint32_t>(b.size()));
    m.write(out);
    return b;
}

std::string read_text(const rosbag::MessageInstance& m) { return message_reader(message_bytes(m)).text(); }

struct image_message {
    uint32_t seq = 0, height = 0, width = 0, step = 0;
    std::vector<uint8_t> data;
};

// Fields are read strictly in wire order, including those thrown away: a string's length is known
// only once it is reached, so nothing can be skipped by a fixed offset.
image_message read_image(const rosbag::MessageInstance& m) {
    message_reader r(message_bytes(m));
    image_message im;
    im.seq = r.u32();
    r.u32();  // stamp: seconds
    r.u32();  // stamp: nanoseconds
    r.text();  // frame id
    im.height = r.u32();
    im.width = r.u32();
    r.text();  // encoding
    r.u8();    // big endian
    im.step = r.u32();
    im.data = r.bytes();
    // Multiplied in 64 bits: a step of 65536 times a height of 65536 would be 0 in 32 bits and
    // pass. Bytes beyond the last row are allowed.
    if (static_cast<uint64_t>(im.step) * im.height > im.data.size())
        throw std::runtime_error("image holds fewer bytes than its rows need");
    return im;
}

bool is_type(const rosbag::ConnectionInfo* c, const char* type, const char* sum) {
    return c->datatype == type && c->md5sum == sum;
}

ros::Time bag_time(uint64_t ns) {
    ros::Time t;
    t.fromNSec(ns);
    return t;
}

// Keys read with at() are required and throw when absent; those read with value() or tested with
// contains() are optional, so a description without them still loads.
recorded_stream parse_stream(const nlohmann::json& d) {
    recorded_stream s;
    s.sensor = d.at("sensor").get<std::string>();
    s.stream = static_cast<kv2_stream>(d.at("stream").get<int>());
    s.index = d.at("index").get<int>();
    s.format = static_cast<kv2_format>(d.at("format").get<int>());
    s.fps = d.at("fps").get<int>();
    s.width = d.at("width").get<int>();
    s.height = d.at("height").get<int>();
    s.bpp = d.value("bpp", 0);
    s.depth_units = d.value("depth_units", 0.0f);
    s.view = d.value("view", -1);
    if (d.contains("intrinsics")) {
        const auto& in = d["intrinsics"];
        s.has_intrinsics = true;
        s.intrinsics.width = in.at("width").get<int>();
        s.intrinsics.height = in.at("height").get<int>();
        s.intrinsics.ppx = in.at("ppx").get<float>();
        s.intrinsics.ppy = in.at("ppy").get<float>();
        s.intrinsics.fx = in.at("fx").get<float>();
        s.intrinsics.fy = in.at("fy").get<float>();
        s.intrinsics.model = static_cast<kv2_distortion>(in.at("model").get<int>());
        const auto& c = in.at("coeffs");
        // Takes at most five coefficients; a shorter list leaves the remaining ones as they were
        // initialised.
        for (size_t i = 0; i < 5 && i < c.size(); ++i) s.intrinsics.coeffs[i] = c[i].get<float>();
    }
    if (d.contains("sensor_extensions")) s.sensor_extensions = d["sensor_extensions"].get<std::vector<int>>();
    s.baseline_mm = d.value("baseline_mm", 0.0f);
    // Throwing here makes the constructor refuse the whole file; the stream is not just left out.
    if (s.fps <= 0 || s.width <= 0 || s.height <= 0) throw std::runtime_error("stream has no size or rate");
    return s;
}

}  // namespace

// The number, exact time and metadata of one recorded frame.
struct bag_player::pending_metadata {
    // The full number; the image message carries only its low 32 bits.
    unsigned long long number = 0;
    double timestamp = 0;
    kv2_timestamp_domain domain = KV2_TIMESTAMP_DOMAIN_HARDWARE_CLOCK;
    std::vector<std::pair<int, long long>> values;
};

// Goes from the cheap checks on the path to opening the bag, so that each kind of failure gets its
// own message. Frames are not decoded here, only descriptions. Streams are found by topic name: a
// prefix with /info describes the stream, the same prefix with /image carries its frames, and
// /metadata is optional.
bag_player::bag_player(std::string file) : file_(std::move(file)), bag_(std::make_unique<rosbag::Bag>()) {
    // What is wrong with the file, in words that name it; the reader's own
    // reason goes to the log.
    const std::string named = "\"" + file_ + "\"";
    // With an error code the query does not throw; if it fails, the status it returns ends in one
    // of the refusals below.
    std::error_code ec;
    const auto status = std::filesystem::status(file_, ec);
    if (std::filesystem::is_directory(status)) throw_invalid_value("The path " + named + " is a folder, not a recording.");
    if (!std::filesystem::exists(status)) throw_invalid_value("The recording " + named + " does not exist.");
    if (!std::filesystem::is_regular_file(status)) throw_invalid_value("The path " + named + " is not a file.");
    std::ifstream in(file_, std::ios::binary);
    if (!in) throw_invalid_value("The recording " + named + " cannot be read: " + std::strerror(errno) + ".");
    // One less than the array, whose terminating null is not in the file: 13 bytes are compared.
    char head[sizeof kBagHeader - 1] = {};
    in.read(head, sizeof head);
    if (in.gcount() == 0) throw_invalid_value("The file " + named + " is empty: it holds no recording.");
    if (static_cast<size_t>(in.gcount()) < sizeof head || std::memcmp(head, kBagHeader, sizeof head) != 0)
        throw_invalid_value("The file " + named + " is not a recording: it does not begin as one.");
    in.close();
    try {
        bag_->open(file_, rosbag::bagmode::Read);
    } catch (const std::exception& e) {
        log(KV2_LOG_SEVERITY_WARN, "playback: " + file_ + ": " + e.what());
        throw_invalid_value("The file " + named + " is cut short: the recording in it is incomplete.");
    }
    try {
        rosbag::View all(*bag_);
        // Sorted by topic, which also fixes the order of contents_.streams and so the stream
        // positions that deliveries carry. If a topic has several connections, the last one listed
        // is kept.
        std::map<std::string, const rosbag::ConnectionInfo*> by_topic;
        for (const auto* c : all.getConnections()) by_topic[c->topic] = c;
        // Returns from inside the loop, so only the first message of the topic is read. A topic
        // without messages throws, which refuses the file.
        auto first_text = [&](const std::string& topic) {
            rosbag::View v(*bag_, rosbag::TopicQuery(topic));
            for (const auto& m : v) return read_text(m);
            throw std::runtime_error("topic " + topic + " holds no message");
        };
        for (const auto& [topic, c] : by_topic) {
            if (topic == kDeviceTopic && is_type(c, kTextType, kTextSum)) {
                const auto d = nlohmann::json::parse(first_text(topic));
                for (const auto& [id, text] : d.at("info").items())
                    contents_.device_info[std::stoi(id)] = text.get<std::string>();
                contents_.baseline_m = d.value("baseline_m", 0.0);
                continue;
            }
            if (!ends_with(topic, "/info") || !is_type(c, kTextType, kTextSum)) continue;
            // Cuts the five characters of "/info": "/cam/x_0/info" gives "/cam/x_0".
            const std::string prefix = topic.substr(0, topic.size() - 5);
            auto image = by_topic.find(prefix + "/image");
            // A description without a usable image topic is passed over; the file is refused only
            // if no stream is left at all.
            if (image == by_topic.end() || !is_type(image->second, kImageType, kImageSum)) continue;
            recorded_stream s = parse_stream(nlohmann::json::parse(first_text(topic)));
            s.image_topic = prefix + "/image";
            // Without usable metadata the stream still plays, with the number from the image
            // message and the time from the bag.
            auto meta = by_topic.find(prefix + "/metadata");
            if (meta != by_topic.end() && is_type(meta->second, kTextType, kTextSum)) s.metadata_topic = meta->first;
            contents_.streams.push_back(std::move(s));
        }
        if (contents_.streams.empty()) throw_invalid_value("The recording " + named + " holds no recorded streams.");
        std::vector<std::string> images;
        for (const auto& s : contents_.streams) images.push_back(s.image_topic);
        // Only image topics are queried, so metadata or device messages cannot stretch the range
        // that duration() and seek() work with.
        rosbag::View frames(*bag_, rosbag::TopicQuery(images));
        contents_.begin_ns = frames.getBeginTime().toNSec();
        contents_.end_ns = frames.getEndTime().toNSec();
    } catch (const api_error&) {
        // Passes on an error already worded for the caller, ahead of the general handler that
        // rewords the rest.
        throw;
    } catch (const std::exception& e) {
        log(KV2_LOG_SEVERITY_WARN, "playback: " + file_ + ": " + e.what());
        throw_invalid_value("The file " + named + " holds a recording this library cannot play: it was not made by " +
                            "this library, or it is damaged.");
    }
}

bag_player::~bag_player() {
    {
        // stop_ is set under the lock so that the thread cannot miss it between testing its wait
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        // The last owner may let go from a delivery, on the thread itself.
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
}

void bag_player::set_delivery(delivery d) {
    std::lock_guard<std::mutex> lock(mutex_);
    deliver_ = std::move(d);
}

// Moves the thread object out under the lock and joins after releasing it: run() needs the mutex
// to finish, so joining while holding it would deadlock. On the playing thread itself it returns
// at once, as a thread cannot join itself.
void bag_player::join_thread() {
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
        t = std::move(thread_);
    }
    t.join();
}

void bag_player::start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (playing_) return;
    }
    join_thread();  // one that ended at the end of the file
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested again because another caller may have started playback while the lock was free.
    // Assigning over a joinable std::thread would end the program.
    if (playing_ || thread_.joinable()) return;
    // Set here and not by the thread, so that status() is right as soon as start() returns. run()
    // first has to take the mutex held here and therefore sees all of these values.
    playing_ = true;
    stop_ = false;
    paused_ = false;
    seek_pending_ = false;
    show_on_seek_ = false;
    position_ = 0;
    seek_to_ = 0;
    thread_ = std::thread([this] { run(); });
}

// Only asks the thread to end. run() itself clears playing_ and the position on its way out, so
// both are settled once the join is done.
void bag_player::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!playing_) return;
        stop_ = true;
    }
    wake_.notify_all();
    join_thread();
}

// Called from a delivery it does not wait, since the thread would then be waiting for its own
// delivery to end.
void bag_player::pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (playing_) paused_ = true;
    wake_.notify_all();
    // A frame on its way out is delivered before the pause takes hold.
    if (thread_.get_id() != std::this_thread::get_id()) idle_.wait(lock, [&] { return !delivering_; });
}

void bag_player::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
    // Ends a showing of frames that a seek during the pause asked for; normal playback takes over
    // from the position.
    show_on_seek_ = false;
    wake_.notify_all();
}

void bag_player::seek(long long ns) {
    // Needs no lock, as contents_ does not change after construction. The sign is tested first, so
    // the cast never sees a negative value.
    if (ns < 0 || static_cast<unsigned long long>(ns) > duration())
        throw_invalid_value("seek time " + std::to_string(ns) + " ns lies outside the recording (0 to " +
                            std::to_string(duration()) + " ns)");
    std::lock_guard<std::mutex> lock(mutex_);
    if (!playing_) throw_wrong_sequence("the playback is stopped: start a sensor before seeking");
    seek_to_ = static_cast<uint64_t>(ns);
    // position() gives the target at once, before the thread has acted on the seek. run() also
    // takes this value as the starting point of its pace.
    position_ = seek_to_;
    seek_pending_ = true;
    show_on_seek_ = paused_;
    wake_.notify_all();
}

void bag_player::set_speed(float speed) {
    // Written as a negation so that NaN is refused too; speed <= 0 would let it through.
    if (!(speed > 0)) throw_invalid_value("playback speed must be above 0, not " + std::to_string(speed));
    std::lock_guard<std::mutex> lock(mutex_);
    speed_ = speed;
    // Without a new anchor the speed would also apply to time already played: 10 s into playback
    // at speed 1, a change to 2 would make every frame up to 20 s due at once.
    rebase_ = true;
    wake_.notify_all();
}

void bag_player::set_real_time(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    real_time_ = on;
    rebase_ = true;
    wake_.notify_all();
}

kv2_playback_status bag_player::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!playing_) return KV2_PLAYBACK_STATUS_STOPPED;
    return paused_ ? KV2_PLAYBACK_STATUS_PAUSED : KV2_PLAYBACK_STATUS_PLAYING;
}

uint64_t bag_player::position() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return playing_ ? position_ : 0;
}

// The playing thread. The outer loop turns once per start or seek and opens views from the new
// position. The inner loop takes the images in time order, waits until each is due, then reads and
// delivers it. Within the loops the mutex is released only while the views are built, during a
// wait and during a delivery, so these are the moments when a control call can change the state.
void bag_player::run() {
    using clock = std::chrono::steady_clock;
    std::vector<std::string> image_topics, metadata_topics;
    std::map<std::string, size_t> stream_of;
    for (size_t i = 0; i < contents_.streams.size(); ++i) {
        const auto& s = contents_.streams[i];
        image_topics.push_back(s.image_topic);
        stream_of[s.image_topic] = i;
        if (!s.metadata_topic.empty()) {
            metadata_topics.push_back(s.metadata_topic);
            stream_of[s.metadata_topic] = i;
        }
    }
    const uint64_t begin = contents_.begin_ns;
    // Marks "nothing shown yet"; 0 would not do, as it is the time of the first frame.
    constexpr uint64_t kNotShown = ~0ull;

    std::unique_lock<std::mutex> lock(mutex_);
    try {
        while (!stop_) {
            // Cleared before the lock is released: a seek that comes while the views are built
            // sets it again, and the first image then leads to another turn.
            seek_pending_ = false;
            const uint64_t from = begin + seek_to_;
            lock.unlock();
            rosbag::View images(*bag_, rosbag::TopicQuery(image_topics), bag_time(from), bag_time(contents_.end_ns));
            std::unique_ptr<rosbag::View> metadata;
            rosbag::View::iterator next_metadata;
            if (!metadata_topics.empty()) {
                metadata = std::make_unique<rosbag::View>(*bag_, rosbag::TopicQuery(metadata_topics), bag_time(from),
                                                          bag_time(contents_.end_ns));
                next_metadata = metadata->begin();
            }
            // Headers read ahead, by stream and the image's 32-bit sequence number.
            std::map<std::pair<size_t, uint32_t>, pending_metadata> headers;
            lock.lock();

            auto anchor_wall = clock::now();
            uint64_t anchor_ns = position_;
            uint64_t shown_at = kNotShown;
            bool restart = false;
            for (auto it = images.begin(); it != images.end(); ++it) {
                const uint64_t t_abs = it->getTime().toNSec();
                // Clamped because the subtraction is unsigned and would wrap for a time before the
                // start.
                const uint64_t t = t_abs > begin ? t_abs - begin : 0;
                bool due = false;
                // Leaves the loop when the frame is due, or on a stop or a seek. After any other
                // wake-up all conditions are judged afresh for the same frame. If due is still
                // false afterwards, the frame must not be delivered.
                while (!due && !stop_ && !seek_pending_) {
                    if (rebase_) {
                        rebase_ = false;
                        anchor_wall = clock::now();
                        anchor_ns = position_;
                    }
                    if (paused_) {
                        // Delivers the first frame after the seek and those that follow with
                        // exactly the same time, for example two streams both at 2000000000 ns.
                        // The first frame with a later time ends the showing and waits here, so it
                        // is not lost.
                        if (show_on_seek_) {
                            if (shown_at == kNotShown) shown_at = t;
                            if (t == shown_at) {
                                due = true;
                                break;
                            }
                            show_on_seek_ = false;
                        }
                        wake_.wait(lock, [&] { return stop_ || seek_pending_ || !paused_ || show_on_seek_; });
                        shown_at = kNotShown;
                        // Time spent paused must not count, or the frames that fell due meanwhile
                        // would all come out at once.
                        anchor_wall = clock::now();
                        anchor_ns = position_;
                        continue;
                    }
                    if (!real_time_) {
                        due = true;
                        break;
                    }
                    // Time from the anchor to this frame, scaled: with the anchor at 1.0 s, a
                    // frame at 1.1 s and speed 2 it is 50 ms. A frame at or before the anchor is
                    // due at once, and the test also keeps the unsigned difference from wrapping.
                    const double wait_ns = t > anchor_ns ? double(t - anchor_ns) / speed_ : 0.0;
                    const auto at = anchor_wall + std::chrono::duration_cast<clock::duration>(
                                                      std::chrono::duration<double, std::nano>(wait_ns));
                    if (clock::now() >= at) {
                        due = true;
                        break;
                    }
                    // Ends at the due time or on a control change, so that a new speed takes
                    // effect even in the middle of a long gap.
                    wake_.wait_until(lock, at, [&] { return stop_ || seek_pending_ || paused_ || rebase_; });
                }
                if (seek_pending_) restart = true;
                if (!due) break;
                // Frames shown during a pause leave the position at the seek target, even if they
                // lie a little after it.
                if (!paused_) position_ = t;
                // Copied under the lock because it is called after the lock is released.
                const auto deliver = deliver_;
                delivering_ = true;
                // Unlocked, so that the callback may itself call pause(), seek() or stop() without
                // a deadlock. delivering_ tells a pause() on another thread to wait.
                lock.unlock();

                const size_t stream = stream_of.at(it->getTopic());
                // Has its own handler inside the loop, so a damaged message or a throwing callback
                // costs one frame and not the rest of the playback.
                try {
                    image_message im = read_image(*it);
                    if (metadata) {
                        // Reads metadata in step with the images, up to and including this image's
                        // time. The recorder gives both messages the same time, so the header
                        // belonging to this image is in the map by now. Headers of other streams
                        // read along the way wait there for their images.
                        for (; next_metadata != metadata->end() && next_metadata->getTime().toNSec() <= t_abs;
                             ++next_metadata) {
                            const auto j = nlohmann::json::parse(read_text(*next_metadata));
                            pending_metadata h;
                            h.number = j.at("number").get<unsigned long long>();
                            h.timestamp = j.at("timestamp").get<double>();
                            h.domain = static_cast<kv2_timestamp_domain>(j.at("domain").get<int>());
                            for (const auto& [id, v] : j.at("metadata").items())
                                h.values.emplace_back(std::stoi(id), v.get<long long>());
                            // Keyed by the low 32 bits, all that the image carries: number
                            // 4294967301 is stored under 5 and found by the image with seq 5.
                            headers[{stream_of.at(next_metadata->getTopic()), static_cast<uint32_t>(h.number)}] =
                                std::move(h);
                        }
                    }
                    const auto& desc = contents_.streams[stream];
                    frame_ref f(new_frame());
                    f->kinds = kind::video;
                    if (desc.stream == KV2_STREAM_DEPTH && desc.format == KV2_FORMAT_Z16) f->kinds |= kind::depth;
                    f->width = static_cast<int>(im.width);
                    f->height = static_cast<int>(im.height);
                    f->stride = static_cast<int>(im.step);
                    f->bpp = desc.bpp;
                    f->depth_units = desc.depth_units;
                    f->data = std::move(im.data);
                    // Number and time (nanoseconds to milliseconds) from the image message stand
                    // in until a header is found, which then replaces both.
                    f->number = im.seq;
                    f->timestamp = double(t_abs) / 1e6;
                    auto h = headers.find({stream, im.seq});
                    if (h != headers.end()) {
                        f->number = h->second.number;
                        f->timestamp = h->second.timestamp;
                        f->domain = h->second.domain;
                        // Ids outside the metadata range are ignored, so a file that holds such
                        // ids still plays.
                        for (const auto& [id, v] : h->second.values)
                            if (id >= 0 && id < KV2_FRAME_METADATA_COUNT)
                                f->set_metadata(static_cast<kv2_frame_metadata_value>(id), v);
                        headers.erase(h);
                    }
                    // Headers whose image was lost do not pile up.
                    if (headers.size() > 1024) headers.clear();
                    if (deliver) deliver(stream, std::move(f));
                } catch (const std::exception& e) {
                    log(KV2_LOG_SEVERITY_ERROR, "playback of " + file_ + " skipped a frame: " + e.what());
                }
                lock.lock();
                delivering_ = false;
                idle_.notify_all();
                if (stop_) break;
                if (seek_pending_) {
                    restart = true;
                    break;
                }
            }
            // A seek made during the last delivery has set restart and is still carried out;
            // otherwise the images ran out or a stop was asked for.
            if (!restart) break;
        }
    } catch (const std::exception& e) {
        // The exception may come from building the views, where the lock is free, or from stepping
        // through them, where it is held.
        if (!lock.owns_lock()) lock.lock();
        log(KV2_LOG_SEVERITY_ERROR, "playback of " + file_ + " ended: " + e.what());
    }
    if (!lock.owns_lock()) lock.lock();
    delivering_ = false;
    // Lets go a pause() that waits for a delivery, however the loops ended.
    idle_.notify_all();
    // Stopped, or at the end of the file.
    playing_ = false;
    paused_ = false;
    show_on_seek_ = false;
    position_ = 0;
}

}  // namespace kv2sim
