// Text of description elements turned into values; a malformed text raises
// RuntimeException naming the node and element.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "GenApi/Types.h"

namespace GenApi::impl {

std::string_view TrimSpaces(std::string_view text);
// Texts mostly have no white space around them: those take no call (every
// white space character is at most ' ').
inline std::string_view Trim(std::string_view text) {
  if (!text.empty() && static_cast<unsigned char>(text.front()) > ' ' && static_cast<unsigned char>(text.back()) > ' ')
    return text;
  return TrimSpaces(text);
}

// Decimal or 0x-hexadecimal, optionally signed; hexadecimal texts up to 64
// bits wrap into the signed range.
bool TryParseInteger(std::string_view text, int64_t& value);
bool TryParseFloat(std::string_view text, double& value);

// An optional element left empty: warns once, naming the node, the element
// and the default that stays, and returns true (the caller keeps its
// default). False for any other text, which the caller parses.
bool TakesDefaultSlow(const char* text, std::string_view node, const char* element, const char* defaultText);
// Texts mostly begin with a printable character: those take no call.
inline bool TakesDefault(const char* text, std::string_view node, const char* element, const char* defaultText) {
  if (static_cast<unsigned char>(*text) > ' ') return false;
  return TakesDefaultSlow(text, node, element, defaultText);
}
// One warning line of a load (SetLoadWarningHandler).
void LoadWarning(const std::string& line);

int64_t ParseInteger(std::string_view text, std::string_view node, const char* element);
double ParseFloat(std::string_view text, std::string_view node, const char* element);
// Hexadecimal, with or without 0x (chunk ids, event ids).
uint64_t ParseHex(std::string_view text, std::string_view node, const char* element);
bool ParseYesNo(std::string_view text, std::string_view node, const char* element);
EAccessMode ParseAccessMode(std::string_view text, std::string_view node, const char* element);
ECachingMode ParseCachingMode(std::string_view text, std::string_view node);
EEndianess ParseEndianess(std::string_view text, std::string_view node);
ESign ParseSign(std::string_view text, std::string_view node);
EVisibility ParseVisibility(std::string_view text, std::string_view node);
ERepresentation ParseRepresentation(std::string_view text, std::string_view node);
EDisplayNotation ParseDisplayNotation(std::string_view text, std::string_view node);

// The first eight bytes of a tag (zero-padded) as one word: tags are
// compared by word and length first, by bytes only beyond the eighth.
inline uint64_t TagKey(std::string_view tag) {
  uint64_t key = 0;
  if (tag.size() >= 8) {
    std::memcpy(&key, tag.data(), 8);
    return key;
  }
  for (size_t i = 0; i < tag.size(); ++i) key |= static_cast<uint64_t>(static_cast<unsigned char>(tag[i])) << (8 * i);
  return key;
}

// How descriptions are parsed. An element's leading text is kept in the
// element's own record (parse_embed_pcdata) rather than in a text node of
// its own: about half the records, which the loader walks again.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_trim_pcdata | pugi::parse_embed_pcdata;

// The description's text as the loader parses it: a copy of its own with
// kTextPadding zero bytes after the end, so that names and texts inside it
// can be measured and compared a word at a time. While a ParsedText lives,
// the thread's loads read texts in [begin, end) that way; texts elsewhere
// (documents the loader makes itself, descriptions pugixml converted from
// another encoding) are read with the C string functions.
constexpr size_t kTextPadding = 16;
class ParsedText {
 public:
  ParsedText(const char* begin, const char* end);
  ~ParsedText();
  ParsedText(const ParsedText&) = delete;
  ParsedText& operator=(const ParsedText&) = delete;

 private:
  const char* m_outerBegin;
  const char* m_outerEnd;
};

namespace detail {
// The parsed text that may be read a word at a time (ParsedText).
inline thread_local const char* t_textBegin = nullptr;
inline thread_local const char* t_textEnd = nullptr;
}  // namespace detail

// strlen, a word at a time on parsed text.
inline size_t TextSize(const char* text) {
  const auto at = reinterpret_cast<uintptr_t>(text);
  if (at < reinterpret_cast<uintptr_t>(detail::t_textBegin) || at >= reinterpret_cast<uintptr_t>(detail::t_textEnd))
    return std::strlen(text);
  for (size_t n = 0;; n += 8) {
    uint64_t w;
    std::memcpy(&w, text + n, sizeof w);
    // The high bit of each zero byte; the lowest set one is exact.
    if (const uint64_t zeros = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull)
      return n + (__builtin_ctzll(zeros) >> 3);
  }
}
inline std::string_view TextView(const char* text) { return {text, TextSize(text)}; }

// The element's Name attribute and whether its NameSpace is Standard (read
// with its child elements while the element's scope is open).
std::string_view NameAttribute(const pugi::xml_node& element);
bool StandardNameSpace(const pugi::xml_node& element);

// A child element of a node element (plain data: tables are filled without
// calls into pugixml).
struct ChildElement {
  std::string_view tag;
  uint64_t key;        // TagKey(tag)
  const char* text;    // its text (ElementText)
  const void* record;  // its pugi::xml_node_struct
  bool structured;     // it holds elements of its own
  bool attributed;     // it has attributes

  pugi::xml_node node() const {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(record)));
  }
};

// A child element of the description's root or of a group.
struct ElementRef {
  std::string_view tag;
  const void* record;  // its pugi::xml_node_struct

  pugi::xml_node node() const {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(record)));
  }
};
// Appends the child elements of `parent`, in document order, to `out`.
void AppendChildElements(const pugi::xml_node& parent, std::vector<ElementRef>& out);

// The loader builds each node element inside a scope of that element, which
// reads its child elements once; lookups of the element's children inside
// the scope search that table instead of walking the document again.
class ElementScope {
 public:
  explicit ElementScope(const pugi::xml_node& element);
  ~ElementScope();
  ElementScope(const ElementScope&) = delete;
  ElementScope& operator=(const ElementScope&) = delete;
};

// One of 64 bits for a tag (key is TagKey(tag)).
inline uint64_t TagBit(uint64_t key, size_t size) {
  return uint64_t{1} << ((key * 0x9E3779B97F4A7C15ull + size) >> 58);
}

// An element's child elements, in document order, and the union of their
// TagBits: a tag whose bit is clear names none of them.
struct ChildTable {
  std::vector<ChildElement> children;
  uint64_t tags = 0;
  // The element's own Name and NameSpace attributes (null: none).
  const char* name = nullptr;
  const char* nameSpace = nullptr;
  // Texts joined from pieces while no JoinedTextStore is open (a vector:
  // tables are made on the stack, and an empty one allocates nothing).
  std::vector<std::unique_ptr<char[]>> joined;
};

// An element's text is all of its character data: a comment or a CDATA
// section inside it splits the text into pieces that pugixml keeps apart
// (the first in the element, the others in children of their own), and the
// pieces are joined as they stand in the document, without a separator.
// While a JoinedTextStore lives, the thread's joined texts are kept in its
// memory (the node map's: they last as long as the map); outside one, in
// the table that reads them, valid as long as its children.
class JoinedTextStore {
 public:
  explicit JoinedTextStore(std::pmr::memory_resource& memory);
  ~JoinedTextStore();
  JoinedTextStore(const JoinedTextStore&) = delete;
  JoinedTextStore& operator=(const JoinedTextStore&) = delete;

 private:
  std::pmr::memory_resource* m_outer;
};
namespace detail {
// The innermost open scope's element record and its table (null: none), so
// that look-ups inside it take no call.
inline thread_local const void* t_scopeElement = nullptr;
inline thread_local const ChildTable* t_scopeTable = nullptr;
const ChildTable& ChildElementTableOutside(const pugi::xml_node& element);
}  // namespace detail

inline const ChildTable& ChildElementTable(const pugi::xml_node& element) {
  static_assert(sizeof(pugi::xml_node) == sizeof(void*), "a node handle is its record's pointer");
  const void* record;
  std::memcpy(&record, &element, sizeof record);
  if (record && record == detail::t_scopeElement) return *detail::t_scopeTable;
  return detail::ChildElementTableOutside(element);
}

inline const std::vector<ChildElement>& ChildElements(const pugi::xml_node& element) {
  return ChildElementTable(element).children;
}

// Whether c is a `name` element; key is TagKey(name).
inline bool HasTag(const ChildElement& c, std::string_view name, uint64_t key) {
  return c.key == key && c.tag.size() == name.size() &&
         (name.size() <= 8 || std::memcmp(c.tag.data() + 8, name.data() + 8, name.size() - 8) == 0);
}

// The text of the first child element of that name, or null.
inline const char* ChildText(const pugi::xml_node& element, std::string_view name) {
  const uint64_t key = TagKey(name);
  const ChildTable& table = ChildElementTable(element);
  if (!(table.tags & TagBit(key, name.size()))) return nullptr;
  for (const ChildElement& c : table.children)
    if (HasTag(c, name, key)) return c.text;
  return nullptr;
}

// Calls f(const ChildElement&) for each child element of that name.
template <class F>
void ForEachChild(const pugi::xml_node& element, std::string_view name, F&& f) {
  const uint64_t key = TagKey(name);
  const ChildTable& table = ChildElementTable(element);
  if (!(table.tags & TagBit(key, name.size()))) return;
  for (const ChildElement& c : table.children)
    if (HasTag(c, name, key)) f(c);
}

}  // namespace GenApi::impl
