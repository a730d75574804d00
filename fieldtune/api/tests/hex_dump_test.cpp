/*
 * Pins the exact text of HexDump, comparing size line, blank lines and rows as one string.
 */
#include "fieldtune/hex_dump.h"

#include <gtest/gtest.h>

namespace FieldtuneAPI {
namespace {

const std::string kHead =
    "Offset (h) 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
    "----------------------------------------------------------";

TEST(HexDump, WritesSizeLineHeadAndSixteenBytesARow) {
  const unsigned char three[] = {0x14, 0x00, 0xAB};
  EXPECT_EQ(HexDump(three, 3), "buffer size: 3 bytes\n\n" + kHead + "\n000000 ==> 14 00 AB\n\n");
  EXPECT_EQ(HexDump(three, 0), "buffer size: 0 bytes\n\n" + kHead + "\n\n");

  unsigned char seventeen[17];
  // The value wraps past 0xFF: index 16 gives 0xF0 + 16 = 0x100, stored as 00, which stands alone
  // in the second row at offset 000010.
  for (int i = 0; i < 17; ++i) seventeen[i] = static_cast<unsigned char>(0xF0 + i);
  EXPECT_EQ(HexDump(seventeen, 17),
            "buffer size: 17 bytes\n\n" + kHead +
                "\n000000 ==> F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF"
                "\n000010 ==> 00\n\n");
}

}  // namespace
}  // namespace FieldtuneAPI
