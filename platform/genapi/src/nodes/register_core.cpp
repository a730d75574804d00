#include "nodes/register_core.h"

#include <string_view>

#include "loader/loader.h"
#include "loader/parse_util.h"
#include "nodes/node.h"
#include "nodes/node_kinds.h"
#include "nodes/port.h"

namespace GenApi::impl {

uint64_t LoadUnsigned(const uint8_t* bytes, size_t length, EEndianess endianess) {
  uint64_t v = 0;
  for (size_t i = 0; i < length; ++i) {
    const size_t at = endianess == BigEndian ? i : length - 1 - i;
    v = v << 8 | bytes[at];
  }
  return v;
}

void StoreUnsigned(uint64_t value, uint8_t* bytes, size_t length, EEndianess endianess) {
  for (size_t i = 0; i < length; ++i) {
    const size_t at = endianess == BigEndian ? length - 1 - i : i;
    bytes[at] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

RegisterCore::RegisterCore(Node& owner) : m_owner(owner), m_terms(owner.Map().Arena()) {}

void RegisterCore::Parse(const pugi::xml_node& element, Loader& loader) {
  const std::string_view name = m_owner.Name();
  // One scan counts the address terms and finds the first of each single
  // element; the terms follow in a second (their node slots are bound by
  // address, so the vector is sized first).
  const char *length = nullptr, *pLength = nullptr, *pPort = nullptr, *accessMode = nullptr, *cachable = nullptr,
             *endianess = nullptr;
  size_t count = 0;
  auto first = [](const char*& slot, const ChildElement& c) {
    if (!slot) slot = c.text;
  };
  static const uint64_t kAddress = TagKey("Address"), kPAddress = TagKey("pAddress"),
                        kIntSwissKnife = TagKey("IntSwissKnife"), kPIndex = TagKey("pIndex"), kLength = TagKey("Length"),
                        kPLength = TagKey("pLength"), kPPort = TagKey("pPort"), kAccessMode = TagKey("AccessMode"),
                        kCachable = TagKey("Cachable"), kEndianess = TagKey("Endianess");
  const std::vector<ChildElement>& children = ChildElements(element);
  for (const ChildElement& c : children) {
    if (HasTag(c, "Address", kAddress) || HasTag(c, "pAddress", kPAddress) ||
        HasTag(c, "IntSwissKnife", kIntSwissKnife) || HasTag(c, "pIndex", kPIndex))
      ++count;
    else if (HasTag(c, "Length", kLength)) first(length, c);
    else if (HasTag(c, "pLength", kPLength)) first(pLength, c);
    else if (HasTag(c, "pPort", kPPort)) first(pPort, c);
    else if (HasTag(c, "AccessMode", kAccessMode)) first(accessMode, c);
    else if (HasTag(c, "Cachable", kCachable)) first(cachable, c);
    else if (HasTag(c, "Endianess", kEndianess)) first(endianess, c);
  }
  m_terms.reserve(count);
  int embedded = 0;
  for (const ChildElement& c : children) {
    if (!count) break;
    if (HasTag(c, "Address", kAddress)) {
      m_terms.push_back({});
      m_terms.back().constant = ParseInteger(c.text, name, "Address");
    } else if (HasTag(c, "pAddress", kPAddress)) {
      m_terms.push_back({});
      loader.Bind(m_owner, &m_terms.back().node, c.text, Link::Read);
    } else if (HasTag(c, "IntSwissKnife", kIntSwissKnife)) {
      m_terms.push_back({});
      m_terms.back().node = &loader.Create(c.node(), &MakeIntSwissKnife, true,
                                            loader.MapText({name, "._Address", std::to_string(embedded++)}));
      loader.AddLink(m_owner, *m_terms.back().node, Link::Read);
    } else if (HasTag(c, "pIndex", kPIndex)) {
      m_terms.push_back({});
      Term& t = m_terms.back();
      t.indexed = true;
      loader.Bind(m_owner, &t.node, c.text, Link::Read);
      if (pugi::xml_attribute o = c.node().attribute("Offset"))
        t.offset = ParseInteger(o.value(), name, "Offset");
      else if (pugi::xml_attribute p = c.node().attribute("pOffset"))
        loader.Bind(m_owner, &t.offsetNode, p.value(), Link::Read);
      else
        t.offsetFromLength = true;
    } else {
      continue;
    }
    if (m_terms.size() == count) break;
  }
  if (length) m_length = ParseInteger(length, name, "Length");
  if (pLength) loader.Bind(m_owner, &m_lengthNode, pLength, Link::Read);
  if (pPort) loader.Bind(m_owner, &m_portNode, pPort, Link::Read);
  if (accessMode && !TakesDefault(accessMode, name, "AccessMode", "RO"))
    m_mode = ParseAccessMode(accessMode, name, "AccessMode");
  if (cachable && !TakesDefault(cachable, name, "Cachable", "WriteThrough")) m_caching = ParseCachingMode(cachable, name);
  if (endianess && !TakesDefault(endianess, name, "Endianess", "LittleEndian"))
    m_endianess = ParseEndianess(endianess, name);
}

void RegisterCore::Finish() {
  const std::string_view name = m_owner.Name();
  if (!m_portNode) throw RUNTIME_EXCEPTION("Register '%s' names no pPort", name.data());
  m_port = m_portNode->AsPort();
  if (!m_port) throw RUNTIME_EXCEPTION("Register '%s': pPort '%s' is no port", name.data(), m_portNode->Name().data());
  if (m_terms.empty()) throw RUNTIME_EXCEPTION("Register '%s' has no address", name.data());
  if (!m_lengthNode && m_length <= 0) throw RUNTIME_EXCEPTION("Register '%s' has no length", name.data());
}

int64_t RegisterCore::Length() const {
  const int64_t length = m_lengthNode ? m_lengthNode->ValueAsInt(false, false) : m_length;
  if (length <= 0 || length > kMaxRegisterLength)
    throw RUNTIME_EXCEPTION("Register '%s' has the length %lld (at most %lld)", m_owner.Name().data(),
                            static_cast<long long>(length), static_cast<long long>(kMaxRegisterLength));
  return length;
}

int64_t RegisterCore::Address() const {
  uint64_t address = 0;
  for (const Term& t : m_terms) {
    if (!t.node) {
      address += static_cast<uint64_t>(t.constant);
    } else if (!t.indexed) {
      address += static_cast<uint64_t>(t.node->ValueAsInt(false, false));
    } else {
      const int64_t offset = t.offsetNode ? t.offsetNode->ValueAsInt(false, false) : t.offsetFromLength ? Length() : t.offset;
      address += static_cast<uint64_t>(t.node->ValueAsInt(false, false)) * static_cast<uint64_t>(offset);
    }
  }
  return static_cast<int64_t>(address);
}

bool RegisterCore::ConstantAddress(int64_t& address) const {
  uint64_t sum = 0;
  for (const Term& t : m_terms) {
    if (t.node) return false;
    sum += static_cast<uint64_t>(t.constant);
  }
  address = static_cast<int64_t>(sum);
  return true;
}

EAccessMode RegisterCore::AccessMode() const {
  // A register whose address or length cannot be read now cannot be reached.
  auto readable = [](const Node* n) { return !n || IsReadable(n->GetAccessMode()); };
  if (!readable(m_lengthNode)) return NA;
  for (const Term& t : m_terms)
    if (!readable(t.node) || !readable(t.offsetNode)) return NA;
  return CombineAccess(m_mode, m_port->GetAccessMode());
}

const std::vector<uint8_t>& RegisterCore::Read(bool ignoreCache) {
  const int64_t address = Address();
  const int64_t length = Length();
  if (!ignoreCache && m_valid && m_cacheAddress == address && static_cast<int64_t>(m_cache.size()) == length)
    return m_cache;
  m_port->CheckReach(address, length);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  m_port->Read(bytes.data(), address, length);
  if (m_caching == NoCache) {
    m_scratch.swap(bytes);
    return m_scratch;
  }
  m_cache.swap(bytes);
  m_cacheAddress = address;
  m_valid = true;
  return m_cache;
}

void RegisterCore::Write(const uint8_t* bytes, size_t length) {
  const int64_t address = Address();
  NodeMap& map = m_owner.Map();
  m_port->CheckReach(address, static_cast<int64_t>(length));
  try {
    m_port->Write(bytes, address, static_cast<int64_t>(length));
  } catch (...) {
    // The device may hold anything now: read it again next time.
    m_valid = false;
    map.Changed(m_owner, false);
    throw;
  }
  if (m_caching == WriteThrough) {
    m_cache.assign(bytes, bytes + length);
    m_cacheAddress = address;
    m_valid = true;
  } else {
    m_valid = false;
  }
  map.Changed(m_owner, false);
}

}  // namespace GenApi::impl
