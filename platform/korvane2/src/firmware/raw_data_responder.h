#pragma once
// The seam between the simulated camera and its firmware: a device with a
// responder installed answers the raw-data debug channel (hardware-monitor
// commands) with it, and only such a device is extendable to the debug
// extension. The simulated firmware (calibration tables in flash, the
// hardware-monitor command set) implements this interface.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv2sim {

class raw_data_responder {
public:
    virtual ~raw_data_responder() = default;
    // One command in, the device's whole reply out. May throw kv2sim::api_error
    // for a transport failure; a command the firmware refuses is answered
    // with the firmware's own error reply, not with an exception.
    virtual std::vector<uint8_t> transact(const uint8_t* command, size_t size) = 0;
    // The intermediate rectification the firmware was last given (the
    // 256-byte payload), which the stereo streams then follow.
    virtual std::optional<std::vector<uint8_t>> intermediate_rectification() const { return std::nullopt; }
    // The coefficients table in use (the flash's active copy), which the
    // stereo streams follow while no intermediate rectification is given.
    virtual std::optional<std::vector<uint8_t>> coefficients_table() const { return std::nullopt; }
};

}  // namespace kv2sim
