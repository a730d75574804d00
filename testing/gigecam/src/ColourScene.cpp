/*
 * Computes a scene of vertical colour bars and samples it as an 8-bit Bayer mosaic, each pixel
 * keeping only the channel that its place in the 2 x 2 tile sees.
 */
#include "gigecam/ColourScene.h"

#include <cstring>

namespace gigecam {

SceneColour SceneAt(uint32_t x, uint32_t width) {
  if (width == 0) return kSceneBarColours[0];
  // The 64-bit product cannot overflow, and an x at or beyond the width gets the last bar.
  const uint64_t bar = uint64_t(x) * kSceneBars / width;
  return kSceneBarColours[bar < kSceneBars ? bar : kSceneBars - 1];
}

bool IsBayer8(uint32_t pixelFormat) { return pixelFormat >= 0x01080008 && pixelFormat <= 0x0108000B; }

void FillBayerScene(uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t paddingX, uint8_t* data,
                    std::size_t size) {
  // Cleared first, so padding and rows that do not fit are zero.
  std::memset(data, 0, size);
  if (!IsBayer8(pixelFormat)) return;
  // Where red lies in the 2 x 2 tile: GR (1, 0), RG (0, 0), GB (0, 1), BG (1, 1).
  static const uint32_t kRedX[4] = {1, 0, 0, 1}, kRedY[4] = {0, 0, 1, 1};
  const uint32_t phase = pixelFormat - 0x01080008;
  const uint32_t redX = kRedX[phase], redY = kRedY[phase];
  const std::size_t pitch = std::size_t(width) + paddingX;
  // The last row needs no padding: width 4 and padding 2 give a pitch of 6, so two rows fit in 10
  // bytes.
  for (uint32_t y = 0; y < height && (y + 1) * pitch - paddingX <= size; ++y) {
    uint8_t* row = data + y * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      const SceneColour c = SceneAt(x, width);
      const bool redRow = (y & 1) == redY, redColumn = (x & 1) == redX;
      if (redRow && redColumn)
        row[x] = uint8_t(c.r * kSensorRed / 8);
      else if (!redRow && !redColumn)
        row[x] = uint8_t(c.b * kSensorBlue / 8);
      else
        row[x] = uint8_t(c.g * kSensorGreen / 8);
    }
  }
}

}  // namespace gigecam
