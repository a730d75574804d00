// The message line shown for a status of the calibration library.
#pragma once

#include <cstdint>
#include <string>

std::string TargetStatusMessage(int32_t status);
