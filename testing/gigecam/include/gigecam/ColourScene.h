#pragma once
// What the simulated camera sees in a Bayer colour format: eight vertical
// bars of equal width (white, yellow, cyan, green, magenta, red, blue and
// black, each component 0 or 192), taken by a raw sensor whose red and blue
// sites are less sensitive than its green ones. Every component is on in
// four bars, so a white balance that equalises the channel means undoes the
// sensor's cast and gives back the scene's colours.
#include <cstddef>
#include <cstdint>

namespace gigecam {

struct SceneColour {
  uint8_t r, g, b;
};

inline constexpr uint32_t kSceneBars = 8;
inline constexpr SceneColour kSceneBarColours[kSceneBars] = {
    {192, 192, 192}, {192, 192, 0}, {0, 192, 192}, {0, 192, 0},
    {192, 0, 192},   {192, 0, 0},   {0, 0, 192},   {0, 0, 0}};

// The sensor's response per colour site in eighths of the scene's value.
inline constexpr uint32_t kSensorRed = 6, kSensorGreen = 8, kSensorBlue = 5;

// The scene's colour at column x of an image `width` pixels wide.
SceneColour SceneAt(uint32_t x, uint32_t width);

// BayerGR8, BayerRG8, BayerGB8 and BayerBG8.
bool IsBayer8(uint32_t pixelFormat);

// The raw mosaic of the scene in an 8-bit Bayer format: every site holds
// its own colour's component as the sensor sees it; line padding is zero.
void FillBayerScene(uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t paddingX, uint8_t* data,
                    std::size_t size);

}  // namespace gigecam
