#pragma once
// Feature registers of the built-in description that a camera's stream
// follows: the image geometry and the acquisition commands.
#include <cstdint>

namespace gigecam::feature {

inline constexpr uint32_t kWidth = 0xA000;
inline constexpr uint32_t kHeight = 0xA004;
inline constexpr uint32_t kPixelFormat = 0xA008;
inline constexpr uint32_t kAcquisitionStart = 0xA014;
inline constexpr uint32_t kAcquisitionStop = 0xA018;

}  // namespace gigecam::feature
