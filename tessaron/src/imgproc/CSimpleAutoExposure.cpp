/*
 * Computes the next exposure and gain from the measured colour means and the previous settings,
 * all held in the parameter node. Run touches no pixels and leaves the parameters as they are, so
 * a caller closes the loop itself by writing new means, old exposure and old gain before the next
 * call. Exposure is moved first; gain rises only once exposure reaches its maximum and falls back
 * towards the default otherwise. The parameters are reached through numbered registers, two of
 * which load and save a settings file.
 */
#include "imgproc/CSimpleAutoExposure.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <new>

#include "imgproc/Algorithms.h"
#include "imgproc/SetPort.h"

namespace tsx {

namespace {

// Settings-file element names and their fields; "Treshold" is the name
// stored files use.
struct Setting {
  const char* element;
  double CSimpleAutoExposureParams::*field;
};
// Loading and saving both walk this table, so an entry added here takes part in both.
const Setting kSettings[] = {
    {"Target", &CSimpleAutoExposureParams::target},
    {"DefaultGain", &CSimpleAutoExposureParams::defaultGain},
    {"Minimum", &CSimpleAutoExposureParams::minExposure},
    {"Maximum", &CSimpleAutoExposureParams::maxExposure},
    {"Treshold", &CSimpleAutoExposureParams::threshold},
    {"GainOffset", &CSimpleAutoExposureParams::maxGainOffset},
};

// Fields by register address 1 to 12 (8, the gray average, is handled apart).
double CSimpleAutoExposureParams::* const kFields[] = {
    nullptr,
    &CSimpleAutoExposureParams::oldExposure,
    &CSimpleAutoExposureParams::minExposure,
    &CSimpleAutoExposureParams::maxExposure,
    &CSimpleAutoExposureParams::threshold,
    &CSimpleAutoExposureParams::red,
    &CSimpleAutoExposureParams::green,
    &CSimpleAutoExposureParams::blue,
    &CSimpleAutoExposureParams::red,
    &CSimpleAutoExposureParams::defaultGain,
    &CSimpleAutoExposureParams::maxGainOffset,
    &CSimpleAutoExposureParams::oldGain,
    &CSimpleAutoExposureParams::target,
};

// A percentage change as an integer; false when it is not finite or does
// not fit 32 bits (such a change counts as inside the dead band).
bool Percent(double from, double to, int32_t& percent) {
  // From 20000 to 21980 is 9.9, which is cut to 9. A zero start value gives an infinity or
  // not-a-number and is refused below.
  const double p = (to - from) / from * 100.0;
  // The lower bound is one past the smallest integer because the cast truncates towards zero.
  if (!std::isfinite(p) || p >= 2147483648.0 || p <= -2147483649.0) return false;
  percent = int32_t(p);
  return true;
}

}  // namespace

void CSimpleAutoExposureParams::Read(void* buffer, int64_t address, int64_t length) {
  // Addresses 13 and 14 are actions on write and have no value to read.
  if (address >= 1 && address <= 12)
    port::PutFloat(buffer, length, this->*kFields[address]);
  else if (address == 15)
    port::PutU32(buffer, length, loaded ? 1 : 0);
}

void CSimpleAutoExposureParams::Write(const void* buffer, int64_t address, int64_t length) {
  // Must be tested before the range below, which includes 8 and would set red alone.
  if (address == 8) {
    red = green = blue = port::GetFloat(buffer, length);
  } else if (address >= 1 && address <= 12) {
    this->*kFields[address] = port::GetFloat(buffer, length);
  } else if (address == 13) {
    LoadSettings(port::Path(buffer, length));
  } else if (address == 14) {
    SaveSettings(port::Path(buffer, length));
  }
}

void CSimpleAutoExposureParams::LoadSettings(const std::string& path) {
  pugi::xml_document doc;
  pugi::xml_node values = port::SettingsValues(doc, path);
  if (!values) return;
  // Elements absent from the file keep their current value, one without a "value" attribute
  // becomes 0, and the last of several duplicates wins.
  for (pugi::xml_node n = values.first_child(); n; n = n.next_sibling())
    for (const Setting& s : kSettings)
      if (std::strcmp(n.name(), s.element) == 0) this->*s.field = n.attribute("value").as_double(0);
  loaded = true;
}

void CSimpleAutoExposureParams::SaveSettings(const std::string& path) const {
  pugi::xml_document doc;
  pugi::xml_node values = doc.append_child("values");
  for (const Setting& s : kSettings)
    values.append_child(s.element).append_attribute("value").set_value(port::Fixed2(this->*s.field).c_str());
  doc.save_file(path.c_str(), "\t");
}

void CSimpleAutoExposureResults::Read(void* buffer, int64_t address, int64_t length) {
  if (address == 1) port::PutFloat(buffer, length, newExposure);
  if (address == 2) port::PutFloat(buffer, length, newGain);
}

bool CSimpleAutoExposure::CreateParams(IParams** params) {
  if (!params) return false;
  *params = new (std::nothrow) CSimpleAutoExposureParams();
  return *params != nullptr;
}
bool CSimpleAutoExposure::CreateResults(IResults** results) {
  if (!results) return false;
  *results = new (std::nothrow) CSimpleAutoExposureResults();
  return *results != nullptr;
}

bool CSimpleAutoExposure::Run(IImageBitmap*, IImageBitmap*, IParams* params, IResults* results) {
  auto* p = dynamic_cast<CSimpleAutoExposureParams*>(params);
  auto* r = dynamic_cast<CSimpleAutoExposureResults*>(results);
  if (!p || !r) return false;
  // Gains are in decibels: an exposure ratio q is worth 20 log10(q).
  const double luminance = 0.587 * p->green + 0.299 * p->red + 0.114 * p->blue;
  // The floors keep the division and the logarithm finite on a black image. The exponent damps the
  // step: target 127.5 at luminance 63.75 asks for a factor of 2 and gets about 1.80.
  const double k = std::exp(0.85 * std::log(std::max(p->target, 10.0) / std::max(luminance, 5.0)));
  const double e0 = std::max(p->oldExposure, 1.0);
  // The starting gain is never below the default, so g differs from defaultGain only when the old
  // gain was higher or was raised below.
  const double g0 = std::max(p->defaultGain, p->oldGain);
  double e = e0 * k, g = g0;
  double newExposure = e, newGain = g0;
  bool exposureLimited = false, gainLowered = false;
  if (e > p->maxExposure) {
    // With g0 = 6, default 0, offset 12 and twice the maximum exposure wanted, 6 + 6.02 is held to
    // 12.
    g = std::min(g0 + 20.0 * std::log10(e / p->maxExposure), p->defaultGain + p->maxGainOffset);
    e = p->maxExposure;
    newGain = g;
    newExposure = e;
    exposureLimited = true;
  }
  if (e < p->minExposure) {
    e = p->minExposure;
    newExposure = e;
    exposureLimited = true;
  }
  // The strict comparison skips an exposure just set to the maximum, so the raised gain stands.
  if (e < p->maxExposure && !(g == p->defaultGain)) {
    // At half the maximum exposure a gain of 10 drops by 6.02 to 3.98.
    g = g0 - 20.0 * std::log10(p->maxExposure / e);
    if (g < p->defaultGain) g = p->defaultGain;
    newGain = g;
    gainLowered = true;
  }
  int32_t percent = 0;
  // Dead band: with threshold 10 a change of 9.9 percent counts as 9 and the old value stays,
  // while 10 passes. An exposure set to a limit skips the test. The double conversion keeps abs
  // defined for the smallest integer.
  if (!exposureLimited && (!Percent(e0, e, percent) || p->threshold > std::abs(double(percent)))) newExposure = e0;
  if (!gainLowered && (!Percent(g0, g, percent) || p->threshold > std::abs(double(percent)))) newGain = g0;
  r->newExposure = newExposure;
  r->newGain = newGain;
  return true;
}

IAlgorithm* MakeSimpleAutoExposure(CImageProcAPI*) { return new CSimpleAutoExposure(); }

}  // namespace tsx
