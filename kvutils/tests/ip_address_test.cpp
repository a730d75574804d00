#include "kvutils/ip_address.h"

#include <gtest/gtest.h>

using kvutils::ip_address;

TEST(IpAddress, ParsesOnlyFourDottedBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.0.1", "192.168.0.1"},
      {"010.002.003.004", "10.2.3.4"},
      {"255.255.255.255", "255.255.255.255"},
      {"256.1.1.1", "0.0.0.0"},
      {"1.2.3", "0.0.0.0"},
      {"1.2.3.4 ", "0.0.0.0"},
      {"01.2.3.4x", "0.0.0.0"},
      {".1.2.3", "0.0.0.0"},
      {"1..2.3", "0.0.0.0"},
      {"1.2.3.4.5", "0.0.0.0"},
      {"-1.2.3.4", "0.0.0.0"},
      {"", "0.0.0.0"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ip_address::from_string(text).to_string(), expected) << text;
}

TEST(IpAddress, FirstNumberIsFirstByte) {
  const ip_address a = ip_address::from_string("10.0.0.255");
  EXPECT_EQ(a.bytes[0], 10);
  EXPECT_EQ(a.bytes[3], 255);
  EXPECT_EQ(ip_address::to_string(ip_address{{10, 0, 0, 255}}), "10.0.0.255");
  EXPECT_TRUE(ip_address{}.empty());
}
