#include "device.h"
#include "timestamp_domain.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "api_export.h"
#include "api_guard.h"
#include "firmware_responder.h"
#include "log.h"
#include "noise.h"
#include "sensor.h"

namespace kv2sim {

namespace {

std::string text_member(const nlohmann::json& j, const char* key, const std::string& fallback) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_string()) throw_invalid_value(std::string("device member \"") + key + "\" must be a text");
    return j[key].get<std::string>();
}

double number_member(const nlohmann::json& j, const char* key, double fallback) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_number()) throw_invalid_value(std::string("device member \"") + key + "\" must be a number");
    return j[key].get<double>();
}

bool flag_member(const nlohmann::json& j, const char* key, bool fallback) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_boolean()) throw_invalid_value(std::string("device member \"") + key + "\" must be true or false");
    return j[key].get<bool>();
}

const char* const kKnownMembers[] = {"name", "serial", "firmware", "product_id", "product_line", "usb_type",
                                     "connection", "ip_address", "subnet_mask", "baseline_mm",
                                     "right_rotation_error_deg", "color_rotation_error_deg", "advanced_mode", "locked", "sensors", "scene",
                                     "debug_protocol", "recovery", "update_id", "recovery_delay_ms",
                                     "restart_delay_ms", "camera_serial", "description_of_camera", "timestamp_domain",
                                     "link_speed_mbps", "interface_path"};

}  // namespace

std::shared_ptr<sim_device> sim_device::create(const nlohmann::json& d, const scene& base_scene,
                                               const std::string& default_serial,
                                               std::shared_ptr<raw_data_responder> firmware) {
    if (!d.is_object()) throw_invalid_value("a device description must be a JSON object");
    for (auto it = d.begin(); it != d.end(); ++it) {
        bool known = false;
        for (const char* k : kKnownMembers) known |= it.key() == k;
        if (!known) throw_invalid_value("unknown device member \"" + it.key() + "\"");
    }
    std::shared_ptr<sim_device> dev(new sim_device);
    dev->description_ = d.dump();
    auto& info = dev->info_;
    const std::string serial = text_member(d, "serial", default_serial);
    if (serial.empty()) throw_invalid_value("a device needs a serial number");
    const std::string line = text_member(d, "product_line", "Arvo");
    const std::string connection = text_member(d, "connection", "USB");
    info[KV2_CAMERA_INFO_NAME] = text_member(d, "name", "Mernak Korvane Arvo-D5");
    info[KV2_CAMERA_INFO_SERIAL_NUMBER] = serial;
    info[KV2_CAMERA_INFO_FIRMWARE_VERSION] = text_member(d, "firmware", "5.16.0.1");
    info[KV2_CAMERA_INFO_RECOMMENDED_FIRMWARE_VERSION] = "5.16.0.1";
    info[KV2_CAMERA_INFO_DEVICE_VERSION] = "1.0";
    info[KV2_CAMERA_INFO_PRODUCT_ID] = text_member(d, "product_id", "0B3A");
    info[KV2_CAMERA_INFO_PRODUCT_LINE] = line;
    info[KV2_CAMERA_INFO_CAMERA_LOCKED] = flag_member(d, "locked", true) ? "YES" : "NO";
    info[KV2_CAMERA_INFO_ADVANCED_MODE] = flag_member(d, "advanced_mode", false) ? "YES" : "NO";
    info[KV2_CAMERA_INFO_ASIC_SERIAL_NUMBER] = "A" + serial;
    info[KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID] = text_member(d, "update_id", serial);
    info[KV2_CAMERA_INFO_CONNECTION_TYPE] = connection;
    info[KV2_CAMERA_INFO_PHYSICAL_PORT] = "/sys/devices/korvane-sim/" + serial;
    info[KV2_CAMERA_INFO_DEBUG_OP_CODE] = "15";
    if (connection == "USB") {
        info[KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR] = text_member(d, "usb_type", "3.2");
    } else {
        info[KV2_CAMERA_INFO_IP_ADDRESS] = text_member(d, "ip_address", "169.254.10.10");
        info[KV2_CAMERA_INFO_SUBNET_MASK] = text_member(d, "subnet_mask", "255.255.0.0");
    }
    if (d.contains("link_speed_mbps") && !d["link_speed_mbps"].is_number_integer())
        throw_invalid_value("device member \"link_speed_mbps\" must be a whole number");
    dev->product_line_ = line == "Arvo"    ? KV2_PRODUCT_LINE_ARVO
                         : line == "Dravo" ? KV2_PRODUCT_LINE_DRAVO
                         : line == "Ulvor" ? KV2_PRODUCT_LINE_ULVOR
                                           : KV2_PRODUCT_LINE_OTHER;

    const double baseline_mm = number_member(d, "baseline_mm", 50.0);
    if (!(baseline_mm > 1 && baseline_mm < 1000)) throw_invalid_value("baseline_mm must lie between 1 and 1000");
    dev->model_ = camera_model::series(baseline_mm / 1000.0);
    if (d.contains("right_rotation_error_deg")) {
        const auto& r = d["right_rotation_error_deg"];
        if (!r.is_array() || r.size() != 3 || !r[0].is_number() || !r[1].is_number() || !r[2].is_number())
            throw_invalid_value("right_rotation_error_deg must be three numbers");
        dev->model_.set_right_rotation_error(r[0].get<double>(), r[1].get<double>(), r[2].get<double>());
    }
    if (d.contains("color_rotation_error_deg")) {
        const auto& r = d["color_rotation_error_deg"];
        if (!r.is_array() || r.size() != 3 || !r[0].is_number() || !r[1].is_number() || !r[2].is_number())
            throw_invalid_value("color_rotation_error_deg must be three numbers");
        dev->model_.set_color_rotation_error(r[0].get<double>(), r[1].get<double>(), r[2].get<double>());
    }

    dev->calibration_ = std::make_unique<depth_calibration>(dev->model_);

    dev->scene_ = base_scene;
    if (d.contains("scene")) dev->scene_.apply(d["scene"]);
    dev->epoch_ = std::chrono::steady_clock::now();
    dev->timestamp_domain_ = parse_timestamp_domain(d);
    dev->key_ = mix64(std::hash<std::string>{}(serial));

    // A camera in recovery mode offers no sensors, only its firmware update.
    dev->recovery_ = flag_member(d, "recovery", false);
    std::vector<std::string> kinds = {"depth", "color", "motion"};
    if (d.contains("sensors")) {
        const auto& s = d["sensors"];
        if (!s.is_array()) throw_invalid_value("sensors must be a list of \"depth\", \"color\", \"motion\" and \"pose\"");
        kinds.clear();
        for (const auto& k : s) {
            if (!k.is_string()) throw_invalid_value("sensors must be a list of texts");
            kinds.push_back(k.get<std::string>());
        }
    }
    if (dev->recovery_) kinds.clear();
    for (const auto& k : kinds) {
        if (k == "depth") dev->sensors_.push_back(make_stereo_sensor(dev));
        else if (k == "color") dev->sensors_.push_back(make_color_sensor(dev));
        else if (k == "motion") dev->sensors_.push_back(make_motion_sensor(dev));
        else if (k == "pose") dev->sensors_.push_back(make_pose_sensor(dev));
        else throw_invalid_value("unknown sensor kind \"" + k + "\"");
        // A host that names interfaces by USB interface number: the n-th
        // sensor is interface 3n, in two hexadecimal digits.
        if (d.contains("interface_path")) {
            std::string path = text_member(d, "interface_path", "");
            char mi[8];
            std::snprintf(mi, sizeof mi, "%02x", static_cast<unsigned>(3 * (dev->sensors_.size() - 1)));
            for (size_t at; (at = path.find("{mi}")) != std::string::npos;) path.replace(at, 4, mi);
            dev->sensors_.back()->set_interface_path(path);
        }
    }
    // The firmware answers hardware-monitor commands on the debug channel.
    if (!dev->recovery_ && flag_member(d, "debug_protocol", true)) {
        const bool has_color = std::find(kinds.begin(), kinds.end(), "color") != kinds.end();
        dev->responder_ = firmware ? std::move(firmware) : make_firmware_responder(serial, dev->model_, has_color);
        dev->report_table_intrinsics();
    }
    return dev;
}

void sim_device::report_table_intrinsics() {
    if (player_ || !responder()) return;
    camera_model model = model_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        follow_rectification();
        apply_streaming(model, std::nullopt, table_);
    }
    for (const auto& s : sensors_) {
        // An open profile keeps what it streams with: its frames read it.
        const auto open = s->active_profiles();
        for (const auto& p : s->profiles()) {
            if (!p->is_video || (p->view != viewpoint::left && p->view != viewpoint::right)) continue;
            if (std::find(open.begin(), open.end(), p) != open.end()) continue;
            const kv2_intrinsics in = model.intrinsics(p->view, p->width, p->height);
            if (std::memcmp(&in, &p->intrinsics, sizeof in) != 0) p->intrinsics = in;
        }
    }
}

sim_device::~sim_device() = default;

const std::string& sim_device::info(kv2_camera_info i) const {
    auto it = info_.find(i);
    if (it == info_.end())
        throw_invalid_value(std::string("device does not support camera info ") + kv2_camera_info_to_string(i));
    return it->second;
}

bool sim_device::is_extendable_to(kv2_extension e) const {
    // A recording has no firmware: it only tells what it is and plays.
    if (player_) return e == KV2_EXTENSION_INFO || e == KV2_EXTENSION_PLAYBACK;
    switch (e) {
    case KV2_EXTENSION_INFO:
    case KV2_EXTENSION_SERIALIZABLE:
        return true;
    case KV2_EXTENSION_ADVANCED_MODE:
        // Every camera of the series can switch advanced mode on and off.
        return !recovery_ && product_line_ != KV2_PRODUCT_LINE_OTHER;
    case KV2_EXTENSION_UPDATABLE:
        return !recovery_ && product_line_ != KV2_PRODUCT_LINE_OTHER;
    case KV2_EXTENSION_UPDATE_DEVICE:
        return recovery_;
    case KV2_EXTENSION_DEBUG:
    case KV2_EXTENSION_FW_LOGGER:  // the firmware writes the logs
        return responder() != nullptr;
    case KV2_EXTENSION_ETH_CONFIG_DEVICE:
        // Cameras reached over the network keep a network configuration.
        return info(KV2_CAMERA_INFO_CONNECTION_TYPE) == "Ethernet" || info(KV2_CAMERA_INFO_CONNECTION_TYPE) == "DDS";
    case KV2_EXTENSION_AUTO_CALIBRATED_DEVICE:
        // The series' depth cameras calibrate themselves.
        return product_line_ != KV2_PRODUCT_LINE_OTHER && has_depth_sensor();
    default:
        return false;
    }
}

bool sim_device::has_depth_sensor() const {
    for (const auto& s : sensors_)
        if (s->is_extendable_to(KV2_EXTENSION_DEPTH_SENSOR)) return true;
    return false;
}

std::shared_ptr<sim_device> sim_device::create_playback(std::map<kv2_camera_info, std::string> info,
                                                        double baseline_m, std::shared_ptr<playback_source> player,
                                                        const sensor_maker& make_sensors) {
    std::shared_ptr<sim_device> dev(new sim_device);
    dev->info_ = std::move(info);
    dev->product_line_ = KV2_PRODUCT_LINE_OTHER;
    dev->model_ = camera_model::series(baseline_m);
    dev->calibration_ = std::make_unique<depth_calibration>(dev->model_);
    dev->epoch_ = std::chrono::steady_clock::now();
    dev->sensors_ = make_sensors(dev);
    dev->player_ = std::move(player);
    return dev;
}

bool sim_device::depth_streaming() const {
    for (const auto& s : sensors_) {
        if (!s->streaming()) continue;
        for (const auto& p : s->active_profiles())
            if (p->stream == KV2_STREAM_DEPTH) return true;
    }
    return false;
}

void sim_device::disconnect() {
    connected_ = false;
    if (player_) player_->stop();
    for (auto& s : sensors_) {
        s->disconnect();
        s->options().set_changed_callback(nullptr);  // nothing changes any more
    }
}

namespace {
thread_local const sim_device::exposure* t_exposure = nullptr;
}  // namespace

sim_device::exposure::exposure(sim_device& device, std::chrono::steady_clock::time_point when)
    : device_(&device), outer_(t_exposure) {
    std::lock_guard<std::mutex> lock(device.mutex_);
    device.follow_rectification();
    scene_ = device.scene_at(when, version_);
    rectification_ = device.rectification_;
    table_ = device.table_;
    t_exposure = this;
}

sim_device::exposure::~exposure() { t_exposure = outer_; }

const sim_device::exposure* sim_device::held() const {
    for (const exposure* e = t_exposure; e; e = e->outer_)
        if (e->device_ == this) return e;
    return nullptr;
}

void sim_device::follow_rectification() {
    auto rectification = responder_ ? responder_->intermediate_rectification() : std::nullopt;
    auto table = responder_ ? responder_->coefficients_table() : std::nullopt;
    if (rectification != rectification_ || table != table_) {
        rectification_ = std::move(rectification);
        table_ = std::move(table);
        ++scene_version_;
    }
}

void sim_device::apply_streaming(camera_model& model, const std::optional<std::vector<uint8_t>>& rectification,
                                 const std::optional<std::vector<uint8_t>>& table) {
    if (rectification)
        apply_intermediate_rectification(model, *rectification);
    else if (table)
        apply_table_rectification(model, *table);
}

scene sim_device::scene_at(std::chrono::steady_clock::time_point when, uint64_t& version) const {
    version = scene_version_;
    if (!scene_.motion) return scene_;
    scene s = scene_;
    const double seconds = std::chrono::duration<double>(when - s.motion_start.value_or(epoch_)).count();
    // The motion's steps count from 1: its versions differ from the still scene's.
    version |= s.motion->apply(seconds, s) << 32;
    return s;
}

scene sim_device::current_scene() const {
    if (const exposure* e = held()) return e->scene_;
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t version;
    return scene_at(std::chrono::steady_clock::now(), version);
}

void sim_device::change_scene(const nlohmann::json& j) {
    std::lock_guard<std::mutex> lock(mutex_);
    scene s = scene_;
    s.apply(j, std::chrono::steady_clock::now());
    scene_ = s;
    ++scene_version_;
}

namespace {

// Layers depend only on the geometry, the scene and the resolution: cameras
// of the same make looking at the same scene share them, and a scene that
// moves through a looping path or a sequence of poses renders each of its
// views once. The least recently used go first beyond kBudgetBytes.
class layer_cache {
public:
    static layer_cache& instance() {
        static layer_cache* c = new layer_cache;
        return *c;
    }
    std::shared_ptr<const view_layers> find(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->key == key) {
                entries_.splice(entries_.end(), entries_, it);
                return entries_.back().layers;
            }
        return nullptr;
    }
    void add(const std::string& key, std::shared_ptr<const view_layers> l) {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t bytes = sizeof(float) * (l->z.size() + l->ambient.size() + l->dots.size() + l->rgb.size());
        entries_.push_back({key, std::move(l), bytes});
        bytes_ += bytes;
        while (bytes_ > kBudgetBytes && entries_.size() > 1) {
            bytes_ -= entries_.front().bytes;
            entries_.pop_front();
        }
    }

    // The room the layers of one view take.
    static size_t bytes_of(viewpoint v, int width, int height) {
        return sizeof(float) * static_cast<size_t>(width) * height * (v == viewpoint::color ? 4 : 3);
    }
    // The infrared pair's and the colour imager's views of three dozen
    // target poses at 1280 x 720 (11 and 15 MB a view).
    static constexpr size_t kBudgetBytes = size_t{1536} << 20;
    // What the views cast ahead of a motion may take of it: the rest holds
    // those in use.
    static constexpr size_t kAheadBytes = kBudgetBytes - (size_t{256} << 20);

private:
    struct entry {
        std::string key;
        std::shared_ptr<const view_layers> layers;
        size_t bytes;
    };
    std::mutex mutex_;
    std::list<entry> entries_;
    size_t bytes_ = 0;
};

// Ray casts views on threads of its own, each view once however many ask
// for it, into the layer cache. A frame thread asks without waiting (its
// views go first); views of scenes still to come wait behind them.
class caster {
public:
    // Casts one view; `urgent`: a frame waits for it.
    using job = std::function<std::shared_ptr<const view_layers>(bool urgent)>;

    static caster& instance() {
        static caster* c = new caster;  // lives to the end, as the cache does
        // Casts under way end before the statics they use are gone.
        static const struct closer {
            ~closer() { c->close(); }
        } closing;
        return *c;
    }

    // The layers of `key` when they are cast; else starts casting them
    // (once, before the views cast ahead) and returns null.
    std::shared_ptr<const view_layers> find_or_start(const std::string& key, job make) {
        if (auto l = layer_cache::instance().find(key)) return l;
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_) return nullptr;
        if (!pending_.insert(key).second) {
            // Asked for now: moves to the front, and no longer makes way.
            for (auto it = queue_.begin(); it != queue_.end(); ++it)
                if (it->key == key) {
                    auto j = std::move(*it);
                    settle(j.asker);
                    j.asker = nullptr;
                    queue_.erase(it);
                    queue_.push_front(std::move(j));
                    break;
                }
            return nullptr;
        }
        queue_.push_front({key, std::move(make), nullptr});
        if (workers_.size() < kWorkers) workers_.emplace_back([this] { work(); });
        wake_.notify_one();
        return nullptr;
    }

    // Casts the views `jobs` (keys and casts, in the order they are due)
    // for `asker`, in place of those it asked for before that are still
    // waiting.
    void cast_ahead(const void* asker, std::vector<std::pair<std::string, job>> jobs) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_) return;
        for (auto it = queue_.begin(); it != queue_.end();)
            if (it->asker == asker) {
                pending_.erase(it->key);
                settle(asker);
                it = queue_.erase(it);
            } else {
                ++it;
            }
        for (auto& [key, make] : jobs) {
            if (layer_cache::instance().find(key) || !pending_.insert(key).second) continue;
            queue_.push_back({std::move(key), std::move(make), asker});
            ++outstanding_[asker];
        }
        while (workers_.size() < kWorkers && workers_.size() < queue_.size()) workers_.emplace_back([this] { work(); });
        wake_.notify_all();
    }

    // The layers of `key`: cast on the calling thread unless a worker casts
    // them already, then waited for.
    std::shared_ptr<const view_layers> get(const std::string& key, const job& make) {
        if (auto l = layer_cache::instance().find(key)) return l;
        std::unique_lock<std::mutex> lock(mutex_);
        bool here = !closing_ && pending_.insert(key).second;
        if (!here)
            for (auto it = queue_.begin(); it != queue_.end(); ++it)
                if (it->key == key) {  // waiting for a worker: taken over
                    settle(it->asker);
                    queue_.erase(it);
                    here = true;
                    break;
                }
        if (here) {
            lock.unlock();
            run(key, make, true);
            lock.lock();
        } else {
            done_.wait(lock, [&] { return closing_ || !pending_.count(key); });
        }
        if (auto l = layer_cache::instance().find(key)) return l;
        failed_.erase(key);
        lock.unlock();
        return make(true);  // the cast failed (it throws again here) or the process ends
    }

    // Whether views that `asker` asked for ahead are still queued or being cast.
    bool casting_for(const void* asker) {
        std::lock_guard<std::mutex> lock(mutex_);
        return outstanding_.count(asker) != 0;
    }

    void set_delay(int ms) { delay_ms_.store(ms < 0 ? 0 : ms); }

private:
    static constexpr size_t kWorkers = 2;

    // One of `asker`'s views cast ahead is no longer outstanding; under mutex_.
    void settle(const void* asker) {
        auto it = asker ? outstanding_.find(asker) : outstanding_.end();
        if (it != outstanding_.end() && --it->second == 0) outstanding_.erase(it);
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (closing_) return;
            queued next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            run(next.key, next.make, next.asker == nullptr);
            lock.lock();
            settle(next.asker);
        }
    }

    // Casts one pending view into the cache, and says it is done.
    void run(const std::string& key, const job& make, bool urgent) {
        bool cast = false;
        try {
            if (const int ms = delay_ms_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            layer_cache::instance().add(key, make(urgent));
            cast = true;
        } catch (const std::exception& e) {
            log(KV2_LOG_SEVERITY_ERROR, std::string("a view could not be ray cast: ") + e.what());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.erase(key);
        if (!cast) failed_.insert(key);
        done_.notify_all();
    }

    void close() {
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            workers.swap(workers_);
        }
        wake_.notify_all();
        done_.notify_all();
        for (auto& t : workers) t.join();
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    struct queued {
        std::string key;
        job make;
        const void* asker;  // of views cast ahead; null: asked for now
    };
    std::deque<queued> queue_;
    std::set<std::string> pending_;  // queued or being cast
    std::set<std::string> failed_;   // casts that threw, until a waiter saw it
    std::map<const void*, int> outstanding_;  // views cast ahead, queued or being cast, by asker
    std::vector<std::thread> workers_;
    bool closing_ = false;
    std::atomic<int> delay_ms_{0};
};

std::string layer_key(const camera_model& m, const scene& s, viewpoint v, int w, int h) {
    std::ostringstream k;
    k << std::hexfloat << static_cast<int>(v) << ' ' << w << ' ' << h << ' ' << m.baseline() << ' ' << m.depth_baseline();
    const imager& im = m.of(v);
    for (double x : im.true_rotation.m) k << ' ' << x;
    for (double x : im.stream_rotation.m) k << ' ' << x;
    const kv2_intrinsics in = m.intrinsics(v, w, h);
    k << ' ' << in.fx << ' ' << in.fy << ' ' << in.ppx << ' ' << in.ppy;
    k << ' ' << im.true_position.x << ' ' << im.true_position.y << ' ' << im.true_position.z;
    // Depth is measured against the right imager's true pose.
    for (double x : m.of(viewpoint::right).true_rotation.m) k << ' ' << x;
    for (double x : m.of(viewpoint::right).stream_rotation.m) k << ' ' << x;
    k << ' ' << s.distance_mm << ' ' << s.tilt_x_deg << ' ' << s.tilt_y_deg << ' ' << s.dot_density << ' ' << s.albedo
      << ' ' << s.ambient << ' ' << s.objects.key();
    return k.str();
}

caster::job cast_job(const camera_model& model, const scene& s, viewpoint v, int width, int height,
                     const std::string& key) {
    return [model, s, v, width, height, key](bool urgent) {
        const auto start = std::chrono::steady_clock::now();
        auto l = render_layers(model, s, v, width, height, urgent);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::ostringstream line;
        line << "view " << static_cast<int>(v) << " at " << width << "x" << height << " (" << ms.count() << " ms"
             << (urgent ? ", waited for" : "") << ") ray cast for scene " << std::hex << std::hash<std::string>()(key);
        log(KV2_LOG_SEVERITY_DEBUG, line.str());
        return l;
    };
}

}  // namespace

std::shared_ptr<const view_layers> sim_device::layers(viewpoint v, int width, int height) {
    return view(v, width, height, true);
}

std::shared_ptr<const view_layers> sim_device::ready_layers(viewpoint v, int width, int height) {
    return view(v, width, height, false);
}

std::shared_ptr<const view_layers> sim_device::view(viewpoint v, int width, int height, bool wait) {
    const auto key = std::make_tuple(static_cast<int>(v), width, height);
    scene s;
    uint64_t version;
    camera_model model = model_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The stereo streams follow the firmware's intermediate rectification.
        const exposure* e = held();
        if (!e) follow_rectification();
        apply_streaming(model, e ? e->rectification_ : rectification_, e ? e->table_ : table_);
        if (e) {
            version = e->version_;
            s = e->scene_;
        } else {
            s = scene_at(std::chrono::steady_clock::now(), version);
        }
        auto it = layers_.find(key);
        if (it != layers_.end() && it->second.first == version) return it->second.second;
    }
    const std::string shared_key = layer_key(model, s, v, width, height);
    auto make = cast_job(model, s, v, width, height, shared_key);
    auto l = wait ? caster::instance().get(shared_key, make) : caster::instance().find_or_start(shared_key, std::move(make));
    if (!l) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    layers_[key] = {version, l};
    return l;
}

bool sim_device::cast_ahead(const std::vector<view_size>& views, std::chrono::steady_clock::time_point when,
                            uint64_t& looked_ahead_of) {
    // The views of a whole round of the motion from here, in the order they
    // are due, as many as the cache keeps beside those in use: each view of
    // a looping motion is cast once, and a host too busy to cast as fast as
    // the scene moves catches up within its first rounds.
    scene base;
    camera_model model = model_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!scene_.motion) return false;
        uint64_t version;
        scene_at(when, version);
        if (version == looked_ahead_of) return true;  // looked ahead of this step already
        looked_ahead_of = version;
        base = scene_;
        apply_streaming(model, rectification_, table_);
    }
    double t = std::chrono::duration<double>(when - base.motion_start.value_or(epoch_)).count();
    const double round_end = t + base.motion->period();
    std::vector<std::pair<std::string, caster::job>> ahead;
    std::set<std::string> keys;
    size_t bytes = 0;
    // Each list holds at most a thousand steps; a step lasts 1 ms or more.
    for (int changes = 0; changes < 2048; ++changes) {
        t = base.motion->next_change(t + 1e-6);
        if (!std::isfinite(t) || t >= round_end) break;
        scene s = base;
        // Just past the change, where its step is in force.
        base.motion->apply(t + 1e-6, s);
        for (const auto& [v, w, h] : views) {
            std::string key = layer_key(model, s, v, w, h);
            if (!keys.insert(key).second) continue;
            bytes += layer_cache::bytes_of(v, w, h);
            if (bytes > layer_cache::kAheadBytes) break;
            auto job = cast_job(model, s, v, w, h, key);
            ahead.emplace_back(std::move(key), std::move(job));
        }
        if (bytes > layer_cache::kAheadBytes) break;
    }
    caster::instance().cast_ahead(&looked_ahead_of, std::move(ahead));
    return true;
}

bool sim_device::casting_ahead(const uint64_t& looked_ahead_of) const {
    return caster::instance().casting_for(&looked_ahead_of);
}

camera_model sim_device::streamed_model() const {
    camera_model model = model_;
    if (const exposure* e = held()) {
        apply_streaming(model, e->rectification_, e->table_);
        return model;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    apply_streaming(model, rectification_, table_);
    return model;
}

uint64_t sim_device::noise_key(kv2_stream stream, int index, unsigned long long frame) const {
    const uint64_t channel = static_cast<uint64_t>(stream) * 16 + static_cast<uint64_t>(index);
    if (noise_per_scene()) {
        // Every frame of one scene carries the same noise; the top bit keeps
        // these keys apart from those of frame numbers.
        if (const exposure* e = held()) return hash_of(noise_seed(), key_, channel, (1ull << 63) | e->version_);
        std::lock_guard<std::mutex> lock(mutex_);
        uint64_t version;
        scene_at(std::chrono::steady_clock::now(), version);
        return hash_of(noise_seed(), key_, channel, (1ull << 63) | version);
    }
    return hash_of(noise_seed(), key_, channel, frame);
}

void sim_device::set_raw_data_responder(std::shared_ptr<raw_data_responder> r) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(r);
}

std::shared_ptr<raw_data_responder> sim_device::responder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return responder_;
}

int sim_device::add_tap(frame_tap tap) {
    std::lock_guard<std::mutex> lock(taps_mutex_);
    taps_[next_tap_] = std::move(tap);
    return next_tap_++;
}

void sim_device::remove_tap(int id) {
    std::lock_guard<std::mutex> lock(taps_mutex_);
    taps_.erase(id);
}

void sim_device::tap(const kv2_frame& f) const {
    std::lock_guard<std::mutex> lock(taps_mutex_);
    for (const auto& t : taps_) t.second(f);
}

}  // namespace kv2sim

#include "api_export.h"

extern "C" {

KV2_API void kv2_test_set_cast_delay_ms(int ms) { kv2sim::caster::instance().set_delay(ms); }

}
