/*
 * Runs reads and writes of integer nodes through common checks before a derived kind touches the
 * value itself. SetValue tests access, then (when verifying) limits and increment, and only then
 * calls DoSetValue; GetValue tests access, calls DoGetValue and checks the result only on request.
 * The limits used are the tighter of what the kind reports and what a caller imposed. Text takes
 * the same path: ToString formats what GetValue returns, and FromString hands its parsed number to
 * SetValue.
 */
#include "nodes/integer_base.h"

#include <cinttypes>
#include <cstdio>

#include "loader/parse_util.h"

namespace GenApi::impl {
namespace {

bool ParseDotted(std::string_view text, int64_t& value) {
  uint64_t v = 0;
  int parts = 0;
  size_t pos = 0;
  while (parts < 4) {
    size_t end = text.find('.', pos);
    if (end == std::string_view::npos) end = text.size();
    int64_t part;
    if (end == pos || !TryParseInteger(text.substr(pos, end - pos), part) || part < 0 || part > 255) return false;
    v = v << 8 | static_cast<uint64_t>(part);
    ++parts;
    if (end == text.size()) break;
    pos = end + 1;
  }
  if (parts != 4) return false;
  value = static_cast<int64_t>(v);
  return true;
}

// Takes six groups of one or two hex digits split by ':' or '-', the first group highest, so
// 0:0:0:0:1:2 gives 258.
bool ParseMac(std::string_view text, int64_t& value) {
  uint64_t v = 0;
  int parts = 0;
  size_t pos = 0;
  while (pos <= text.size() && parts < 6) {
    size_t end = text.find_first_of(":-", pos);
    if (end == std::string_view::npos) end = text.size();
    if (end - pos == 0 || end - pos > 2) return false;
    unsigned part = 0;
    for (char c : text.substr(pos, end - pos)) {
      const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      part = part << 4 | static_cast<unsigned>(d);
    }
    v = v << 8 | part;
    ++parts;
    pos = end + 1;
  }
  // pos ends one past the size only when the text stopped right after the sixth group; a trailing
  // separator or a seventh group leaves it lower and fails.
  if (parts != 6 || pos <= text.size()) return false;
  value = static_cast<int64_t>(v);
  return true;
}

}  // namespace

void IntegerBase::Parse(const pugi::xml_node& element, Loader& loader) {
  Node::Parse(element, loader);
  if (const char* r = ChildText(element, "Representation"); r && !TakesDefault(r, Name(), "Representation", "the one of its kind"))
    m_representation = ParseRepresentation(r, Name());
  if (const char* u = ChildText(element, "Unit")) m_unit = u;
}

void IntegerBase::CheckRange(int64_t value) {
  const int64_t min = GetMin(), max = GetMax();
  if (value < min)
    throw OUT_OF_RANGE_EXCEPTION("%sValue = %" PRId64 " must be equal or greater than Min = %" PRId64, Where().c_str(),
                                 value, min);
  if (value > max)
    throw OUT_OF_RANGE_EXCEPTION("%sValue = %" PRId64 " must be equal or smaller than Max = %" PRId64, Where().c_str(),
                                 value, max);
  const int64_t inc = GetInc();
  // value >= min holds here, so the unsigned difference is exact even where a signed one would
  // overflow, as with min INT64_MIN. With Min 10 and Inc 4, 18 passes (8 % 4 is 0) and 19 does
  // not.
  if (inc > 1 && (static_cast<uint64_t>(value) - static_cast<uint64_t>(min)) % static_cast<uint64_t>(inc) != 0)
    throw OUT_OF_RANGE_EXCEPTION("%sValue = %" PRId64 " must be Min = %" PRId64 " plus a multiple of Inc = %" PRId64,
                                 Where().c_str(), value, min, inc);
}

void IntegerBase::SetValue(int64_t Value, bool Verify) {
  NodeMap::Operation op(Map());
  CheckWritable();
  if (Verify) CheckRange(Value);
  DoSetValue(Value, Verify);
  op.Commit();
}

int64_t IntegerBase::GetValue(bool Verify, bool IgnoreCache) {
  NodeMap::Operation op(Map());
  CheckReadable();
  int64_t value;
  {
    // The flag covers DoGetValue alone. It is released before CheckRange, so a limit that reads
    // this node in turn is not taken for a loop.
    Evaluating guard(*this, m_evaluatingValue);
    value = DoGetValue(Verify, IgnoreCache);
  }
  if (Verify) CheckRange(value);
  return value;
}

int64_t IntegerBase::GetMin() {
  NodeMap::Operation op(Map());
  const int64_t min = DoGetMin();
  // An imposed limit can only narrow the range: with a own minimum of 0, imposing -5 still gives 0
  // and imposing 10 gives 10.
  return min > m_imposedMin ? min : m_imposedMin;
}

int64_t IntegerBase::GetMax() {
  NodeMap::Operation op(Map());
  const int64_t max = DoGetMax();
  return max < m_imposedMax ? max : m_imposedMax;
}

int64_t IntegerBase::GetInc() {
  NodeMap::Operation op(Map());
  const int64_t inc = DoGetInc();
  // Without this, CheckRange would silently skip a zero or negative increment, as it tests only
  // inc > 1.
  if (inc <= 0) throw LOGICAL_ERROR_EXCEPTION("%shas the increment %" PRId64, Where().c_str(), inc);
  return inc;
}

int64_autovector_t IntegerBase::GetListOfValidValues(bool) { return {}; }

ERepresentation IntegerBase::GetRepresentation() {
  return m_representation == _UndefinedRepresentation ? DefaultRepresentation() : m_representation;
}

void IntegerBase::ImposeMin(int64_t Value) {
  NodeMap::Operation op(Map());
  m_imposedMin = Value;
  Map().Changed(*this, true);
  op.Commit();
}

void IntegerBase::ImposeMax(int64_t Value) {
  NodeMap::Operation op(Map());
  m_imposedMax = Value;
  Map().Changed(*this, true);
  op.Commit();
}

gcstring IntegerBase::ToString(bool Verify, bool IgnoreCache) {
  const int64_t v = GetValue(Verify, IgnoreCache);
  // Unsigned, so that shifts and hex work on the bit pattern: -1 in hex prints sixteen F digits.
  // The address forms show only the low 32 or 48 bits.
  const auto u = static_cast<uint64_t>(v);
  char text[64];
  switch (GetRepresentation()) {
    case HexNumber:
      std::snprintf(text, sizeof text, "0x%" PRIX64, u);
      break;
    case IPV4Address:
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(u >> 24 & 255), unsigned(u >> 16 & 255),
                    unsigned(u >> 8 & 255), unsigned(u & 255));
      break;
    case MACAddress:
      std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned(u >> 40 & 255),
                    unsigned(u >> 32 & 255), unsigned(u >> 24 & 255), unsigned(u >> 16 & 255),
                    unsigned(u >> 8 & 255), unsigned(u & 255));
      break;
    default:
      std::snprintf(text, sizeof text, "%" PRId64, v);
  }
  return text;
}

void IntegerBase::FromString(const gcstring& ValueStr, bool Verify) {
  const std::string_view text = Trim(ValueStr);
  int64_t v;
  // The text form is tried in this order whatever the representation of the node is.
  if (!TryParseInteger(text, v) && !ParseDotted(text, v) && !ParseMac(text, v))
    throw INVALID_ARGUMENT_EXCEPTION("%s'%s' is not an integer", Where().c_str(), ValueStr.c_str());
  SetValue(v, Verify);
}

}  // namespace GenApi::impl
