// Text forms of the GenApi enumerations.
#pragma once

#include "GenApi/Types.h"

namespace GenApi {

// Holds static functions only, so no instance is needed; the structs below repeat this pair for
// other enumerations.
struct EAccessModeClass {
  static gcstring ToString(EAccessMode value);
  // The enumerator comes back through value and success through the return value, so check the
  // bool before using value.
  static bool FromString(const gcstring& text, EAccessMode& value);
};
struct EVisibilityClass {
  static gcstring ToString(EVisibility value);
  static bool FromString(const gcstring& text, EVisibility& value);
};
struct ECachingModeClass {
  static gcstring ToString(ECachingMode value);
  static bool FromString(const gcstring& text, ECachingMode& value);
};
struct ERepresentationClass {
  static gcstring ToString(ERepresentation value);
  static bool FromString(const gcstring& text, ERepresentation& value);
};

}  // namespace GenApi
