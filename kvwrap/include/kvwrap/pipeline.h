/*
 * Starts and stops SDK pipelines, delivers their framesets and describes the streams of a running
 * one. A config optionally collects stream and device requests first and is passed to
 * pipeline::start, which returns a pipeline_profile; framesets are then polled or waited for until
 * stop. The three classes hold their SDK handles in shared pointers, so copies refer to the same
 * underlying object and the last copy deletes it. C errors are turned into exceptions by
 * error::handle after the returned handle has been given an owner.
 */
#pragma once
// Configurations, pipelines and the profile of a started pipeline.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "context.h"
#include "error.h"
#include "frame.h"

namespace kv2 {

class pipeline_profile {
public:
    // Leaves the handle null, which the bool conversion reports as false.
    pipeline_profile() = default;
    explicit pipeline_profile(std::shared_ptr<kv2_pipeline_profile> profile) : _pipeline_profile(std::move(profile)) {}

    device get_device() const {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_device> dev(kv2_pipeline_profile_get_device(_pipeline_profile.get(), &e), kv2_delete_device);
        error::handle(e);
        return device(dev);
    }

    std::vector<stream_profile> get_streams() const {
        kv2_error* e = nullptr;
        // The list handle is owned before the error check and is deleted when the function returns
        // or throws.
        std::shared_ptr<kv2_stream_profile_list> list(kv2_pipeline_profile_get_streams(_pipeline_profile.get(), &e),
                                                      kv2_delete_stream_profiles_list);
        error::handle(e);
        e = nullptr;
        int size = kv2_get_stream_profiles_count(list.get(), &e);
        error::handle(e);
        std::vector<stream_profile> res;
        for (int i = 0; i < size; ++i) {
            // Cleared before the next call, so that each check sees only the error of its own
            // call.
            e = nullptr;
            const kv2_stream_profile* p = kv2_get_stream_profile(list.get(), i, &e);
            error::handle(e);
            res.emplace_back(p);
        }
        return res;
    }

    // The profile of a stream (index -1: any index).
    stream_profile get_stream(kv2_stream stream, int index = -1) const {
        // Returns the first match in list order. With infrared profiles of index 1 and 2, asking
        // for -1 gives the one listed first and asking for 2 passes over index 1. Here 0 is an
        // ordinary index, unlike in frameset::get_infrared_frame, where it means any.
        for (auto&& p : get_streams())
            if (p.stream_type() == stream && (index == -1 || p.stream_index() == index)) return p;
        throw error("Profile does not contain the requested stream");
    }

    explicit operator bool() const { return _pipeline_profile != nullptr; }

private:
    std::shared_ptr<kv2_pipeline_profile> _pipeline_profile;
};

// Declared ahead because pipeline::start takes a config, while config::can_resolve in turn needs
// the complete pipeline.
class config;

class pipeline {
public:
    explicit pipeline(context ctx = context()) {
        kv2_error* e = nullptr;
        _pipeline = std::shared_ptr<kv2_pipeline>(kv2_create_pipeline(ctx._context.get(), &e), kv2_delete_pipeline);
        error::handle(e);
    }

    // Starts with every stream's default profile.
    pipeline_profile start() {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_pipeline_profile> p(kv2_pipeline_start(_pipeline.get(), &e), kv2_delete_pipeline_profile);
        error::handle(e);
        return pipeline_profile(p);
    }
    // Defined below config, since its body calls a member of that class.
    pipeline_profile start(const config& cfg);

    void stop() {
        kv2_error* e = nullptr;
        kv2_pipeline_stop(_pipeline.get(), &e);
        error::handle(e);
    }

    // Takes the next frameset without waiting: true when one was ready.
    bool poll_for_frames(frameset* f) const {
        if (!f) throw std::invalid_argument("null frameset");
        kv2_error* e = nullptr;
        kv2_frame* ref = nullptr;
        auto res = kv2_pipeline_poll_for_frames(_pipeline.get(), &ref, &e);
        // Takes ownership before the error check, so a reference that was handed out is released
        // even if handle throws.
        frame taken(ref);
        error::handle(e);
        // Written only when a frame was delivered; otherwise `*f` keeps its former content, so go
        // by the return value and not by `*f`. The new frameset adds its own reference and `taken`
        // drops the original one.
        if (res) *f = frameset(taken);
        return res > 0;
    }
    // Waits up to `timeout_ms` for a frameset: true when one came.
    bool try_wait_for_frames(frameset* f, unsigned int timeout_ms = 15000) const {
        if (!f) throw std::invalid_argument("null frameset");
        kv2_error* e = nullptr;
        kv2_frame* ref = nullptr;
        auto res = kv2_pipeline_try_wait_for_frames(_pipeline.get(), &ref, timeout_ms, &e);
        frame taken(ref);
        error::handle(e);
        if (res) *f = frameset(taken);
        return res > 0;
    }
    // Waits up to `timeout_ms`; throws when nothing came.
    frameset wait_for_frames(unsigned int timeout_ms = 15000) const {
        kv2_error* e = nullptr;
        frame f(kv2_pipeline_wait_for_frames(_pipeline.get(), timeout_ms, &e));
        error::handle(e);
        // The conversion gives an empty frameset if the delivered frame is not a composite one.
        return frameset(f);
    }

    pipeline_profile get_active_profile() const {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_pipeline_profile> p(kv2_pipeline_get_active_profile(_pipeline.get(), &e),
                                                kv2_delete_pipeline_profile);
        error::handle(e);
        return pipeline_profile(p);
    }

    const std::shared_ptr<kv2_pipeline>& get() const { return _pipeline; }

private:
    // Lets config::can_resolve read _pipeline directly.
    friend class config;
    std::shared_ptr<kv2_pipeline> _pipeline;
};

class config {
public:
    config() {
        kv2_error* e = nullptr;
        _config = std::shared_ptr<kv2_config>(kv2_create_config(&e), kv2_delete_config);
        error::handle(e);
    }

    // -1 for the index and 0 for the size, format or rate leave them open.
    void enable_stream(kv2_stream stream, int index, int width, int height, kv2_format format = KV2_FORMAT_ANY,
                       int framerate = 0) {
        kv2_error* e = nullptr;
        kv2_config_enable_stream(_config.get(), stream, index, width, height, format, framerate, &e);
        error::handle(e);
    }
    // Forwards to the overload above with size 0 by 0 and its default format and rate, so only the
    // stream and possibly its index are fixed. The two overloads cannot be confused, because the
    // longer one needs at least four arguments.
    void enable_stream(kv2_stream stream, int index = -1) { enable_stream(stream, index, 0, 0); }
    void disable_stream(kv2_stream stream, int index = -1) {
        kv2_error* e = nullptr;
        kv2_config_disable_indexed_stream(_config.get(), stream, index, &e);
        error::handle(e);
    }
    void disable_all_streams() {
        kv2_error* e = nullptr;
        kv2_config_disable_all_streams(_config.get(), &e);
        error::handle(e);
    }
    void enable_device(const std::string& serial) {
        kv2_error* e = nullptr;
        kv2_config_enable_device(_config.get(), serial.c_str(), &e);
        error::handle(e);
    }
    // 0: default grouping; 1: only framesets with a frame of every stream.
    void set_syncer_mode(int mode) {
        kv2_error* e = nullptr;
        kv2_config_set_syncer_mode(_config.get(), mode, &e);
        error::handle(e);
    }
    // The pipeline is passed by value, but the copy shares the handle, so the question concerns
    // the caller's own pipeline.
    bool can_resolve(pipeline p) const {
        kv2_error* e = nullptr;
        auto res = kv2_config_can_resolve(_config.get(), p._pipeline.get(), &e);
        error::handle(e);
        return res != 0;
    }

    const std::shared_ptr<kv2_config>& get() const { return _config; }

private:
    std::shared_ptr<kv2_config> _config;
};

inline pipeline_profile pipeline::start(const config& cfg) {
    std::shared_ptr<kv2_config> held = cfg.get();  // shared for the duration of the call
    kv2_error* e = nullptr;
    std::shared_ptr<kv2_pipeline_profile> p(kv2_pipeline_start_with_config(_pipeline.get(), held.get(), &e),
                                            kv2_delete_pipeline_profile);
    error::handle(e);
    return pipeline_profile(p);
}

}  // namespace kv2
