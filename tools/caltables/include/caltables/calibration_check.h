#pragma once
// Plausibility of a stereo and colour calibration before it goes to a
// camera. The limits follow what the tables describe:
//
// - resolutions (ResolutionLeftRight, ResolutionRGB): 16 to 4096 pixels
//   each way;
// - focal lengths: finite, 0.2 to 5 times the image width (a field of view
//   of about 137 to 11 degrees), fx and fy within a factor 2 of each other;
// - principal points: strictly inside the image;
// - distortion coefficients: finite, each of magnitude below 2;
// - rotations (RotationLeftRight, RotationLeftRGB): a proper rotation,
//   R * R^T within 1e-3 of the identity in every element and det(R) within
//   1e-3 of 1;
// - TranslationLeftRight: a baseline |T| of 10 to 300 mm whose x part is at
//   least 0.9 |T| (the imagers sit side by side);
// - TranslationLeftRGB: at most 300 mm.
//
// Without HasRGB the colour fields need only be finite.
#include <optional>
#include <string>

#include "caltables/calibration_xml.h"

// The first field that is not finite or not plausible, as a message that
// names it ("TranslationLeftRight: ..."); none when every field passes.
std::optional<std::string> FindImplausibleField(const CalibrationParameters& parameters);
