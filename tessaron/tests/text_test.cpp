// Version patterns, status names and the small text helpers.
#include <gtest/gtest.h>

#include "gvcp/VersionPattern.h"
#include "tessaron/gvcp/GvcpMessages.h"
#include "util/SystemUtilities.h"

namespace tsx {
namespace {

TEST(MatchVersionPattern, AgainstFourXXX) {
  struct Case {
    const char* version;
    bool matches;
  } cases[] = {
      {"4.3.0.0", true}, {"4.10.2.7", true}, {"4", true},        {"4.", true},  {"5.0.0.0", false},
      {"40.1.1.1", false}, {"04.1.1.1", false}, {"", false},    {".4.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchVersionPattern(std::string(c.version)), c.matches) << c.version;
  EXPECT_TRUE(MatchVersionPattern("4.3.1.0", "4.3.X.X"));
  EXPECT_FALSE(MatchVersionPattern("4.2.1.0", "4.3.X.X"));
  EXPECT_TRUE(MatchVersionPattern("1.2.3.4.5", "1.2.3.4.5"));  // the rest after the third dot is one part
  EXPECT_FALSE(MatchVersionPattern("1.2.3.4.5", "1.2.3.4"));
}

TEST(StatusName, NamesEveryWordAndUnknownBetween) {
  EXPECT_STREQ(gvcp::StatusName(0x0000), "GEV_STATUS_SUCCESS");
  EXPECT_STREQ(gvcp::StatusName(0x8006), "GEV_STATUS_ACCESS_DENIED");
  EXPECT_STREQ(gvcp::StatusName(0x800E), "GEV_STATUS_INVALID_HEADER");
  EXPECT_STREQ(gvcp::StatusName(0xFFFF), "GEV_STATUS_ERROR");
  for (uint16_t s : {0x0001, 0x8000, 0x800F, 0xFFFE}) EXPECT_STREQ(gvcp::StatusName(s), "GEV_STATUS_UNKNOWN") << s;
}

TEST(TextHelpers, TrimLowerAndMac) {
  EXPECT_EQ(Trim(" \t\r\n\v\f "), "");
  EXPECT_EQ(Trim("  two  words \n"), "two  words");
  EXPECT_EQ(ToLower("AbC-09_\xC4z"), "abc-09_\xC4z");
  const uint8_t mac[6] = {0x00, 0x1A, 0x0B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(FormatMacAddress(mac), "0:1a:b:3c:4d:5e");
  const uint8_t none[6] = {};
  EXPECT_EQ(FormatMacAddress(none), "");
  EXPECT_EQ(FormatIpv4(0xA9FE010A), "169.254.1.10");
}

TEST(Directories, MakeAndQuery) {
  char tmpl[] = "/tmp/tsxdirXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string base = tmpl;
  EXPECT_TRUE(DirectoryExists(base));
  EXPECT_TRUE(MakeDirectory(base + "/a"));
  EXPECT_FALSE(MakeDirectory(base + "/a"));      // exists already
  EXPECT_FALSE(MakeDirectory(base + "/b/c"));    // one level only
  EXPECT_FALSE(DirectoryExists(base + "/b"));
  EXPECT_TRUE(GetEnv("TSX_SURELY_UNSET_VARIABLE").empty());
  rmdir((base + "/a").c_str());
  rmdir(base.c_str());
}

}  // namespace
}  // namespace tsx
