#pragma once
// GigE Vision pixel format codes. Bits 16 to 23 are the bits per pixel, the
// only rule by which the library sizes pixels; bits 24 to 31 say mono (1) or
// colour (2).
#include <cstdint>

namespace tsx {

constexpr uint32_t BitsPerPixel(uint32_t pixelType) { return (pixelType >> 16) & 0xFF; }

// Bytes of an image: height x padding x + ceil(bpp x width x height / 8) +
// padding y, in 64 bits so that no geometry can wrap it.
constexpr uint64_t ImageSize(uint32_t pixelType, uint32_t width, uint32_t height, uint32_t paddingX,
                             uint32_t paddingY) {
  return uint64_t(height) * paddingX + ((uint64_t(BitsPerPixel(pixelType)) * width * height + 7) >> 3) + paddingY;
}

// Bytes of one line with its padding: ceil((bpp x width + 8 x padding x) / 8).
constexpr uint64_t LineSize(uint32_t pixelType, uint32_t width, uint32_t paddingX) {
  return (uint64_t(BitsPerPixel(pixelType)) * width + 8 * uint64_t(paddingX) + 7) >> 3;
}

// Byte at which line `line` starts: lines follow each other bit-contiguously.
constexpr uint64_t LineOffset(uint32_t pixelType, uint32_t width, uint32_t paddingX, uint32_t line) {
  return uint64_t(line) * (uint64_t(BitsPerPixel(pixelType)) * width + 8 * uint64_t(paddingX)) / 8;
}

namespace pixel {
inline constexpr uint32_t kMono8 = 0x01080001;
inline constexpr uint32_t kMono10 = 0x01100003;
inline constexpr uint32_t kMono10Packed = 0x010C0004;
inline constexpr uint32_t kMono12 = 0x01100005;
inline constexpr uint32_t kMono12Packed = 0x010C0006;
inline constexpr uint32_t kMono16 = 0x01100007;
inline constexpr uint32_t kBayerGR8 = 0x01080008;
inline constexpr uint32_t kBayerRG8 = 0x01080009;
inline constexpr uint32_t kBayerGB8 = 0x0108000A;
inline constexpr uint32_t kBayerBG8 = 0x0108000B;
inline constexpr uint32_t kRGB8Packed = 0x02180014;
inline constexpr uint32_t kBGR8Packed = 0x02180015;
inline constexpr uint32_t kRGBA8Packed = 0x02200016;
inline constexpr uint32_t kBGRA8Packed = 0x02200017;
inline constexpr uint32_t kYUV422Packed = 0x0210001F;
}  // namespace pixel

static_assert(BitsPerPixel(pixel::kMono12Packed) == 12);
static_assert(ImageSize(pixel::kMono12Packed, 3, 2, 0, 0) == 9);
static_assert(LineSize(pixel::kMono12Packed, 3, 0) == 5 && LineOffset(pixel::kMono12Packed, 3, 0, 1) == 4);

}  // namespace tsx
