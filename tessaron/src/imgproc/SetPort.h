#pragma once
// Register-port helpers of the hand-written parameter and result sets, the
// pixel layouts the colour algorithms share, and settings-file text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "imgproc/CDemosaicParams.h"

namespace tsx::port {

inline void PutFloat(void* buffer, int64_t length, double value) {
  const float f = float(value);
  if (length > 0) std::memcpy(buffer, &f, std::size_t(std::min<int64_t>(length, 4)));
}
inline double GetFloat(const void* buffer, int64_t length) {
  float f = 0;
  if (length > 0) std::memcpy(&f, buffer, std::size_t(std::min<int64_t>(length, 4)));
  return double(f);
}
inline void PutU32(void* buffer, int64_t length, uint32_t value) {
  if (length > 0) std::memcpy(buffer, &value, std::size_t(std::min<int64_t>(length, 4)));
}
inline uint32_t GetU32(const void* buffer, int64_t length) {
  uint32_t v = 0;
  if (length > 0) std::memcpy(&v, buffer, std::size_t(std::min<int64_t>(length, 4)));
  return v;
}
// The path a string register carries: its text up to the first zero, never
// more than the register's 261 bytes.
inline std::string Path(const void* buffer, int64_t length) {
  const auto* text = static_cast<const char*>(buffer);
  return std::string(text, strnlen(text, std::size_t(std::clamp<int64_t>(length, 0, 261))));
}
// The <values> element of a settings file; empty when the file cannot be
// read or has none.
inline pugi::xml_node SettingsValues(pugi::xml_document& doc, const std::string& path) {
  return doc.load_file(path.c_str()) ? doc.child("values") : pugi::xml_node();
}
// Fixed notation with two decimals, as the settings files store numbers.
inline std::string Fixed2(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace tsx::port

namespace tsx::layout {

inline constexpr uint32_t kMono8 = 0x01080001, kMono16 = 0x01100007;
inline constexpr uint32_t kRGB8 = 0x02180014, kBGR8 = 0x02180015, kRGBa8 = 0x02200016, kBGRa8 = 0x02200017;
inline constexpr uint32_t kRGB16 = 0x02300033;

// Colour index of a sample: 0 red, 1 green, 2 blue.
enum EColour { kRed = 0, kGreen = 1, kBlue = 2 };

// Colour of a Bayer sample at absolute (x, y).
inline EColour BayerColour(uint32_t type, uint32_t x, uint32_t y) {
  switch (bayer::PhaseOf(type).At(x, y)) {
    case bayer::kR: return kRed;
    case bayer::kB: return kBlue;
    default: return kGreen;
  }
}

inline bool IsBayer(uint32_t type) { return bayer::Is8(type) || bayer::Is16(type); }

// Mono8 to Mono16 by the 16-bit number of the type.
inline bool IsMonoNumber(uint32_t type) {
  const uint32_t n = type & 0xFFFF;
  return n >= 1 && n <= 7;
}

// Packed colour layouts: samples per pixel, sample width and the colour of
// components 0 to 2. False for any other type.
struct Packed {
  uint32_t components = 0;
  bool wide = false;
  EColour colour[3] = {kRed, kGreen, kBlue};
  bool alpha = false;
};
inline bool PackedOf(uint32_t type, Packed& p) {
  switch (type) {
    case kRGB8: p = {3, false, {kRed, kGreen, kBlue}, false}; return true;
    case kBGR8: p = {3, false, {kBlue, kGreen, kRed}, false}; return true;
    case kRGBa8: p = {4, false, {kRed, kGreen, kBlue}, true}; return true;
    case kBGRa8: p = {4, false, {kBlue, kGreen, kRed}, true}; return true;
    case kRGB16: p = {3, true, {kRed, kGreen, kBlue}, false}; return true;
    default: return false;
  }
}

inline uint16_t Load16(const uint8_t* row, uint32_t i) {
  uint16_t v;
  std::memcpy(&v, row + 2 * std::size_t(i), 2);
  return v;
}
inline void Store16(uint8_t* row, uint32_t i, uint16_t v) { std::memcpy(row + 2 * std::size_t(i), &v, 2); }

}  // namespace tsx::layout
