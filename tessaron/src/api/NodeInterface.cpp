// The operations of a node handle over the GenApi layer.
#include <GenApi/GenApi.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "tessaron/INodeInterface.h"

namespace tsx {

using namespace GenApi;

namespace {

// Reads and writes GenApi nodes behind an untyped handle, an INode pointer kept as void*.
// Operations that need a certain kind of node look for its interface with Query(), often inside
// With(), while plain node attributes go through Describe(). GenICam errors are caught here and
// end as a false result, a fallback value or an unfilled list. The integer, float, boolean and
// text setters test the access mode of such nodes first, and numbers are clamped to the node's
// limits before GenApi verifies them. Value reads accept GenApi's cached value.
INode* AsNode(void* handle) { return static_cast<INode*>(handle); }

template <class T>
T* Query(INode* node) {
  // The value interfaces do not derive from INode, so this is a cast between sibling bases that
  // only dynamic_cast can make. A null node gives null, which lets callers query an empty handle
  // directly.
  return node ? dynamic_cast<T*>(node) : nullptr;
}

// Runs `op` on the node's interface T: false without the node, without that
// interface, or when GenApi raises a GenICam error.
template <class T, class Op>
bool With(void* handle, Op op) {
  T* p = Query<T>(AsNode(handle));
  if (!p) return false;
  try {
    // Whatever `op` stored before an error stays stored, so a caller with a list output has to
    // clear it on false. Exceptions other than GenICam's pass through.
    op(*p);
    return true;
  } catch (const GenICam::GenericException&) {
    return false;
  }
}

// The node's value from `op`, or `fallback` without a node or on an error.
template <class R, class Op>
R Describe(void* handle, R fallback, Op op) {
  // Callers name R explicitly because neither {} nor an enumerator as the fallback would deduce
  // the type they want.
  INode* node = AsNode(handle);
  if (!node) return fallback;
  try {
    return op(*node);
  } catch (const GenICam::GenericException&) {
    return fallback;
  }
}

bool Writable(INode& node) {
  // Asked anew for each write, as a node's access mode can change with the state of the camera.
  const EAccessMode mode = node.GetAccessMode();
  return mode == WO || mode == RW;
}

// Greater than the maximum: the maximum; then less than the minimum: the
// minimum (so a minimum above the maximum wins).
template <class N, class V>
V Clamp(N& node, V value) {
  // With limits 0 to 100, 150 becomes 100 and -3 becomes 0. With a maximum of 5 and a minimum of
  // 10, 7 goes to 5 and then to 10. The increment plays no part, and a NaN passes both comparisons
  // unchanged.
  if (value > node.GetMax()) value = node.GetMax();
  if (value < node.GetMin()) value = node.GetMin();
  return value;
}

void FillNodes(const NodeList_t& list, std::vector<INodeInterface>& out) {
  // The old contents are replaced: elements kept by resize() get a new handle in the loop.
  out.resize(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) out[i].SetHandle(list[i]);
}

void FillFeatures(const FeatureList_t& list, std::vector<INodeInterface>& out) {
  out.resize(list.size());
  // The list holds value pointers, not INode pointers. GetNode() makes the conversion that
  // AsNode() relies on later; a null entry becomes an empty handle.
  for (std::size_t i = 0; i < list.size(); ++i) out[i].SetHandle(list[i] ? list[i]->GetNode() : nullptr);
}

// Spelled out rather than left to std::isspace, which depends on the locale and is undefined for
// negative char values.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The C library's text-to-unsigned reading: false when no digit converted
// or the number overflowed.
bool ParseUnsigned(const std::string& text, int base, uint64_t& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoull sets errno on overflow but does not reset it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const unsigned long long v = std::strtoull(begin, &end, base);
  // Text after the digits is ignored: "12 mm" gives 12. A minus sign is accepted and wraps, so
  // "-5" gives 2^64 - 5.
  if (end == begin || errno == ERANGE) return false;
  value = v;
  return true;
}

}  // namespace

std::string NormalizeNumberText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Whitespace is only remembered here and written as one blank once another character follows.
  // Leading and trailing runs therefore vanish: "  12 \t 34 " becomes "12 34".
  bool gap = false;
  for (char c : text) {
    if (IsSpace(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.push_back(c);
  }
  return out;
}

std::string INodeInterface::GetName(bool full) const {
  // The text is copied into a std::string at once, because the gcstring is a temporary that ends
  // with the statement.
  return Describe<std::string>(m_handle, {}, [&](INode& n) { return std::string(n.GetName(full).c_str()); });
}
std::string INodeInterface::GetDisplayName() const {
  return Describe<std::string>(m_handle, {}, [](INode& n) { return std::string(n.GetDisplayName().c_str()); });
}
std::string INodeInterface::GetDescription() const {
  return Describe<std::string>(m_handle, {}, [](INode& n) { return std::string(n.GetDescription().c_str()); });
}
std::string INodeInterface::GetToolTip() const {
  return Describe<std::string>(m_handle, {}, [](INode& n) { return std::string(n.GetToolTip().c_str()); });
}
std::string INodeInterface::GetEventID() const {
  return Describe<std::string>(m_handle, {}, [](INode& n) { return std::string(n.GetEventID().c_str()); });
}
int32_t INodeInterface::GetNameSpace() const {
  // The undefined constant stands for both a missing node and an error, which this return type
  // cannot tell apart.
  return Describe<int32_t>(m_handle, _UndefinedNameSpace, [](INode& n) { return int32_t(n.GetNameSpace()); });
}
int32_t INodeInterface::GetVisibility() const {
  return Describe<int32_t>(m_handle, _UndefinedVisibility, [](INode& n) { return int32_t(n.GetVisibility()); });
}
int32_t INodeInterface::GetCachingMode() const {
  return Describe<int32_t>(m_handle, _UndefinedCachingMode, [](INode& n) { return int32_t(n.GetCachingMode()); });
}
int32_t INodeInterface::GetAccessMode() const {
  return Describe<int32_t>(m_handle, _UndefinedAccesMode, [](INode& n) { return int32_t(n.GetAccessMode()); });
}
int64_t INodeInterface::GetPollingTime() const {
  return Describe<int64_t>(m_handle, 0, [](INode& n) { return n.GetPollingTime(); });
}
bool INodeInterface::IsCachable() const {
  return Describe<bool>(m_handle, false, [](INode& n) { return n.IsCachable(); });
}
bool INodeInterface::IsStreamable() const {
  return Describe<bool>(m_handle, false, [](INode& n) { return n.IsStreamable(); });
}
INodeInterface INodeInterface::GetAlias() const {
  // On failure the result is an interface with an empty handle, on which the getters simply return
  // their fallbacks.
  return Describe<INodeInterface>(m_handle, {}, [](INode& n) { return INodeInterface(n.GetAlias()); });
}

int32_t INodeInterface::GetNodeType() const {
  INode* n = AsNode(m_handle);
  if (!n) return kNodeNone;
  // The first match wins, so the order decides for nodes with several interfaces: an integer
  // register offers both IInteger and IRegister and is reported as kNodeInteger.
  if (Query<ICategory>(n)) return kNodeCategory;
  if (Query<IInteger>(n)) return kNodeInteger;
  if (Query<IBoolean>(n)) return kNodeBoolean;
  if (Query<IFloat>(n)) return kNodeFloat;
  if (Query<IString>(n)) return kNodeString;
  if (Query<IRegister>(n)) return kNodeRegister;
  if (Query<IEnumeration>(n)) return kNodeEnumeration;
  if (Query<IEnumEntry>(n)) return kNodeEnumEntry;
  if (Query<IPort>(n)) return kNodePort;
  if (Query<IChunkPort>(n)) return kNodeChunkPort;
  if (Query<ICommand>(n)) return kNodeCommand;
  return kNodeOther;
}

bool INodeInterface::GetProperty(const std::string& name, std::string& value, std::string& attribute) const {
  INode* n = AsNode(m_handle);
  if (!n) return false;
  try {
    gcstring v, a;
    // Both outputs are overwritten even when the property is not found; only a null handle or an
    // error leaves them alone.
    const bool found = n->GetProperty(name.c_str(), v, a);
    value = v.c_str();
    attribute = a.c_str();
    return found;
  } catch (const GenICam::GenericException&) {
    return false;
  }
}

void INodeInterface::GetPropertyNames(std::vector<std::string>& names) const {
  // The result of With() is dropped, so after a failure `names` may still hold what the caller
  // passed in.
  With<INode>(m_handle, [&](INode& n) {
    gcstring_vector list;
    n.GetPropertyNames(list);
    names.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) names[i] = list[i].c_str();
  });
}

void INodeInterface::ImposeAccessMode(int32_t mode) const {
  // The number is cast to the enum without a range check, and an error goes unreported as there is
  // no return value.
  With<INode>(m_handle, [&](INode& n) { n.ImposeAccessMode(EAccessMode(mode)); });
}
void INodeInterface::ImposeVisibility(int32_t visibility) const {
  With<INode>(m_handle, [&](INode& n) { n.ImposeVisibility(EVisibility(visibility)); });
}
void INodeInterface::InvalidateNode() const {
  With<INode>(m_handle, [](INode& n) { n.InvalidateNode(); });
}

bool INodeInterface::GetIntegerNodeValue(int64_t& v) const {
  INode* n = AsNode(m_handle);
  if (!n) return false;
  try {
    // The two false arguments mean no verification and no bypass of the cache. Call
    // InvalidateNode() first when a fresh value is needed.
    if (IInteger* i = Query<IInteger>(n)) {
      v = i->GetValue(false, false);
    } else if (IEnumeration* e = Query<IEnumeration>(n)) {
      // An enumeration gives the number of its current entry, whereas an entry below gives its own
      // fixed number, selected or not.
      v = e->GetIntValue(false, false);
    } else if (IEnumEntry* entry = Query<IEnumEntry>(n)) {
      v = entry->GetValue();
    } else {
      return false;
    }
    return true;
  } catch (const GenICam::GenericException&) {
    return false;
  }
}

bool INodeInterface::SetIntegerNodeValue(int64_t v) const {
  INode* n = AsNode(m_handle);
  // Query() accepts null, so an empty handle skips this branch and is refused by With() at the
  // end.
  if (IInteger* i = Query<IInteger>(n)) {
    try {
      if (!Writable(*n)) return false;
      // Clamping comes before the verified write, so a value beyond the limits is stored as the
      // nearest limit instead of raising an error.
      i->SetValue(Clamp(*i, v), true);
      return true;
    } catch (const GenICam::GenericException&) {
      return false;
    }
  }
  // Enumerations are not clamped, since their numbers need not be contiguous; GenApi has to accept
  // the exact value.
  return With<IEnumeration>(m_handle, [&](IEnumeration& e) { e.SetIntValue(v, true); });
}

bool INodeInterface::GetIntegerNodeMin(int64_t& v) const { return With<IInteger>(m_handle, [&](IInteger& n) { v = n.GetMin(); }); }
bool INodeInterface::GetIntegerNodeMax(int64_t& v) const { return With<IInteger>(m_handle, [&](IInteger& n) { v = n.GetMax(); }); }
bool INodeInterface::GetIntegerNodeIncrement(int64_t& v) const {
  return With<IInteger>(m_handle, [&](IInteger& n) { v = n.GetInc(); });
}
bool INodeInterface::GetIntegerNodeRepresentation(int32_t& r) const {
  return With<IInteger>(m_handle, [&](IInteger& n) { r = int32_t(n.GetRepresentation()); });
}

bool INodeInterface::GetFloatNodeValue(double& v) const {
  return With<IFloat>(m_handle, [&](IFloat& n) { v = n.GetValue(false, false); });
}
bool INodeInterface::SetFloatNodeValue(double v) const {
  INode* n = AsNode(m_handle);
  IFloat* f = Query<IFloat>(n);
  if (!f) return false;
  try {
    if (!Writable(*n)) return false;
    f->SetValue(Clamp(*f, v), true);
    return true;
  } catch (const GenICam::GenericException&) {
    return false;
  }
}
bool INodeInterface::GetFloatNodeMin(double& v) const { return With<IFloat>(m_handle, [&](IFloat& n) { v = n.GetMin(); }); }
bool INodeInterface::GetFloatNodeMax(double& v) const { return With<IFloat>(m_handle, [&](IFloat& n) { v = n.GetMax(); }); }
bool INodeInterface::GetFloatNodeIncrement(double& v) const {
  v = 1.0;
  return true;
}
bool INodeInterface::GetFloatNodeRepresentation(int32_t& r) const {
  return With<IFloat>(m_handle, [&](IFloat& n) { r = int32_t(n.GetRepresentation()); });
}
bool INodeInterface::GetFloatNodeUnit(std::string& unit) const {
  if (!m_handle) return false;
  // From here on a failure leaves the unit empty, while a null handle returned above without
  // touching it.
  unit.clear();
  return With<IFloat>(m_handle, [&](IFloat& n) { unit = n.GetUnit().c_str(); });
}

bool INodeInterface::GetStringNodeValue(std::string& value) const {
  INode* n = AsNode(m_handle);
  if (!n) return false;
  value.clear();
  try {
    // Text interfaces come before numeric ones, so an enumeration yields its symbolic name and not
    // its number.
    if (IString* s = Query<IString>(n)) {
      value = s->GetValue(false, false).c_str();
    } else if (IEnumeration* e = Query<IEnumeration>(n)) {
      value = e->ToString(false, false).c_str();
    } else if (IEnumEntry* e = Query<IEnumEntry>(n)) {
      value = e->GetSymbolic().c_str();
    } else if (IFloat* f = Query<IFloat>(n)) {
      // "%f" writes large values in full: the greatest double takes 309 digits, plus a point, six
      // decimals and perhaps a sign.
      char text[400];
      std::snprintf(text, sizeof text, "%f", f->GetValue(false, false));
      value = text;
    } else if (IInteger* i = Query<IInteger>(n)) {
      const int64_t v = i->GetValue(false, false);
      char text[32];
      // Hexadecimal text has no prefix and shows negative values in two's complement: 255 gives
      // "ff" and -1 gives sixteen f's.
      if (i->GetRepresentation() == HexNumber)
        std::snprintf(text, sizeof text, "%" PRIx64, uint64_t(v));
      else
        std::snprintf(text, sizeof text, "%" PRId64, v);
      value = text;
    } else if (IBoolean* b = Query<IBoolean>(n)) {
      value = b->GetValue(false, false) ? "1" : "0";
    } else {
      return false;
    }
    return true;
  } catch (const GenICam::GenericException&) {
    return false;
  }
}

bool INodeInterface::SetStringNodeValue(const std::string& text) const {
  INode* n = AsNode(m_handle);
  if (!n) return false;
  try {
    // This test covers commands as well, so a command that is not writable at the moment is
    // refused before Execute().
    if (!Writable(*n)) return false;
    if (IString* s = Query<IString>(n)) {
      s->SetValue(text.c_str(), true);
    } else if (IEnumeration* e = Query<IEnumeration>(n)) {
      e->FromString(text.c_str(), true);
    } else if (IFloat* f = Query<IFloat>(n)) {
      const char* begin = text.c_str();
      char* end = nullptr;
      errno = 0;
      const double v = std::strtod(begin, &end);
      // A number too large for a double, such as "1e999", is refused and not clamped to the
      // maximum.
      if (end == begin || errno == ERANGE) return false;
      f->SetValue(Clamp(*f, v), true);
    } else if (IInteger* i = Query<IInteger>(n)) {
      // Removing leading whitespace lets the prefix test below look at fixed positions, so " 0x1F"
      // is still recognised as hexadecimal.
      const std::string number = NormalizeNumberText(text);
      uint64_t v = 0;
      const bool hex = number.size() >= 2 && number[0] == '0' && number[1] == 'x';
      // "0x1F" is read as "1F" in base 16 and gives 31. Without the prefix the base is 10, so a
      // leading zero does not mean octal: "010" gives 10.
      if (!ParseUnsigned(hex ? number.substr(2) : number, hex ? 16 : 10, v)) return false;
      // The cast undoes the wrap of a negative number: "-5" arrives as 2^64 - 5 and is -5 again
      // before clamping.
      i->SetValue(Clamp(*i, int64_t(v)), true);
    } else if (IBoolean* b = Query<IBoolean>(n)) {
      const char* begin = text.c_str();
      char* end = nullptr;
      errno = 0;
      const long v = std::strtol(begin, &end, 10);
      // The limits are those of int because long is wider on some platforms. "2" counts as true,
      // while "true" has no digits and is refused.
      if (end == begin || errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
      b->SetValue(v != 0, true);
    } else if (ICommand* c = Query<ICommand>(n)) {
      // The text is not looked at: whatever string is passed starts the command.
      c->Execute(true);
    } else {
      return false;
    }
    return true;
  } catch (const GenICam::GenericException&) {
    return false;
  }
}

bool INodeInterface::GetStringNodeMaxLength(int64_t& length) const {
  std::string value, attribute;
  // The length is taken from the node's "Length" property as decimal text, and `length` is written
  // only once that text has been converted.
  if (!GetProperty("Length", value, attribute) || value.empty()) return false;
  const char* begin = value.c_str();
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE) return false;
  length = v;
  return true;
}

bool INodeInterface::GetBooleanNodeValue(bool& v) const {
  return With<IBoolean>(m_handle, [&](IBoolean& n) { v = n.GetValue(false, false); });
}
bool INodeInterface::SetBooleanNodeValue(bool v) const {
  INode* n = AsNode(m_handle);
  IBoolean* b = Query<IBoolean>(n);
  if (!b) return false;
  try {
    if (!Writable(*n)) return false;
    b->SetValue(v, true);
    return true;
  } catch (const GenICam::GenericException&) {
    return false;
  }
}
// Execute() starts the command without waiting for its end; CommandNodeIsDone() is there to poll
// for that.
bool INodeInterface::CommandNodeExecute() const { return With<ICommand>(m_handle, [](ICommand& n) { n.Execute(true); }); }
bool INodeInterface::CommandNodeIsDone(bool& d) const {
  return With<ICommand>(m_handle, [&](ICommand& n) { d = n.IsDone(true); });
}
bool INodeInterface::GetRegisterNodeAddress(int64_t& a) const {
  return With<IRegister>(m_handle, [&](IRegister& n) { a = n.GetAddress(); });
}
bool INodeInterface::GetRegisterNodeLength(int64_t& l) const {
  return With<IRegister>(m_handle, [&](IRegister& n) { l = n.GetLength(); });
}
bool INodeInterface::GetRegisterNodeValue(uint8_t* buffer, int64_t length) const {
  // GenApi fills the caller's memory directly, so `buffer` must have room for `length` bytes.
  return With<IRegister>(m_handle, [&](IRegister& n) { n.Get(buffer, length, false, false); });
}
bool INodeInterface::SetRegisterNodeValue(const uint8_t* buffer, int64_t length) const {
  return With<IRegister>(m_handle, [&](IRegister& n) { n.Set(buffer, length, true); });
}

bool INodeInterface::GetEnumNodeEntriesList(std::vector<INodeInterface>& entries) const {
  return With<IEnumeration>(m_handle, [&](IEnumeration& n) {
    // `entries` is filled only after GetEntries() has succeeded, so a node that is not an
    // enumeration leaves it as it was.
    NodeList_t list;
    n.GetEntries(list);
    FillNodes(list, entries);
  });
}
bool INodeInterface::GetEnumNodeValuesList(std::vector<std::string>& symbolics) const {
  return With<IEnumeration>(m_handle, [&](IEnumeration& n) {
    StringList_t list;
    n.GetSymbolics(list);
    symbolics.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) symbolics[i] = list[i].c_str();
  });
}
void INodeInterface::GetSubFeatures(std::vector<INodeInterface>& features) const {
  features.clear();
  INode* n = AsNode(m_handle);
  if (!n) return;
  try {
    // A category lists its features; other nodes list the children they depend on for reading.
    if (ICategory* c = Query<ICategory>(n)) {
      FeatureList_t list;
      c->GetFeatures(list);
      FillFeatures(list, features);
    } else {
      NodeList_t list;
      n->GetChildren(list, ctReadingChildren);
      FillNodes(list, features);
    }
  } catch (const GenICam::GenericException&) {
    features.clear();
  }
}
void INodeInterface::GetSelectedFeatures(std::vector<INodeInterface>& features) const {
  features.clear();
  // Cleared again on failure because FillFeatures() may have set part of the list before an error.
  if (!With<ISelector>(m_handle, [&](ISelector& s) {
        FeatureList_t list;
        s.GetSelectedFeatures(list);
        FillFeatures(list, features);
      }))
    features.clear();
}
void INodeInterface::GetSelectingFeatures(std::vector<INodeInterface>& features) const {
  features.clear();
  if (!With<ISelector>(m_handle, [&](ISelector& s) {
        FeatureList_t list;
        s.GetSelectingFeatures(list);
        FillFeatures(list, features);
      }))
    features.clear();
}
bool INodeInterface::IsSelector() const {
  bool selector = false;
  // The flag is needed besides the result of With(), which only says that the call went through. A
  // node can offer ISelector and still select nothing.
  return With<ISelector>(m_handle, [&](ISelector& s) { selector = s.IsSelector(); }) && selector;
}

}  // namespace tsx
