// Configurations and pipelines: resolving requested streams against a
// device's profiles, starting its sensors and grouping their frames.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "api_export.h"
#include "api_guard.h"
#include "log.h"
#include "device.h"
#include "frame_queue.h"
#include "sensor.h"
#include "syncer.h"
#include "world.h"

namespace kv2sim {

namespace {

struct stream_request {
    kv2_stream stream;
    int index;
    int width, height;
    kv2_format format;
    int fps;
};

using profile_ptr = std::shared_ptr<kv2_stream_profile>;

struct resolution {
    std::shared_ptr<sim_device> device;
    std::vector<std::pair<std::shared_ptr<sim_sensor>, std::vector<profile_ptr>>> sensors;
    std::vector<profile_ptr> profiles;
};

bool accepts(const stream_request& r, const kv2_stream_profile& p) {
    return p.stream == r.stream && (r.index < 0 || p.index == r.index) && (r.width == 0 || p.width == r.width) &&
           (r.height == 0 || p.height == r.height) && (r.format == KV2_FORMAT_ANY || p.format == r.format) &&
           (r.fps == 0 || p.fps == r.fps);
}

// The format a stream streams in when the request leaves it open.
kv2_format default_format(const sim_sensor& s, kv2_stream stream, int index) {
    for (const auto& p : s.profiles())
        if (p->is_default && p->stream == stream && (index < 0 || p->index == index)) return p->format;
    return KV2_FORMAT_ANY;
}

// Profiles of one sensor that meet every request, all at one size and rate
// for video sensors; null when there are none.
std::optional<std::vector<profile_ptr>> resolve_sensor(const sim_sensor& s, const std::vector<stream_request>& reqs) {
    const auto& all = s.profiles();
    struct mode {
        int w, h, fps;
        bool operator<(const mode& o) const { return std::tie(w, h, fps) < std::tie(o.w, o.h, o.fps); }
        bool operator==(const mode& o) const { return w == o.w && h == o.h && fps == o.fps; }
    };
    const bool video = !all.empty() && all.front()->is_video;
    std::vector<mode> modes;
    if (video) {
        std::set<mode> seen;
        std::optional<mode> def;
        for (const auto& p : all) {
            seen.insert({p->width, p->height, p->fps});
            if (p->is_default && !def) def = mode{p->width, p->height, p->fps};
        }
        modes.assign(seen.begin(), seen.end());
        std::sort(modes.begin(), modes.end(), [&](const mode& a, const mode& b) {
            if (def && (a == *def) != (b == *def)) return a == *def;
            if (a.w * a.h != b.w * b.h) return a.w * a.h > b.w * b.h;
            if ((a.fps == 30) != (b.fps == 30)) return a.fps == 30;
            return a.fps > b.fps;
        });
    } else {
        modes.push_back({0, 0, 0});
    }
    for (const auto& m : modes) {
        std::vector<profile_ptr> chosen;
        bool ok = true;
        for (const auto& r : reqs) {
            const kv2_format preferred = r.format ? r.format : default_format(s, r.stream, r.index);
            profile_ptr best;
            int best_rank = 1 << 30;
            for (const auto& p : all) {
                if (!accepts(r, *p)) continue;
                if (video && !(p->width == m.w && p->height == m.h && p->fps == m.fps)) continue;
                bool taken = false;
                for (const auto& c : chosen) taken |= c->stream == p->stream && c->index == p->index;
                if (taken) continue;
                // Rank: the preferred format, then the lowest index, then (motion) the default rate.
                int rank = (p->format == preferred ? 0 : 1000) + p->index * 10 + (p->is_default ? 0 : 1);
                if (rank < best_rank) {
                    best_rank = rank;
                    best = p;
                }
            }
            if (!best) {
                ok = false;
                break;
            }
            chosen.push_back(best);
        }
        if (ok) return chosen;
    }
    return std::nullopt;
}

std::optional<resolution> resolve_on(const std::shared_ptr<sim_device>& dev, std::vector<stream_request> reqs) {
    if (reqs.empty())
        for (const auto& s : dev->sensors())
            for (auto stream : {KV2_STREAM_DEPTH, KV2_STREAM_COLOR})
                for (const auto& p : s->profiles())
                    if (p->stream == stream && p->is_default) {
                        reqs.push_back({stream, -1, 0, 0, KV2_FORMAT_ANY, 0});
                        break;
                    }
    if (reqs.empty()) return std::nullopt;
    resolution res;
    res.device = dev;
    std::map<sim_sensor*, std::vector<stream_request>> per_sensor;
    std::vector<std::shared_ptr<sim_sensor>> order;
    for (const auto& r : reqs) {
        std::shared_ptr<sim_sensor> owner;
        for (const auto& s : dev->sensors())
            for (const auto& p : s->profiles())
                if (p->stream == r.stream) owner = s;
        if (!owner) return std::nullopt;
        if (!per_sensor.count(owner.get())) order.push_back(owner);
        per_sensor[owner.get()].push_back(r);
    }
    for (const auto& s : order) {
        auto chosen = resolve_sensor(*s, per_sensor[s.get()]);
        if (!chosen) return std::nullopt;
        res.profiles.insert(res.profiles.end(), chosen->begin(), chosen->end());
        res.sensors.emplace_back(s, std::move(*chosen));
    }
    return res;
}

}  // namespace

struct config_state {
    std::vector<stream_request> requests;
    std::string serial;
    int syncer_mode = KV2_SYNCER_MODE_DEFAULT;

    std::optional<resolution> resolve() const {
        for (const auto& dev : world::instance().connected()) {
            if (!serial.empty() && dev->serial() != serial) continue;
            if (auto r = resolve_on(dev, requests)) return r;
        }
        return std::nullopt;
    }
};

// Where the sensors of a started pipeline deliver.
struct delivery {
    syncer_core syncer;
    frame_queue queue{16};
    void feed(kv2_frame* f) {
        std::vector<frame_ref> ready;
        syncer.feed(frame_ref(f), ready);
        for (auto& r : ready) queue.push(std::move(r));
    }
};

struct active_pipeline {
    resolution res;
    std::shared_ptr<delivery> out;
};

class pipeline_impl {
public:
    ~pipeline_impl() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_) shut_down(*active_);
    }

    std::shared_ptr<active_pipeline> start(const config_state& cfg) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_) throw_wrong_sequence("the pipeline is already started");
        auto res = cfg.resolve();
        if (!res) throw_wrong_sequence("No device connected that meets the configuration");
        auto a = std::make_shared<active_pipeline>();
        a->res = std::move(*res);
        a->out = std::make_shared<delivery>();
        std::vector<int> expected;
        for (const auto& p : a->res.profiles)
            if (!p->is_motion) expected.push_back(p->unique_id);
        a->out->syncer.expect(expected);
        a->out->syncer.set_mode(cfg.syncer_mode);
        size_t opened = 0, started = 0;
        try {
            for (auto& [sensor, profiles] : a->res.sensors) {
                sensor->open(profiles);
                ++opened;
            }
            for (auto& [sensor, profiles] : a->res.sensors) {
                auto out = a->out;
                sensor->start([out](kv2_frame* f) { out->feed(f); });
                ++started;
            }
        } catch (...) {
            for (size_t i = 0; i < started; ++i) a->res.sensors[i].first->stop();
            for (size_t i = 0; i < opened; ++i) a->res.sensors[i].first->close();
            throw;
        }
        active_ = a;
        return a;
    }

    void stop() {
        std::shared_ptr<active_pipeline> a;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!active_) throw_wrong_sequence("the pipeline is not started");
            a = std::move(active_);
        }
        shut_down(*a);
    }

    std::shared_ptr<active_pipeline> active() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return active_;
    }

private:
    static void shut_down(active_pipeline& a) {
        for (auto& [sensor, profiles] : a.res.sensors) {
            try {
                if (sensor->streaming()) sensor->stop();
                sensor->close();
            } catch (const api_error&) {
                // a sensor of an unplugged device may already be closed
            }
        }
        a.out->syncer.clear();
        a.out->queue.clear();
    }

    mutable std::mutex mutex_;
    std::shared_ptr<active_pipeline> active_;
};

}  // namespace kv2sim

struct kv2_config : kv2sim::counted<KV2_TEST_HANDLE_CONFIG> {
    kv2sim::config_state state;
};

struct kv2_pipeline : kv2sim::counted<KV2_TEST_HANDLE_PIPELINE> {
    std::shared_ptr<kv2sim::pipeline_impl> impl = std::make_shared<kv2sim::pipeline_impl>();
};

struct kv2_pipeline_profile : kv2sim::counted<KV2_TEST_HANDLE_PIPELINE_PROFILE> {
    std::shared_ptr<kv2sim::sim_device> device;
    std::vector<std::shared_ptr<kv2_stream_profile>> profiles;
};

namespace {

using kv2sim::require;

kv2_pipeline_profile* profile_of(const kv2sim::active_pipeline& a) {
    auto* p = new kv2_pipeline_profile;
    p->device = a.res.device;
    p->profiles = a.res.profiles;
    return p;
}

void check_stream(kv2_stream stream) {
    if (stream <= KV2_STREAM_ANY || stream >= KV2_STREAM_COUNT) kv2sim::throw_invalid_value("invalid stream type");
}

}  // namespace

extern "C" {

KV2_API kv2_config* kv2_create_config(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return new kv2_config; });
}

KV2_API void kv2_delete_config(kv2_config* config) {
    KV2_COUNT_CALL();
    delete config;
}

KV2_API void kv2_config_enable_stream(kv2_config* config, kv2_stream stream, int index, int width, int height,
                                      kv2_format format, int framerate, kv2_error** error) {
    KV2_ENTRY(config, stream, index, width, height, format, framerate);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& c = require(config, "config");
        check_stream(stream);
        if (width < 0 || height < 0 || framerate < 0 || format < 0 || format >= KV2_FORMAT_COUNT || index < -1)
            kv2sim::throw_invalid_value("invalid stream request");
        auto& reqs = c.state.requests;
        reqs.erase(std::remove_if(reqs.begin(), reqs.end(),
                                  [&](const kv2sim::stream_request& r) { return r.stream == stream && r.index == index; }),
                   reqs.end());
        reqs.push_back({stream, index, width, height, format, framerate});
    });
}

KV2_API void kv2_config_enable_all_stream(kv2_config* config, kv2_error** error) {
    KV2_ENTRY(config);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& c = require(config, "config");
        c.state.requests = {{KV2_STREAM_DEPTH, -1, 0, 0, KV2_FORMAT_ANY, 0},
                            {KV2_STREAM_INFRARED, 1, 0, 0, KV2_FORMAT_ANY, 0},
                            {KV2_STREAM_INFRARED, 2, 0, 0, KV2_FORMAT_ANY, 0},
                            {KV2_STREAM_COLOR, -1, 0, 0, KV2_FORMAT_ANY, 0},
                            {KV2_STREAM_GYRO, -1, 0, 0, KV2_FORMAT_ANY, 0},
                            {KV2_STREAM_ACCEL, -1, 0, 0, KV2_FORMAT_ANY, 0}};
    });
}

KV2_API void kv2_config_disable_stream(kv2_config* config, kv2_stream stream, kv2_error** error) {
    KV2_ENTRY(config, stream);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& reqs = require(config, "config").state.requests;
        reqs.erase(std::remove_if(reqs.begin(), reqs.end(),
                                  [&](const kv2sim::stream_request& r) { return r.stream == stream; }),
                   reqs.end());
    });
}

KV2_API void kv2_config_disable_indexed_stream(kv2_config* config, kv2_stream stream, int index, kv2_error** error) {
    KV2_ENTRY(config, stream, index);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& reqs = require(config, "config").state.requests;
        reqs.erase(std::remove_if(reqs.begin(), reqs.end(),
                                  [&](const kv2sim::stream_request& r) {
                                      return r.stream == stream && (index < 0 || r.index == index);
                                  }),
                   reqs.end());
    });
}

KV2_API void kv2_config_disable_all_streams(kv2_config* config, kv2_error** error) {
    KV2_ENTRY(config);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { require(config, "config").state.requests.clear(); });
}

KV2_API void kv2_config_enable_device(kv2_config* config, const char* serial, kv2_error** error) {
    KV2_ENTRY(config, serial);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { require(config, "config").state.serial = require(serial, "serial") ? serial : ""; });
}

KV2_API void kv2_config_set_syncer_mode(kv2_config* config, int mode, kv2_error** error) {
    KV2_ENTRY(config, mode);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& c = require(config, "config");
        if (mode < 0 || mode >= KV2_SYNCER_MODE_COUNT) kv2sim::throw_invalid_value("invalid syncer mode");
        c.state.syncer_mode = mode;
    });
}

KV2_API int kv2_config_can_resolve(kv2_config* config, kv2_pipeline* pipeline, kv2_error** error) {
    KV2_ENTRY(config, pipeline);
    return KV2_GUARD(error, 0, [&] {
        auto& c = require(config, "config");
        require(pipeline, "pipe");
        return c.state.resolve() ? 1 : 0;
    });
}

KV2_API kv2_pipeline* kv2_create_pipeline(kv2_context* context, kv2_error** error) {
    KV2_ENTRY(context);
    return KV2_GUARD(error, nullptr, [&] {
        require(context, "ctx");
        return new kv2_pipeline;
    });
}

KV2_API void kv2_delete_pipeline(kv2_pipeline* pipeline) {
    KV2_COUNT_CALL();
    delete pipeline;
}

KV2_API kv2_pipeline_profile* kv2_pipeline_start(kv2_pipeline* pipeline, kv2_error** error) {
    KV2_ENTRY(pipeline);
    return KV2_GUARD(error, nullptr, [&] {
        kv2sim::config_state empty;
        return profile_of(*require(pipeline, "pipe").impl->start(empty));
    });
}

KV2_API kv2_pipeline_profile* kv2_pipeline_start_with_config(kv2_pipeline* pipeline, kv2_config* config,
                                                             kv2_error** error) {
    KV2_ENTRY(pipeline, config);
    return KV2_GUARD(error, nullptr, [&] {
        auto& p = require(pipeline, "pipe");
        auto& c = require(config, "config");
        auto* profile = profile_of(*p.impl->start(c.state));
        kv2sim::log(KV2_LOG_SEVERITY_DEBUG, "pipeline started, syncer mode " + std::to_string(c.state.syncer_mode));
        return profile;
    });
}

KV2_API void kv2_pipeline_stop(kv2_pipeline* pipeline, kv2_error** error) {
    KV2_ENTRY(pipeline);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        require(pipeline, "pipe").impl->stop();
        kv2sim::log(KV2_LOG_SEVERITY_DEBUG, "pipeline stopped");
    });
}

KV2_API int kv2_pipeline_poll_for_frames(kv2_pipeline* pipeline, kv2_frame** output_frame, kv2_error** error) {
    KV2_ENTRY(pipeline, output_frame);
    return KV2_GUARD(error, 0, [&] {
        auto a = require(pipeline, "pipe").impl->active();
        require(output_frame, "output_frame");
        if (!a) kv2sim::throw_wrong_sequence("poll_for_frames cannot be called before start()");
        auto f = a->out->queue.poll();
        if (!f) return 0;
        *output_frame = f.release_ownership();
        return 1;
    });
}

KV2_API int kv2_pipeline_try_wait_for_frames(kv2_pipeline* pipeline, kv2_frame** output_frame,
                                             unsigned int timeout_ms, kv2_error** error) {
    KV2_ENTRY(pipeline, output_frame, timeout_ms);
    return KV2_GUARD(error, 0, [&] {
        auto a = require(pipeline, "pipe").impl->active();
        require(output_frame, "output_frame");
        if (!a) kv2sim::throw_wrong_sequence("try_wait_for_frames cannot be called before start()");
        auto f = a->out->queue.wait(std::chrono::milliseconds(timeout_ms));
        if (!f) return 0;
        *output_frame = f.release_ownership();
        return 1;
    });
}

KV2_API kv2_frame* kv2_pipeline_wait_for_frames(kv2_pipeline* pipeline, unsigned int timeout_ms, kv2_error** error) {
    KV2_ENTRY(pipeline, timeout_ms);
    return KV2_GUARD(error, nullptr, [&] {
        auto a = require(pipeline, "pipe").impl->active();
        if (!a) kv2sim::throw_wrong_sequence("wait_for_frames cannot be called before start()");
        auto f = a->out->queue.wait(std::chrono::milliseconds(timeout_ms));
        if (!f)
            kv2sim::throw_wrong_sequence("Frame didn't arrive within " + std::to_string(timeout_ms));
        return f.release_ownership();
    });
}

KV2_API kv2_pipeline_profile* kv2_pipeline_get_active_profile(kv2_pipeline* pipeline, kv2_error** error) {
    KV2_ENTRY(pipeline);
    return KV2_GUARD(error, nullptr, [&] {
        auto a = require(pipeline, "pipe").impl->active();
        if (!a) kv2sim::throw_wrong_sequence("get_active_profile() can only be called between a start() and a following stop()");
        return profile_of(*a);
    });
}

KV2_API kv2_device* kv2_pipeline_profile_get_device(kv2_pipeline_profile* profile, kv2_error** error) {
    KV2_ENTRY(profile);
    return KV2_GUARD(error, nullptr, [&] { return new kv2_device(require(profile, "profile").device); });
}

KV2_API kv2_stream_profile_list* kv2_pipeline_profile_get_streams(kv2_pipeline_profile* profile, kv2_error** error) {
    KV2_ENTRY(profile);
    return KV2_GUARD(error, nullptr, [&] {
        auto* l = new kv2_stream_profile_list;
        l->profiles = require(profile, "profile").profiles;
        return l;
    });
}

KV2_API void kv2_delete_pipeline_profile(kv2_pipeline_profile* profile) {
    KV2_COUNT_CALL();
    delete profile;
}

}
