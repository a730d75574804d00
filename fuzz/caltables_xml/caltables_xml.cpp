// The calibration XML file as a user hands it to the tables tool. A file
// that is read must give the same values when written and read again: the
// writer keeps every digit. Its values then go through the plausibility
// check.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "caltables/calibration_check.h"
#include "caltables/calibration_xml.h"

namespace {

// Compared as written: the record has padding, and every double has one
// text of 17 significant digits.
bool Same(const CalibrationParameters& a, const CalibrationParameters& b) {
  return FormatCalibrationXml(a) == FormatCalibrationXml(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CalibrationParameters p{};
  if (!ParseCalibrationXml(text, p)) return 0;
  // Any values the file holds are judged without fault.
  (void)FindImplausibleField(p);
  CalibrationParameters back{};
  if (!ParseCalibrationXml(FormatCalibrationXml(p, "\r\n"), back) || !Same(p, back)) std::abort();
  return 0;
}
