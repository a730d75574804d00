/*
 * Compares Crc32 with zlib's crc32 on reproducible random buffers and pins its result for zero and
 * negative lengths.
 */
#include "fieldtune/crc32.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace FieldtuneAPI {
namespace {

TEST(Crc32, EqualsZlibOverRandomBuffers) {
  // A fixed seed keeps the bytes the same on each run, so a failure can be repeated.
  std::mt19937 rng(17);
  for (size_t size : {1u, 3u, 16u, 240u, 496u, 4097u}) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = uint8_t(rng());
    EXPECT_EQ(Crc32(bytes.data(), long(size)), uint32_t(crc32(0L, bytes.data(), uInt(size)))) << size;
  }
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);  // the standard check value
}

TEST(Crc32, NonPositiveLengthGivesZero) {
  const uint8_t byte = 0x5A;
  EXPECT_EQ(Crc32(&byte, 0), 0u);
  EXPECT_EQ(Crc32(&byte, -4), 0u);
}

}  // namespace
}  // namespace FieldtuneAPI
