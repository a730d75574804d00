#pragma once
// Where a playback device's frames come from, as the device sees it: the
// player of a recording, stopped when the device is unplugged.
namespace kv2sim {

class playback_source {
public:
    virtual ~playback_source() = default;
    virtual void stop() = 0;
};

}  // namespace kv2sim
