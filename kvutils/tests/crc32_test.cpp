#include "kvutils/crc32.h"

#include <gtest/gtest.h>

#include <string>

TEST(Crc32, KnownValues) {
  const std::pair<std::string, uint32_t> cases[] = {
      {"", 0x00000000u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {std::string("\0\0\0\0", 4), 0x2144DF1Cu},
  };
  for (const auto& [text, crc] : cases) EXPECT_EQ(crc32(text.data(), text.size()), crc) << text;
}
