// Helpers shared by the layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ndis/host.h"

// Death tests run in a fresh process: the layer's timer thread may be
// running in this one.
#define EXPECT_STOP(statement, text)                         \
  do {                                                       \
    GTEST_FLAG_SET(death_test_style, "threadsafe");          \
    EXPECT_DEATH(statement, text);                           \
  } while (0)

inline std::vector<uint8_t> Bytes(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}
