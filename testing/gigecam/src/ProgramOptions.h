#pragma once
// The command line of the gigecam program. Every value is read whole: a
// value that is not entirely of its option's form, or out of its range, is
// refused with a message that names the option and the form it takes.
#include <stdexcept>
#include <string>

#include "gigecam/CameraConfig.h"

namespace gigecam {

struct ProgramOptions {
  CameraConfig base;
  int count = 1;
  bool help = false;
};

// Throws std::invalid_argument with the message to print.
ProgramOptions ParseProgramOptions(int argc, const char* const* argv);

// The usage lines.
const char* ProgramUsage();

}  // namespace gigecam
