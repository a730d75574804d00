// Description texts turned into integers, and the white space around texts.
#include "loader/parse_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace GenApi::impl {
namespace {

TEST(ParseUtil, IntegerTexts) {
  struct Case {
    const char* text;
    bool valid;
    int64_t value;
  };
  // Decimal or 0x-hexadecimal, optionally signed; decimal texts must fit
  // the signed range, hexadecimal ones up to 64 bits wrap into it.
  const Case cases[] = {
      {"0", true, 0},
      {"+7", true, 7},
      {"-12", true, -12},
      {" \t42\n", true, 42},
      {"00012", true, 12},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"000000000000000000000000009", true, 9},  // long, but small
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"18446744073709551615", false, 0},
      {"18446744073709551616", false, 0},  // 2^64: wraps to 0 unchecked
      {"99999999999999999999", false, 0},
      {"0x10", true, 16},
      {"0XfF", true, 255},
      {"-0x10", true, -16},
      {"0x7FFFFFFFFFFFFFFF", true, INT64_MAX},
      {"0x8000000000000000", true, INT64_MIN},
      {"0xFFFFFFFFFFFFFFFF", true, -1},
      {"0x00000000000000001", false, 0},  // seventeen digits
      {"0x", false, 0},
      {"0xG1", false, 0},
      {"0x1g", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"12abc", false, 0},
      {"1 2", false, 0},
      {"1.0", false, 0},
      {"\xc2\xb9", false, 0},  // a superscript digit
      {"/", false, 0},
      {":", false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = 0;
    EXPECT_EQ(TryParseInteger(c.text, value), c.valid) << "'" << c.text << "'";
    if (c.valid) {
      EXPECT_EQ(value, c.value) << "'" << c.text << "'";
    }
  }
}

TEST(ParseUtil, TrimDropsEveryWhiteSpaceAroundTheText) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"abc", "abc"},         {" abc", "abc"},       {"abc ", "abc"},  {"\t\n\r\f\vabc\v\f\r\n\t ", "abc"},
      {"a b", "a b"},         {"   ", ""},           {"", ""},         {"\x01" "a\x1f", "\x01" "a\x1f"},
      {"\xc3\xa9", "\xc3\xa9"},  // bytes above 0x7f are no white space
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(Trim(c.text)), c.trimmed) << "'" << c.text << "'";
}

}  // namespace
}  // namespace GenApi::impl
