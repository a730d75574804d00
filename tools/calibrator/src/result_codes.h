// The one message each result code of the calibrator is shown with.
#pragma once

#include <cstdint>
#include <string>

std::string ResultCodeToText(int32_t code);
