/*
 * Takes a sensor from open to streaming and makes its frames on a thread of its own. open() fixes
 * the profiles with a pool and a frame counter for each, start() stores the sink and launches
 * run(), and run() sleeps until the next deadline and hands the streams that are due to
 * make_tick(), which fills and delivers their frames. Derived sensors supply the content through
 * render() and add_metadata(). The mutex guards the state, but make_tick() works without it and
 * relies on the open profiles, pools and sink staying unchanged until the thread has ended.
 */
#include "sensor.h"

#include <algorithm>

#include "api_guard.h"
#include "device.h"
#include "live_counters.h"
#include "log.h"
#include "timestamp_domain.h"

namespace kv2sim {

namespace {
// Frames one stream can have in use at a time; while they are all held, make_tick drops the
// stream's new frames.
constexpr int kPoolLimit = 16;
}

sim_sensor::sim_sensor(std::shared_ptr<sim_device> device, std::string name)
    : device_(device), name_(std::move(name)) {
    info_[KV2_CAMERA_INFO_NAME] = name_;
    for (auto i : {KV2_CAMERA_INFO_SERIAL_NUMBER, KV2_CAMERA_INFO_FIRMWARE_VERSION, KV2_CAMERA_INFO_PRODUCT_ID,
                   KV2_CAMERA_INFO_PRODUCT_LINE, KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID, KV2_CAMERA_INFO_PHYSICAL_PORT,
                   KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR})
        if (device->supports_info(i)) info_[i] = device->info(i);
    info_[KV2_CAMERA_INFO_DEVICE_INTERFACE_PATH] = device->info(KV2_CAMERA_INFO_PHYSICAL_PORT) + "/" + name_;
}

sim_sensor::~sim_sensor() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::vector<std::shared_ptr<kv2_stream_profile>> sim_sensor::active_profiles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool sim_sensor::is_extendable_to(kv2_extension e) const {
    return e == KV2_EXTENSION_OPTIONS || e == KV2_EXTENSION_INFO;
}

bool sim_sensor::supports_info(kv2_camera_info i) const { return info_.count(i) != 0; }

const std::string& sim_sensor::info(kv2_camera_info i) const {
    auto it = info_.find(i);
    if (it == info_.end())
        throw_invalid_value(std::string("sensor does not support camera info ") + kv2_camera_info_to_string(i));
    return it->second;
}

// Computing video intrinsics uses the device without a check, so it must still be alive when
// profiles are added.
std::shared_ptr<kv2_stream_profile> sim_sensor::add_profile(kv2_stream stream, int index, kv2_format format,
                                                            int width, int height, int fps, bool is_default,
                                                            viewpoint view) {
    auto p = std::make_shared<kv2_stream_profile>();
    p->stream = stream;
    p->format = format;
    p->index = index;
    // The unique id names the stream (type and index): its profiles share it.
    p->unique_id = 0;
    for (const auto& other : profiles_)
        if (other->stream == stream && other->index == index) p->unique_id = other->unique_id;
    if (!p->unique_id) p->unique_id = next_unique_id();
    p->fps = fps;
    p->is_default = is_default;
    p->view = view;
    p->device = device_;
    p->is_video = width > 0;
    p->is_motion = stream == KV2_STREAM_GYRO || stream == KV2_STREAM_ACCEL;
    p->width = width;
    p->height = height;
    if (p->is_video) p->intrinsics = device()->model().intrinsics(view, width, height);
    if (p->is_motion) {
        for (int r = 0; r < 3; ++r) p->motion_intrinsics.data[r][r] = 1.0f;
        for (int r = 0; r < 3; ++r) {
            p->motion_intrinsics.noise_variances[r] = stream == KV2_STREAM_GYRO ? 1e-6f : 1e-4f;
            p->motion_intrinsics.bias_variances[r] = 1e-8f;
        }
    }
    p->name = kv2_stream_to_string(stream);
    // Index 0 is left out of the name; index 2 appends " 2".
    if (index > 0) p->name += " " + std::to_string(index);
    profiles_.push_back(p);
    return p;
}

// Size, format and rate don't matter here: a gyro profile at 200 fps and another at 400 fps are
// the same stream and can't be opened together.
void sim_sensor::check_combination(const std::vector<std::shared_ptr<kv2_stream_profile>>& profiles) const {
    for (size_t i = 0; i < profiles.size(); ++i)
        for (size_t j = i + 1; j < profiles.size(); ++j)
            if (profiles[i]->stream == profiles[j]->stream && profiles[i]->index == profiles[j]->index)
                throw_invalid_value(std::string("two profiles of stream ") + profiles[i]->name);
}

// Checks and preparation run before the mutex is taken, so other callers aren't held up by them.
// Any failure throws before open_ changes.
void sim_sensor::open(const std::vector<std::shared_ptr<kv2_stream_profile>>& profiles) {
    if (profiles.empty()) throw_invalid_value("no profiles to open");
    for (const auto& p : profiles)
        if (!p || std::find(profiles_.begin(), profiles_.end(), p) == profiles_.end())
            throw_invalid_value("profile does not belong to sensor " + name_);
    check_combination(profiles);
    // A table written since the profiles were listed shows in them now.
    if (auto dev = device()) dev->report_table_intrinsics();
    for (const auto& p : profiles) prepare(*p);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_.empty()) throw_wrong_sequence("sensor " + name_ + " is already open");
    open_ = profiles;
    pools_.clear();
    // Pools, counters and profiles share one index, so the three must be rebuilt together.
    // Counters are reset here and not in start(), which lets numbering go on across a stop and a
    // restart.
    for (size_t i = 0; i < open_.size(); ++i) pools_.push_back(std::make_shared<frame_pool>(kPoolLimit));
    numbers_.assign(open_.size(), 0);
}

void sim_sensor::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_.empty()) throw_wrong_sequence("sensor " + name_ + " is not open");
    // The streaming thread reads open_ and pools_ without the lock, so they can't be cleared under
    // it. After an unplug the sink is still set, and stop() is needed before close() too.
    if (sink_) throw_wrong_sequence("sensor " + name_ + " is streaming; stop it before closing");
    open_.clear();
    pools_.clear();
}

void sim_sensor::start(frame_sink sink) {
    if (auto dev = device(); !dev || !dev->connected()) throw_disconnected("device is disconnected");
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_.empty()) throw_wrong_sequence("sensor " + name_ + " is not open");
    if (sink_) throw_wrong_sequence("sensor " + name_ + " is already streaming");
    if (thread_.joinable()) thread_.join();  // ended by an unplug
    sink_ = std::move(sink);
    // Has to be cleared before the thread exists, or run() would see the old flag and leave at
    // once. The new thread waits at the mutex until this function returns.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

// Ends the thread, then releases the sink. The thread is moved out and joined without the lock,
// because run() must take the mutex again to see the flag; joining under it would deadlock.
void sim_sensor::stop() {
    std::thread t;
    frame_sink sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!sink_) throw_wrong_sequence("sensor " + name_ + " is not streaming");
        // A call from the frame callback runs on the streaming thread, which can't join itself.
        if (std::this_thread::get_id() == thread_.get_id())
            throw_wrong_sequence("a sensor cannot be stopped from its own frame callback");
        stopping_ = true;
        t = std::move(thread_);
    }
    wake_.notify_all();
    if (t.joinable()) t.join();
    std::lock_guard<std::mutex> lock(mutex_);
    sink = std::move(sink_);
    // A moved-from sink need not be empty, and an empty sink_ is what marks the sensor as not
    // streaming.
    sink_ = nullptr;
    // `sink` (and the callback it holds) is released here, after the thread ended.
}

bool sim_sensor::streaming() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<bool>(sink_);
}

// Ends the frames but keeps the sink, so streaming() stays true and the client's own stop() still
// succeeds.
void sim_sensor::disconnect() {
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // When called on the streaming thread, the join is left out; run() ends by itself once the
        // current tick returns, and stop() joins it later.
        if (std::this_thread::get_id() != thread_.get_id()) t = std::move(thread_);
    }
    wake_.notify_all();
    if (t.joinable()) t.join();
}

void sim_sensor::set_region_of_interest(int min_x, int min_y, int max_x, int max_y) {
    // Corners may coincide, so a region with equal minimum and maximum is accepted.
    if (min_x < 0 || min_y < 0 || max_x < min_x || max_y < min_y) throw_invalid_value("invalid region of interest");
    std::lock_guard<std::mutex> lock(mutex_);
    roi_[0] = min_x;
    roi_[1] = min_y;
    roi_[2] = max_x;
    roi_[3] = max_y;
}

void sim_sensor::region_of_interest(int& min_x, int& min_y, int& max_x, int& max_y) const {
    std::lock_guard<std::mutex> lock(mutex_);
    min_x = roi_[0];
    min_y = roi_[1];
    max_x = roi_[2];
    max_y = roi_[3];
}

void sim_sensor::add_metadata(kv2_frame&) const {}

void sim_sensor::add_exposure_roi(kv2_frame& f) const {
    int r[4];
    // All four values are read under one lock, so a region set at the same time can't appear half
    // changed in a frame.
    region_of_interest(r[0], r[1], r[2], r[3]);
    f.set_metadata(KV2_FRAME_METADATA_EXPOSURE_ROI_LEFT, r[0]);
    f.set_metadata(KV2_FRAME_METADATA_EXPOSURE_ROI_TOP, r[1]);
    f.set_metadata(KV2_FRAME_METADATA_EXPOSURE_ROI_RIGHT, r[2]);
    f.set_metadata(KV2_FRAME_METADATA_EXPOSURE_ROI_BOTTOM, r[3]);
}

void sim_sensor::prepare(const kv2_stream_profile& p) {
    auto dev = device();
    if (dev && p.is_video && p.view != viewpoint::none) dev->layers(p.view, p.width, p.height);
}

void sim_sensor::run() {
    using clock = std::chrono::steady_clock;
    // Each stream keeps time on the device's clock with absolute deadlines:
    // tick k is due at the device's epoch + k periods however late the ones
    // before it were made, so the rate does not drift when the host is busy
    // and the sensors of a device that share a rate tick together. A sensor
    // that is late makes the ticks it owes at once, with the times they were
    // due; only one that fell far behind (a stalled host) loses frames.
    constexpr auto kMaxLag = std::chrono::seconds(1);
    auto dev = device();
    if (!dev) return;
    const auto epoch = dev->epoch();
    // The reference is dropped so that a waiting sensor thread doesn't keep the device alive;
    // make_tick takes a new one for each tick.
    dev.reset();
    looked_ahead_of_ = ~uint64_t{0};
    made_any_ = false;
    // Until a tick is delivered this holds the start time, from which the first wait and the first
    // log message are measured.
    last_made_ = clock::now();
    std::vector<double> period_ns;
    std::vector<unsigned long long> ticks;
    auto due_at = [&](size_t i) {
        // ticks[i] counts the periods already used up, so the next deadline is one further: at 200
        // fps with ticks 3 it is 4 * 5 ms = 20 ms after the epoch.
        return epoch + std::chrono::duration_cast<clock::duration>(
                           std::chrono::duration<double, std::nano>((ticks[i] + 1) * period_ns[i]));
    };
    std::vector<size_t> due;
    std::unique_lock<std::mutex> lock(mutex_);
    const double since_epoch_ns = std::chrono::duration<double, std::nano>(clock::now() - epoch).count();
    for (const auto& p : open_) {
        period_ns.push_back(1e9 / p->fps);
        // Rounding down joins the device's grid at its next point. A start 12.4 ms after the epoch
        // at 200 fps gives 2 ticks and a first deadline at 15 ms.
        ticks.push_back(static_cast<unsigned long long>(since_epoch_ns / period_ns.back()));
    }
    while (!stopping_) {
        clock::time_point due_time = clock::time_point::max();
        for (size_t i = 0; i < ticks.size(); ++i) due_time = std::min(due_time, due_at(i));
        // Releases the mutex while waiting, and returns at once for a deadline in the past, which
        // is how owed ticks are caught up. It gives true only when stopping.
        if (wake_.wait_until(lock, due_time, [&] { return stopping_; })) break;
        const auto now = clock::now();
        bool lost = false;
        for (size_t i = 0; i < ticks.size(); ++i)
            while (due_at(i) + kMaxLag < now) {
                ++ticks[i];
                // The frame number moves along with the tick, so lost frames show as a gap. At 200
                // fps and 1.5 s behind, about 100 ticks are passed over, until the delay is back
                // within kMaxLag.
                ++numbers_[i];
                lost = true;
            }
        if (lost) {
            log(KV2_LOG_SEVERITY_DEBUG, "sensor " + name_ + " fell behind its clock: frames lost");
            // The deadlines have moved, so the earliest one must be worked out again.
            continue;
        }
        due.clear();
        // The small margin absorbs rounding between rates, so that streams meeting at one instant
        // share a tick: 200 and 400 fps meet every 5 ms.
        for (size_t i = 0; i < ticks.size(); ++i)
            if (due_at(i) <= due_time + std::chrono::microseconds(50)) due.push_back(i);
        for (size_t i : due) {
            ++ticks[i];
            // Counted before the frame is made, so the first frame is number 1 and a skipped or
            // dropped one still uses up its number.
            ++numbers_[i];
        }
        // Must be released here: add_exposure_roi locks the same mutex from within the tick, and
        // callbacks may call methods that lock it.
        lock.unlock();
        make_tick(due, due_time);
        lock.lock();
    }
}

void sim_sensor::make_tick(const std::vector<size_t>& due, std::chrono::steady_clock::time_point when) {
    auto dev = device();
    if (!dev) return;
    std::vector<frame_ref>& made = made_;
    made.clear();
    // Named so that it lives until the tick has been delivered; a temporary would be destroyed at
    // the end of this statement.
    const sim_device::exposure exposure(*dev, when);
    // The views of a moving scene are cast ahead of its motion; a tick whose
    // views are still being cast is not made (its frames would show another
    // instant than theirs), so that this thread does not wait for a cast and
    // the ticks after it keep their times. Before its first frame the stream
    // waits (up to kFirstRound) for the views of the motion's first round,
    // so that a host slower to cast them than the scene moves does not leave
    // gaps between its frames. A host too busy to cast as fast as the scene
    // moves after that would leave the stream without frames: after
    // kDrySpell without any, the tick waits for its views and comes late.
    constexpr auto kDrySpell = std::chrono::seconds(1);
    constexpr auto kFirstRound = std::chrono::seconds(180);
    // Lists the views of all open video streams, not only the due ones.
    views_.clear();
    for (const auto& p : open_)
        if (p->is_video && p->view != viewpoint::none) views_.emplace_back(p->view, p->width, p->height);
    if (dev->cast_ahead(views_, when, looked_ahead_of_)) {
        const auto now = std::chrono::steady_clock::now();
        // Returning here leaves last_made_ alone, so the limit counts from the start of the
        // stream.
        if (!made_any_ && now - last_made_ < kFirstRound && dev->casting_ahead(looked_ahead_of_)) return;
        bool ready = true;
        for (size_t i : due) {
            const auto& p = *open_[i];
            // ready_layers stands before the && so that it is called for each due view even after
            // one was not ready.
            if (p.is_video && p.view != viewpoint::none) ready = dev->ready_layers(p.view, p.width, p.height) && ready;
        }
        // Skipped ticks don't renew last_made_, so after a second of them this test fails and the
        // tick goes on to render.
        if (!ready && made_any_ && now - last_made_ < kDrySpell) {
            log(KV2_LOG_SEVERITY_DEBUG, "sensor " + name_ + " skips a tick: its view is still being ray cast");
            return;
        }
    }
    // Taken from the deadline and not from the present time, so a late tick keeps its due time and
    // its frames share one timestamp.
    const double timestamp = frame_timestamp(dev->timestamp_domain(), dev->epoch(), when);
    for (size_t i : due) {
        const auto& profile = open_[i];
        frame_ref f(pools_[i]->acquire());
        // Only this stream loses its frame; the others in the tick are still made.
        if (!f) {
            count_pool_drop();
            log(KV2_LOG_SEVERITY_DEBUG, "frame of " + profile->name + " dropped: all frames are in use");
            continue;
        }
        f->profile = profile;
        // A weak reference, so a frame held by the client doesn't keep the sensor alive.
        f->sensor = weak_from_this();
        f->number = numbers_[i];
        f->timestamp = timestamp;
        f->domain = dev->timestamp_domain();
        f->set_metadata(KV2_FRAME_METADATA_FRAME_COUNTER, static_cast<long long>(f->number));
        f->set_metadata(KV2_FRAME_METADATA_FRAME_TIMESTAMP, static_cast<long long>(timestamp * 1000));
        // Stored in thousandths: 30 fps becomes 30000.
        f->set_metadata(KV2_FRAME_METADATA_ACTUAL_FPS, profile->fps * 1000);
        // Comes after the timestamps because overrides copy the frame timestamp from the metadata.
        add_metadata(*f);
        render(*profile, *f, dev->noise_key(profile->stream, profile->index, f->number));
        if (f->kinds & kind::video) f->set_metadata(KV2_FRAME_METADATA_RAW_FRAME_SIZE, static_cast<long long>(f->data.size()));
        made.push_back(std::move(f));
    }
    // Read once after all frames are rendered, so the frames of a tick arrive together.
    const auto arrival = std::chrono::system_clock::now().time_since_epoch();
    for (auto& f : made) {
        f->set_metadata(KV2_FRAME_METADATA_TIME_OF_ARRIVAL,
                        std::chrono::duration_cast<std::chrono::milliseconds>(arrival).count());
        f->set_metadata(KV2_FRAME_METADATA_BACKEND_TIMESTAMP,
                        std::chrono::duration_cast<std::chrono::microseconds>(arrival).count());
        dev->tap(*f);
        publish(f.get());
        // Ownership passes to the sink, so this must stay the last use of the frame.
        sink_(f.release_ownership());
    }
    const auto delivered = std::chrono::steady_clock::now();
    if (made_any_ && delivered - last_made_ > std::chrono::milliseconds(250))
        log(KV2_LOG_SEVERITY_DEBUG,
            "sensor " + name_ + " delivers a tick " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delivered - last_made_).count()) +
                " ms after the one before");
    if (!made_any_)
        log(KV2_LOG_SEVERITY_DEBUG,
            "sensor " + name_ + " delivers its first tick " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delivered - last_made_).count()) +
                " ms after it started");
    // Reached even when every frame of the tick was dropped, so such a tick also restarts the dry
    // spell.
    made_any_ = true;
    last_made_ = delivered;
}

}  // namespace kv2sim
