#pragma once
// Stream profiles: a stream of a sensor at one format, size and rate. The
// profile's data is read once, when the object is made.
#include <memory>
#include <string>

#include "error.h"

namespace kv2 {

class stream_profile {
public:
    stream_profile() = default;
    explicit stream_profile(const kv2_stream_profile* profile) : _profile(profile) {
        kv2_error* e = nullptr;
        kv2_get_stream_profile_data(_profile, &_type, &_format, &_index, &_uid, &_framerate, &e);
        error::handle(e);
        e = nullptr;
        _default = kv2_is_stream_profile_default(_profile, &e) != 0;
        error::handle(e);
    }
    virtual ~stream_profile() = default;

    int stream_index() const { return _index; }
    kv2_stream stream_type() const { return _type; }
    kv2_format format() const { return _format; }
    int fps() const { return _framerate; }
    int unique_id() const { return _uid; }
    bool is_default() const { return _default; }

    // The SDK's name of the profile, or the stream type's name followed by
    // the index when the index is not 0.
    std::string stream_name() const {
        kv2_error* e = nullptr;
        const char* name = kv2_get_stream_profile_name(_profile, &e);
        if (e) kv2_free_error(e);  // not raised: the fallback name is used
        if (name && *name) return name;
        std::string s = kv2_stream_to_string(_type);
        if (_index != 0) s += " " + std::to_string(_index);
        return s;
    }

    // The transform from this profile's frame to that of `to`.
    kv2_extrinsics get_extrinsics_to(const stream_profile& to) const {
        kv2_error* e = nullptr;
        kv2_extrinsics res{};
        kv2_get_extrinsics(_profile, to.get(), &res, &e);
        error::handle(e);
        return res;
    }

    template <class T>
    bool is() const {
        T extension(*this);
        return static_cast<bool>(extension);
    }
    template <class T>
    T as() const {
        return T(*this);
    }

    const kv2_stream_profile* get() const { return _profile; }
    explicit operator bool() const { return _profile != nullptr; }
    bool operator==(const stream_profile& o) const {
        return _index == o._index && _uid == o._uid && _framerate == o._framerate && _format == o._format &&
               _type == o._type;
    }

protected:
    const kv2_stream_profile* _profile = nullptr;
    std::shared_ptr<kv2_stream_profile> _clone;
    int _index = 0;
    int _uid = 0;
    int _framerate = 0;
    kv2_format _format = KV2_FORMAT_ANY;
    kv2_stream _type = KV2_STREAM_ANY;
    bool _default = false;
};

class video_stream_profile : public stream_profile {
public:
    video_stream_profile() = default;
    explicit video_stream_profile(const stream_profile& sp) : stream_profile(sp) {
        if (!_profile) return;
        kv2_error* e = nullptr;
        if (kv2_stream_profile_is(_profile, KV2_EXTENSION_VIDEO_PROFILE, &e) == 0 && !e) _profile = nullptr;
        error::handle(e);
        if (_profile) {
            e = nullptr;
            kv2_get_video_stream_resolution(_profile, &_width, &_height, &e);
            error::handle(e);
        }
    }

    int width() const { return _width; }
    int height() const { return _height; }
    kv2_intrinsics get_intrinsics() const {
        kv2_error* e = nullptr;
        kv2_intrinsics intr{};
        kv2_get_video_stream_intrinsics(_profile, &intr, &e);
        error::handle(e);
        return intr;
    }

private:
    int _width = 0;
    int _height = 0;
};

}  // namespace kv2
