#pragma once
// Big-endian wire fields. Each is a byte array of alignment 1, so a struct
// made of them has no padding and matches its datagram byte for byte; values
// go in and out in host order.
#include <cstdint>

namespace tsx::gvcp {

struct Be16 {
  uint8_t bytes[2];
  constexpr uint16_t get() const { return uint16_t(bytes[0] << 8 | bytes[1]); }
  constexpr void set(uint16_t v) {
    bytes[0] = uint8_t(v >> 8);
    bytes[1] = uint8_t(v);
  }
};

struct Be32 {
  uint8_t bytes[4];
  constexpr uint32_t get() const {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  }
  constexpr void set(uint32_t v) {
    bytes[0] = uint8_t(v >> 24);
    bytes[1] = uint8_t(v >> 16);
    bytes[2] = uint8_t(v >> 8);
    bytes[3] = uint8_t(v);
  }
};

static_assert(sizeof(Be16) == 2 && alignof(Be16) == 1);
static_assert(sizeof(Be32) == 4 && alignof(Be32) == 1);

// Reads and writes a 32-bit big-endian value at an arbitrary byte position.
constexpr uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
constexpr uint16_t LoadBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
constexpr void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
constexpr void StoreBe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

}  // namespace tsx::gvcp
