// YUYV 4:2:2 (BT.601 limited range) to RGBA, integer arithmetic.
#pragma once

#include <cstdint>

void ConvertYuyvToRgba(const uint8_t* source, int width, int height, uint8_t* destination);
