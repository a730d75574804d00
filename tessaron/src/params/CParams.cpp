/*
 * Backs a node map with plain fields instead of device memory. The constructor loads the
 * description and makes a field for each register address it finds. From then on the node map
 * moves raw bytes through Read and Write, while the algorithm works on the same fields through
 * typed pointers. No lock is taken here.
 */
#include "params/CParams.h"

#include <algorithm>
#include <cstring>

namespace tsx {

template <class Base>
TRegisterSet<Base>::TRegisterSet(const std::string& className) {
  // `this->` is required: Base is a template parameter, so the compiler would not look for the
  // name in it otherwise.
  this->LoadXmlResource(className);
  GenApi::NodeList_t nodes;
  this->NodeMap()._GetNodes(nodes);
  for (GenApi::INode* node : nodes) {
    // Nodes without a register of their own, such as categories, get no field.
    auto* reg = dynamic_cast<GenApi::IRegister*>(node);
    if (!reg) continue;
    Field field;
    field.length = reg->GetLength();
    if (dynamic_cast<GenApi::IFloat*>(node))
      field.kind = Field::kFloat;
    else if (dynamic_cast<GenApi::IString*>(node))
      field.kind = Field::kText;
    // emplace keeps the first entry, so register nodes sharing an address share one field with the
    // kind and length of the first.
    m_fields.emplace(reg->GetAddress(), field);
  }
}

template <class Base>
typename TRegisterSet<Base>::Field* TRegisterSet<Base>::Find(int64_t address, typename Field::Kind kind) {
  auto it = m_fields.find(address);
  // A field of another kind counts as absent, so a caller never gets a member that Read and Write
  // do not use.
  return it != m_fields.end() && it->second.kind == kind ? &it->second : nullptr;
}

// The pointer stays valid as long as the set lives: only the constructor adds fields, and std::map
// does not move its elements.
template <class Base>
int32_t* TRegisterSet<Base>::Integer(int64_t address) {
  Field* f = Find(address, Field::kInteger);
  return f ? &f->integer : nullptr;
}
template <class Base>
double* TRegisterSet<Base>::Float(int64_t address) {
  Field* f = Find(address, Field::kFloat);
  return f ? &f->real : nullptr;
}
template <class Base>
std::string* TRegisterSet<Base>::Text(int64_t address) {
  Field* f = Find(address, Field::kText);
  return f ? &f->text : nullptr;
}

template <class Base>
void TRegisterSet<Base>::Read(void* buffer, int64_t address, int64_t length) {
  auto it = m_fields.find(address);
  // The address must be the start of a register: with a field at 0x100, 0x104 is not found and the
  // buffer stays untouched.
  if (it == m_fields.end() || length <= 0) return;
  Field& f = it->second;
  auto* out = static_cast<char*>(buffer);
  switch (f.kind) {
    case Field::kInteger:
      std::memcpy(out, &f.integer, std::size_t(std::min<int64_t>(length, 4)));
      break;
    case Field::kFloat: {
      const float value = float(f.real);
      std::memcpy(out, &value, std::size_t(std::min<int64_t>(length, 4)));
      break;
    }
    case Field::kText: {
      // The text and its zero, bounded by both the register and the buffer.
      const int64_t room = std::min(length, f.length);
      // For a text of 10 characters, a register of 16 bytes and a buffer of 8, room is 8, n is 7
      // and the zero goes to out[7].
      const std::size_t n = std::min(f.text.size(), std::size_t(room - 1));
      std::memcpy(out, f.text.data(), n);
      out[n] = '\0';
      break;
    }
  }
}

template <class Base>
void TRegisterSet<Base>::Write(const void* buffer, int64_t address, int64_t length) {
  auto it = m_fields.find(address);
  if (it == m_fields.end() || length <= 0) return;
  Field& f = it->second;
  const auto* in = static_cast<const char*>(buffer);
  switch (f.kind) {
    case Field::kInteger:
      // Cleared first so that a write shorter than 4 bytes leaves no bytes of the old value
      // behind.
      f.integer = 0;
      std::memcpy(&f.integer, in, std::size_t(std::min<int64_t>(length, 4)));
      break;
    case Field::kFloat: {
      float value = 0;
      std::memcpy(&value, in, std::size_t(std::min<int64_t>(length, 4)));
      // Holds the value as rounded to single precision: 0.1 comes back as about 0.100000001.
      f.real = double(value);
      break;
    }
    case Field::kText: {
      // A text that leaves no room for its zero in the register is refused,
      // not cut.
      const std::size_t limit = std::size_t(std::min(length, f.length));
      // The scan stops at the limit because the buffer may lack a zero. In a register of 8 bytes 7
      // characters are stored, while 8 give n = 8 and throw, before the old text is touched.
      const std::size_t n = strnlen(in, limit);
      if (n >= std::size_t(f.length)) throw OUT_OF_RANGE_EXCEPTION("text of %zu characters in a register of %lld bytes",
                                                                   n, static_cast<long long>(f.length));
      f.text.assign(in, n);
      break;
    }
  }
}

// The member definitions are visible only here and the header declares these instantiations
// extern, so another Base needs a line in both places.
template class TRegisterSet<CParams>;
template class TRegisterSet<CResults>;

}  // namespace tsx
