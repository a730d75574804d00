/*
 * Converts enumeration values to and from their names by a linear search in one table per
 * enumeration. ToString and FromString merely choose the table for Name and Parse, and because
 * both directions share it, a name that is written can be read back.
 */
#include "GenApi/EnumClasses.h"

#include <iterator>

namespace GenApi {
namespace {

template <class E, size_t N>
gcstring Name(const std::pair<E, const char*> (&table)[N], E value) {
  for (const auto& [v, name] : table)
    if (v == value) return name;
  // Values without a table row, such as _UndefinedAccesMode or _CycleDetectAccesMode, end here.
  // Parse does not accept this text.
  return "(undefined)";
}

template <class E, size_t N>
bool Parse(const std::pair<E, const char*> (&table)[N], const gcstring& text, E& value) {
  // The match is exact and case-sensitive: "RO" sets value to RO, while "ro" returns false and
  // leaves value as it was.
  for (const auto& [v, name] : table)
    if (text == name) {
      value = v;
      return true;
    }
  return false;
}

// N is deduced from the array, so a new row needs no count changed elsewhere.
const std::pair<EAccessMode, const char*> kAccessModes[] = {{NI, "NI"}, {NA, "NA"}, {WO, "WO"}, {RO, "RO"}, {RW, "RW"}};
const std::pair<EVisibility, const char*> kVisibilities[] = {
    {Beginner, "Beginner"}, {Expert, "Expert"}, {Guru, "Guru"}, {Invisible, "Invisible"}};
const std::pair<ECachingMode, const char*> kCachingModes[] = {
    {NoCache, "NoCache"}, {WriteThrough, "WriteThrough"}, {WriteAround, "WriteAround"}};
const std::pair<ERepresentation, const char*> kRepresentations[] = {
    {Linear, "Linear"},       {Logarithmic, "Logarithmic"}, {Boolean, "Boolean"},      {PureNumber, "PureNumber"},
    {HexNumber, "HexNumber"}, {IPV4Address, "IPV4Address"}, {MACAddress, "MACAddress"}};

}  // namespace

gcstring EAccessModeClass::ToString(EAccessMode value) { return Name(kAccessModes, value); }
bool EAccessModeClass::FromString(const gcstring& text, EAccessMode& value) { return Parse(kAccessModes, text, value); }
gcstring EVisibilityClass::ToString(EVisibility value) { return Name(kVisibilities, value); }
bool EVisibilityClass::FromString(const gcstring& text, EVisibility& value) { return Parse(kVisibilities, text, value); }
gcstring ECachingModeClass::ToString(ECachingMode value) { return Name(kCachingModes, value); }
bool ECachingModeClass::FromString(const gcstring& text, ECachingMode& value) {
  return Parse(kCachingModes, text, value);
}
gcstring ERepresentationClass::ToString(ERepresentation value) { return Name(kRepresentations, value); }
bool ERepresentationClass::FromString(const gcstring& text, ERepresentation& value) {
  return Parse(kRepresentations, text, value);
}

}  // namespace GenApi
