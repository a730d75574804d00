/*
 * Wraps the raw value, limits and increment that a derived kind delivers through its Do... methods
 * in the checks common to floating-point nodes. A write passes the access check and, if asked,
 * CheckRange before DoSetValue; a read fetches the value first and checks it afterwards.
 * CheckRange uses the public GetMin and GetMax, so imposed limits count in both directions. The
 * text and integer forms are built on GetValue and SetValue and therefore inherit the same checks.
 */
#include "nodes/float_base.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "loader/parse_util.h"

namespace GenApi::impl {

int64_t RoundToInt(double value) {
  if (std::isnan(value)) throw OUT_OF_RANGE_EXCEPTION("NaN has no integer value");
  // As a double this constant is 2^63, the first value that no longer fits, so the comparison must
  // include equality. Anything that passes both bounds can go to llround, which rounds halves away
  // from zero: 2.5 gives 3 and -2.5 gives -3.
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(std::llround(value));
}

void FloatBase::Parse(const pugi::xml_node& element, Loader& loader) {
  Node::Parse(element, loader);
  if (const char* r = ChildText(element, "Representation"); r && !TakesDefault(r, Name(), "Representation", "PureNumber"))
    m_representation = ParseRepresentation(r, Name());
  if (const char* u = ChildText(element, "Unit")) m_unit = u;
  if (const char* n = ChildText(element, "DisplayNotation"); n && !TakesDefault(n, Name(), "DisplayNotation", "Automatic"))
    m_notation = ParseDisplayNotation(n, Name());
  if (const char* p = ChildText(element, "DisplayPrecision"); p && !TakesDefault(p, Name(), "DisplayPrecision", "6"))
    m_precision = ParseInteger(p, Name(), "DisplayPrecision");
}

void FloatBase::CheckRange(double value) {
  // NaN needs its own test, because it compares false with both limits and would pass them.
  if (std::isnan(value)) throw OUT_OF_RANGE_EXCEPTION("%sValue is not a number", Where().c_str());
  const double min = GetMin(), max = GetMax();
  if (value < min)
    throw OUT_OF_RANGE_EXCEPTION("%sValue = %g must be equal or greater than Min = %g", Where().c_str(), value, min);
  if (value > max)
    throw OUT_OF_RANGE_EXCEPTION("%sValue = %g must be equal or smaller than Max = %g", Where().c_str(), value, max);
  if (HasInc()) {
    const double inc = GetInc();
    // An increment of zero or less puts no grid on the value and also avoids a division by zero.
    if (inc > 0) {
      // The grid starts at Min. With Min 0 and Inc 0.1, the value 0.3 gives about
      // 2.9999999999999996 steps, which the tolerance accepts as 3, while 0.25 gives 2.5 steps and
      // is refused. Above one step the tolerance grows with the step count.
      const double steps = (value - min) / inc;
      if (std::fabs(steps - std::round(steps)) > 1e-6 * std::max(1.0, std::fabs(steps)))
        throw OUT_OF_RANGE_EXCEPTION("%sValue = %g must be Min = %g plus a multiple of Inc = %g", Where().c_str(),
                                     value, min, inc);
    }
  }
}

void FloatBase::SetValue(double Value, bool Verify) {
  NodeMap::Operation op(Map());
  CheckWritable();
  // Verify governs only the range check; a node that is not writable refuses the value in either
  // case.
  if (Verify) CheckRange(Value);
  DoSetValue(Value, Verify);
  op.Commit();
}

double FloatBase::GetValue(bool Verify, bool IgnoreCache) {
  NodeMap::Operation op(Map());
  CheckReadable();
  double value;
  {
    // The guard ends with this block, before CheckRange, since fetching the limits can evaluate
    // other nodes and these may in turn read this value.
    Evaluating guard(*this, m_evaluatingValue);
    value = DoGetValue(Verify, IgnoreCache);
  }
  if (Verify) CheckRange(value);
  return value;
}

double FloatBase::GetMin() {
  NodeMap::Operation op(Map());
  // An imposed limit can only narrow the range: with an own minimum of 0, imposing -5 still gives
  // 0, and imposing 2 gives 2.
  return std::max(DoGetMin(), m_imposedMin);
}

double FloatBase::GetMax() {
  NodeMap::Operation op(Map());
  return std::min(DoGetMax(), m_imposedMax);
}

bool FloatBase::HasInc() {
  NodeMap::Operation op(Map());
  return DoHasInc();
}

double FloatBase::GetInc() {
  NodeMap::Operation op(Map());
  if (!DoHasInc()) throw LOGICAL_ERROR_EXCEPTION("%shas no increment", Where().c_str());
  return DoGetInc();
}

double_autovector_t FloatBase::GetListOfValidValues(bool) { return {}; }

ERepresentation FloatBase::GetRepresentation() {
  return m_representation == _UndefinedRepresentation ? PureNumber : m_representation;
}

void FloatBase::ImposeMin(double Value) {
  NodeMap::Operation op(Map());
  m_imposedMin = Value;
  // A limit is part of what other nodes can depend on, so the map is told of the change before the
  // operation is committed.
  Map().Changed(*this, true);
  op.Commit();
}

void FloatBase::ImposeMax(double Value) {
  NodeMap::Operation op(Map());
  m_imposedMax = Value;
  Map().Changed(*this, true);
  op.Commit();
}

gcstring FloatBase::ToString(bool Verify, bool IgnoreCache) {
  const double v = GetValue(Verify, IgnoreCache);
  // The clamp keeps the text within the buffer: the largest double in fixed notation has 309
  // digits before the point, and a sign, the point and 30 decimals still fit in 400 bytes.
  const int precision = static_cast<int>(std::clamp<int64_t>(m_precision, 0, 30));
  char text[400];
  switch (m_notation) {
    case fnFixed: std::snprintf(text, sizeof text, "%.*f", precision, v); break;
    case fnScientific: std::snprintf(text, sizeof text, "%.*e", precision, v); break;
    // Here the precision counts significant digits, in the other two notations decimals. With
    // precision 6, 1234.5678 becomes 1234.57 here, 1234.567800 in fixed and 1.234568e+03 in
    // scientific notation.
    default: std::snprintf(text, sizeof text, "%.*g", precision, v); break;
  }
  return text;
}

void FloatBase::FromString(const gcstring& ValueStr, bool Verify) {
  double v;
  if (!TryParseFloat(ValueStr, v))
    throw INVALID_ARGUMENT_EXCEPTION("%s'%s' is not a number", Where().c_str(), ValueStr.c_str());
  SetValue(v, Verify);
}

int64_t FloatBase::ValueAsInt(bool verify, bool ignoreCache) { return RoundToInt(GetValue(verify, ignoreCache)); }
int64_t FloatBase::MinAsInt() { return RoundToInt(GetMin()); }
int64_t FloatBase::MaxAsInt() { return RoundToInt(GetMax()); }

}  // namespace GenApi::impl
