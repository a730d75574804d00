/*
 * Returns the built-in description as a std::string copy.
 */
#include "Description.h"
#include "gigecam/CameraConfig.h"

namespace gigecam {

std::string DefaultDescription() { return BuiltInDescription(); }

}  // namespace gigecam
