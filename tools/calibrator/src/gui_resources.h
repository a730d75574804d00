// What the GUI carries inside the program: its two fonts, the help pictures
// and the help texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Fieldtuner {

struct EmbeddedFile {
  const unsigned char* data;
  size_t size;
};

EmbeddedFile TextFont();  // TrueType
EmbeddedFile IconFont();  // TrueType, icons at U+F000 to U+F3FF
// The help pictures, kSlideCount blocks of kSlideBytes one after the other.
EmbeddedFile SlidePictures();

constexpr int kSlideCount = 11;
constexpr int kSlideWidth = 640, kSlideHeight = 360;
constexpr size_t kSlideBytes = static_cast<size_t>(kSlideWidth) * kSlideHeight * 4;

// One picture, 640 x 360 RGBA, top row first; null outside 0 to 10.
const unsigned char* SlidePicture(int index);
// The slide's text; its first line is the slide's title.
const char* SlideText(int index);
// The text above "Show Demo".
const char* HelpIntroduction();

}  // namespace Fieldtuner
