/*
 * Pins the results of the string helpers with fixed inputs, one test per group and no state shared
 * between them. The cases lean on the edges: empty text, runs of separators, an affix longer than
 * the text, and bytes outside ASCII.
 */
#include "core/string_helpers.h"

#include <gtest/gtest.h>

using namespace kv2;

TEST(StringHelpers, FileNames) {
  // Either kind of slash ends a folder part and the last one decides, so the path that mixes both
  // gives "b.txt" and a trailing slash gives an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\out\\run1.csv", "run1.csv"}, {"/home/ada/scan.ply", "scan.ply"}, {"mixed/a\\b.txt", "b.txt"},
      {"bare.txt", "bare.txt"},          {"folder/", ""},                    {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(get_file_name(path), name) << path;
}

TEST(StringHelpers, SplitDropsEmptyPieces) {
  using v = std::vector<std::string>;
  EXPECT_EQ(split_string("a,,b,", ','), (v{"a", "b"}));
  EXPECT_EQ(split_string(",,x,y,,z", ','), (v{"x", "y", "z"}));
  EXPECT_EQ(split_string("", ','), v{});
  EXPECT_EQ(split_string(",,,", ','), v{});
  EXPECT_EQ(split_string("whole", ','), v{"whole"});
}

TEST(StringHelpers, PrefixSuffix) {
  EXPECT_TRUE(starts_with("nvidia corp", "nvidia"));
  EXPECT_TRUE(starts_with("x", ""));
  EXPECT_FALSE(starts_with("nv", "nvidia"));
  EXPECT_TRUE(ends_with("file.json", ".json"));
  EXPECT_TRUE(ends_with("x", ""));
  EXPECT_FALSE(ends_with("on", ".json"));
}

// The text is 30 characters long, so a limit of 30 returns it whole; 9 and 11 both keep three
// characters from each end.
TEST(StringHelpers, Truncate) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123";
  EXPECT_EQ(truncate_string(text, 9), "abc...123");
  EXPECT_EQ(truncate_string(text, 30), text);
  EXPECT_EQ(truncate_string(text, 11), "abc...123");  // 2k+3 may fall short of the limit
  EXPECT_EQ(truncate_string(text, 2), "...");         // or exceed a tiny one
}

TEST(StringHelpers, UrlEncodeAndLower) {
  EXPECT_EQ(url_encode("a b/c-d._~Z9"), "a%20b%2Fc-d._~Z9");
  EXPECT_EQ(url_encode("\xC3\xBC\n%"), "%C3%BC%0A%25");
  EXPECT_EQ(to_lower("NVIDIA C:\\Path-1.2_\xC3\x9C"), "nvidia c:\\path-1.2_\xC3\x9C");
}
