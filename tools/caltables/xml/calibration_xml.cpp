/*
 * Moves a calibration set between memory, the library and a line-based XML text. One table,
 * kFields, gives each parameter's name, kind, element count and place in the struct;
 * FormatCalibrationXml walks it to write and ParseCalibrationXml looks names up in it to read, so
 * both stay in step. The reader is no general XML parser: it expects a param line followed
 * directly by one value per line. Plausible ranges are not judged here.
 */
#include "caltables/calibration_xml.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace {

// The table below relies on offsetof, which is only guaranteed for standard-layout types.
static_assert(std::is_standard_layout_v<CalibrationParameters>);

// A field's kind must agree with its member's C++ type (int, double or bool), because At casts
// without a check.
enum class ValueKind { kInteger, kReal, kFlag };

struct ParameterField {
  const char* name;
  ValueKind kind;
  int count;
  std::size_t offset;
};

#define CALTABLES_FIELD(name, member, kind, count) \
  ParameterField { name, kind, count, offsetof(CalibrationParameters, member) }

// The order here is the order in the written file. The array size must match the entries: a
// surplus slot would be zeroed, and the loops would read its null name.
constexpr std::array<ParameterField, 16> kFields{{
    CALTABLES_FIELD("ResolutionLeftRight", resolutionLeftRight, ValueKind::kInteger, 2),
    CALTABLES_FIELD("FocalLengthLeft", focalLengthLeft, ValueKind::kReal, 2),
    CALTABLES_FIELD("PrincipalPointLeft", principalPointLeft, ValueKind::kReal, 2),
    CALTABLES_FIELD("DistortionLeft", distortionLeft, ValueKind::kReal, 5),
    CALTABLES_FIELD("FocalLengthRight", focalLengthRight, ValueKind::kReal, 2),
    CALTABLES_FIELD("PrincipalPointRight", principalPointRight, ValueKind::kReal, 2),
    CALTABLES_FIELD("DistortionRight", distortionRight, ValueKind::kReal, 5),
    CALTABLES_FIELD("RotationLeftRight", rotationLeftRight, ValueKind::kReal, 9),
    CALTABLES_FIELD("TranslationLeftRight", translationLeftRight, ValueKind::kReal, 3),
    CALTABLES_FIELD("HasRGB", hasRgb, ValueKind::kFlag, 1),
    CALTABLES_FIELD("ResolutionRGB", resolutionRgb, ValueKind::kInteger, 2),
    CALTABLES_FIELD("FocalLengthRGB", focalLengthRgb, ValueKind::kReal, 2),
    CALTABLES_FIELD("PrincipalPointRGB", principalPointRgb, ValueKind::kReal, 2),
    CALTABLES_FIELD("DistortionRGB", distortionRgb, ValueKind::kReal, 5),
    CALTABLES_FIELD("RotationLeftRGB", rotationLeftRgb, ValueKind::kReal, 9),
    CALTABLES_FIELD("TranslationLeftRGB", translationLeftRgb, ValueKind::kReal, 3),
}};
#undef CALTABLES_FIELD

template <typename T>
T* At(CalibrationParameters& p, const ParameterField& f) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(&p) + f.offset);
}
template <typename T>
const T* At(const CalibrationParameters& p, const ParameterField& f) {
  return reinterpret_cast<const T*>(reinterpret_cast<const char*>(&p) + f.offset);
}

// With 17 significant digits every finite double comes back unchanged through strtod; 0.1 is
// written as 0.10000000000000001.
std::string FormatReal(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", std::numeric_limits<double>::max_digits10, value);
  return text;
}

// The name of a param line: the text between the first double quote and
// the next one (the rest of the line after a single quote; the whole line
// without any).
std::string LineName(const std::string& line) {
  const std::size_t open = line.find('"');
  if (open == std::string::npos) return line;
  const std::size_t close = line.find('"', open + 1);
  if (close == std::string::npos) return line.substr(open + 1);
  return line.substr(open + 1, close - open - 1);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// One value of a field, checked for its kind.
bool StoreValue(CalibrationParameters& p, const ParameterField& f, int i, double value) {
  switch (f.kind) {
    case ValueKind::kInteger:
      // Converting a double outside the range of int is undefined, so it is refused first. The
      // limits are exclusive and one step out, to admit fractions that truncate into range:
      // 2147483647.9 becomes 2147483647, but 2147483648 is refused.
      if (!std::isfinite(value) || value <= double(INT_MIN) - 1 || value >= double(INT_MAX) + 1) return false;
      At<int>(p, f)[i] = static_cast<int>(value);  // toward zero
      return true;
    case ValueKind::kFlag:
      *At<bool>(p, f) = value != 0.0;  // not a number counts as set
      return true;
    case ValueKind::kReal:
      // Text such as nan or inf is stored as it is; CalibTableXml2Bin has FindImplausibleField
      // refuse it before the library is called.
      At<double>(p, f)[i] = value;
      return true;
  }
  return false;
}

}  // namespace

// Arguments go by position, so swapping two like arrays, such as left and right, would still
// compile.
int ReadCalibrationParameters(FieldtuneAPI::ZQFieldtune& library, CalibrationParameters& p) {
  return library.ReadCalibrationParameters(p.resolutionLeftRight, p.focalLengthLeft, p.principalPointLeft,
                                           p.distortionLeft, p.focalLengthRight, p.principalPointRight,
                                           p.distortionRight, p.rotationLeftRight, p.translationLeftRight, p.hasRgb,
                                           p.resolutionRgb, p.focalLengthRgb, p.principalPointRgb, p.distortionRgb,
                                           p.rotationLeftRgb, p.translationLeftRgb);
}

int WriteCustomCalibrationParameters(FieldtuneAPI::ZQFieldtune& library, const CalibrationParameters& p) {
  return library.WriteCustomCalibrationParameters(
      p.resolutionLeftRight, p.focalLengthLeft, p.principalPointLeft, p.distortionLeft, p.focalLengthRight,
      p.principalPointRight, p.distortionRight, p.rotationLeftRight, p.translationLeftRight, p.hasRgb,
      p.resolutionRgb, p.focalLengthRgb, p.principalPointRgb, p.distortionRgb, p.rotationLeftRgb,
      p.translationLeftRgb);
}

std::string FormatCalibrationXml(const CalibrationParameters& p, const std::string& lineEnd) {
  std::string text = "<?xml version=\"1.0\"?>" + lineEnd + "<Config>" + lineEnd;
  // All sixteen fields are written even when hasRgb is false, because the reader refuses a text
  // that lacks one.
  for (const ParameterField& f : kFields) {
    text += "    <param name = \"" + std::string(f.name) + "\">" + lineEnd;
    for (int i = 0; i < f.count; ++i) {
      std::string value;
      switch (f.kind) {
        case ValueKind::kInteger: value = std::to_string(At<int>(p, f)[i]); break;
        case ValueKind::kFlag: value = *At<bool>(p, f) ? "1" : "0"; break;
        case ValueKind::kReal: value = FormatReal(At<double>(p, f)[i]); break;
      }
      text += "        <value>" + value + "</value>" + lineEnd;
    }
    text += "    </param>" + lineEnd;
  }
  return text + "</Config>" + lineEnd;
}

std::optional<double> ParseParamValue(const std::string& line) {
  if (line.size() <= 6 || line.find("<value>") == std::string::npos) return std::nullopt;
  // This is the first '>' of the line, so another tag ahead of the value tag leaves nothing
  // between b and e, and the line is refused.
  const std::size_t b = line.find('>');
  const std::size_t e = line.find('<', b + 1);
  if (e == std::string::npos) return std::nullopt;
  std::size_t first = b + 1, last = e;
  while (first < last && IsBlank(line[first])) ++first;
  while (last > first && IsBlank(line[last - 1])) --last;
  if (first == last) return std::nullopt;
  const std::string number = line.substr(first, last - first);
  // On a range error strtod sets errno, but it never clears it.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // The number must fill the whole trimmed text: 1.5mm is refused.
  if (end != number.c_str() + number.size()) return std::nullopt;
  // Overflow, such as 1e999, is refused; a number too small for a double is kept as the tiny or
  // zero value strtod returns.
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

bool ParseCalibrationXml(const std::string& text, CalibrationParameters& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }

  // Filled apart from out, so a failed parse leaves the caller's values untouched.
  CalibrationParameters p{};
  std::array<bool, kFields.size()> seen{};
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string name = LineName(lines[n]);
    std::size_t k = 0;
    while (k < kFields.size() && name != kFields[k].name) ++k;
    // Closing tags, blank lines and surplus value lines match no name and are skipped.
    if (k == kFields.size()) continue;
    const ParameterField& f = kFields[k];
    if (seen[k]) return false;  // which of two blocks would count is anyone's guess
    seen[k] = true;
    // Advances the outer n as well: HasRGB found at index 30 takes its value from 31, and the scan
    // resumes at 32. A blank line between values therefore fails the parse.
    for (int i = 0; i < f.count; ++i) {
      if (++n >= lines.size()) return false;
      const std::optional<double> value = ParseParamValue(lines[n]);
      if (!value || !StoreValue(p, f, i, *value)) return false;
    }
  }
  // The colour fields are required too, whatever HasRGB says.
  for (bool s : seen)
    if (!s) return false;
  out = p;
  return true;
}
