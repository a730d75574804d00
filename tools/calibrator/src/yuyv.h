// YUYV 4:2:2 (BT.601 limited range) to RGBA, integer arithmetic.
#pragma once

#include <cstdint>

// Which code converts: the widest vector unit of this processor, 128-bit
// vectors, or one pixel pair at a time. Every path gives the same bytes.
enum class YuyvPath { kBest, kSse2, kScalar };

void ConvertYuyvToRgba(const uint8_t* source, int width, int height, uint8_t* destination);
void ConvertYuyvToRgba(const uint8_t* source, int width, int height, uint8_t* destination, YuyvPath path);
