/*
 * Compares a dotted version with a pattern by cutting both into four parts and checking them
 * pairwise as text; the one-argument form supplies a fixed pattern.
 */
#include "gvcp/VersionPattern.h"

#include <array>

namespace tsx {

namespace {

std::array<std::string, 4> Split(const std::string& text) {
  std::array<std::string, 4> parts;
  std::size_t start = 0;
  // Only three dots split, so "4.1.2.3.5" ends in "3.5". Absent parts stay empty, and "4.1" still
  // matches "4.X.X.X".
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string::npos) {
      parts[std::size_t(i)] = text.substr(start);
      return parts;
    }
    parts[std::size_t(i)] = text.substr(start, dot - start);
    start = dot + 1;
  }
  parts[3] = text.substr(start);
  return parts;
}

}  // namespace

bool MatchVersionPattern(const std::string& version, const std::string& pattern) {
  const auto v = Split(version);
  const auto p = Split(pattern);
  for (std::size_t i = 0; i < 4; ++i)
    if (p[i] != "X" && p[i] != v[i]) return false;
  return true;
}

bool MatchVersionPattern(std::string version) { return MatchVersionPattern(version, "4.X.X.X"); }

}  // namespace tsx
