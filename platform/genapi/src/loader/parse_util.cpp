/*
 * Converts the text of description elements into typed values, and reads an element's children
 * into tables that can be searched without walking the document again. The Parse functions raise
 * an exception naming node and element when a text does not fit; the Try functions return false
 * instead. An ElementScope fills its table through Read, which follows pugixml's records directly
 * if RawLayout confirms their layout and uses the accessors otherwise. Open scopes, text bounds
 * and the joined-text memory are per-thread and nest, so their guard objects must end in reverse
 * order on the thread that made them.
 */
#include "loader/parse_util.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "GenApi/NodeMapFactory.h"

namespace GenApi::impl {
namespace {

// The views need not end in a NUL, so each is printed with an explicit length. Being noreturn, a
// call to this can end a Parse function that has no value left to return.
[[noreturn]] void Bad(std::string_view node, const char* element, std::string_view text, const char* what) {
  throw RUNTIME_EXCEPTION("Node '%.*s': element %s holds '%.*s', which is not %s", static_cast<int>(node.size()), node.data(), element,
                          static_cast<int>(text.size()), text.data(), what);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Callers must test for -1 before widening the result: cast to uint64_t it would set every bit of
// the number being built.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Guards handler and context as a pair, so that a warning cannot reach one handler with the
// context of another.
std::mutex g_warningMutex;
LoadWarningHandler g_warningHandler = nullptr;
void* g_warningContext = nullptr;

}  // namespace

// The handler runs with the mutex held, so calls from different threads do not overlap. It must
// not itself call LoadWarning or SetLoadWarningHandler, because the mutex is not recursive.
void LoadWarning(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_warningMutex);
  if (g_warningHandler) {
    g_warningHandler(line.c_str(), g_warningContext);
  } else {
    std::fprintf(stderr, "GenApi warning: %s\n", line.c_str());
  }
}

// Reached when the first character is at most a space, which includes the NUL of an empty text. "
// 5" trims to "5" and returns false without a warning; two spaces trim to nothing, warn and return
// true.
bool TakesDefaultSlow(const char* text, std::string_view node, const char* element, const char* defaultText) {
  if (!TrimSpaces(text).empty()) return false;
  LoadWarning("Node '" + std::string(node) + "': element " + element + " is empty; it keeps its default, " +
              defaultText);
  return true;
}

// The result is a view of the same characters, valid only as long as they are; a text of white
// space alone gives an empty view.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Writes value only on success, so a caller's variable is untouched when this returns false.
bool TryParseInteger(std::string_view text, int64_t& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  // A bare "0x" is too short for this branch and fails in the decimal one, at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    // Sixteen digits fill 64 bits. Leading zeros count too, so a seventeen-digit text is refused
    // whatever its value.
    if (text.size() > 16) return false;
    for (char c : text) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      magnitude = magnitude << 4 | static_cast<uint64_t>(d);
    }
  } else {
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      const uint64_t d = static_cast<uint64_t>(c - '0');
      // Tested before the multiplication, which could otherwise wrap and let an oversized number
      // through as a small one.
      if (magnitude > (UINT64_MAX - d) / 10) return false;
      magnitude = magnitude * 10 + d;
    }
    if (!negative && magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    // The negative range holds one value more: "-9223372036854775808" is accepted, while the same
    // digits without the sign are refused.
    if (negative && magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
  }
  // Subtracting as unsigned is defined even for a magnitude of 2^63, where negating an int64_t
  // would overflow. "-0x10" gives -16, and "0xFFFFFFFFFFFFFFFF" gives -1.
  value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

bool TryParseFloat(std::string_view text, double& value) {
  text = Trim(text);
  if (text.empty()) return false;
  int64_t asInt;
  // Unsigned-looking hexadecimal integers take the same route as in integer elements, so
  // "0xFFFFFFFFFFFFFFFF" is -1.0 here and not about 1.8e19. A text such as "0x1.8" fails that
  // parse and goes on to strtod.
  if (text.size() > 2 && (text[1] == 'x' || text[1] == 'X') && TryParseInteger(text, asInt)) {
    value = static_cast<double>(asInt);
    return true;
  }
  // strtod reads up to a NUL, which a view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(copy.c_str(), &end);
  // The whole text must be used up: for "1.5 mm" strtod stops after "1.5" and the text is refused.
  if (end != copy.c_str() + copy.size()) return false;
  value = v;
  return true;
}

int64_t ParseInteger(std::string_view text, std::string_view node, const char* element) {
  int64_t v;
  if (!TryParseInteger(text, v)) Bad(node, element, text, "an integer");
  return v;
}

double ParseFloat(std::string_view text, std::string_view node, const char* element) {
  double v;
  if (!TryParseFloat(text, v)) Bad(node, element, text, "a number");
  return v;
}

// Digits are hexadecimal even without a prefix, so "10" gives 16. A sign is refused, and all 64
// bits are kept as an unsigned value. Bad receives the untrimmed text, so the message shows it as
// it stands in the description.
uint64_t ParseHex(std::string_view text, std::string_view node, const char* element) {
  std::string_view t = Trim(text);
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  if (t.empty() || t.size() > 16) Bad(node, element, text, "a hexadecimal number");
  uint64_t v = 0;
  for (char c : t) {
    const int d = HexDigit(c);
    if (d < 0) Bad(node, element, text, "a hexadecimal number");
    v = v << 4 | static_cast<uint64_t>(d);
  }
  return v;
}

// The words are matched exactly, as in the enumeration parsers below: "yes" or "1" raises an
// exception.
bool ParseYesNo(std::string_view text, std::string_view node, const char* element) {
  text = Trim(text);
  if (text == "Yes") return true;
  if (text == "No") return false;
  Bad(node, element, text, "Yes or No");
}

EAccessMode ParseAccessMode(std::string_view text, std::string_view node, const char* element) {
  text = Trim(text);
  if (text == "RW") return RW;
  if (text == "RO") return RO;
  if (text == "WO") return WO;
  if (text == "NA") return NA;
  if (text == "NI") return NI;
  Bad(node, element, text, "an access mode");
}

ECachingMode ParseCachingMode(std::string_view text, std::string_view node) {
  text = Trim(text);
  if (text == "WriteThrough") return WriteThrough;
  if (text == "WriteAround") return WriteAround;
  if (text == "NoCache") return NoCache;
  Bad(node, "Cachable", text, "a caching mode");
}

EEndianess ParseEndianess(std::string_view text, std::string_view node) {
  text = Trim(text);
  if (text == "LittleEndian") return LittleEndian;
  if (text == "BigEndian") return BigEndian;
  Bad(node, "Endianess", text, "LittleEndian or BigEndian");
}

ESign ParseSign(std::string_view text, std::string_view node) {
  text = Trim(text);
  if (text == "Unsigned") return Unsigned;
  if (text == "Signed") return Signed;
  Bad(node, "Sign", text, "Signed or Unsigned");
}

EVisibility ParseVisibility(std::string_view text, std::string_view node) {
  text = Trim(text);
  if (text == "Beginner") return Beginner;
  if (text == "Expert") return Expert;
  if (text == "Guru") return Guru;
  if (text == "Invisible") return Invisible;
  Bad(node, "Visibility", text, "a visibility");
}

ERepresentation ParseRepresentation(std::string_view text, std::string_view node) {
  text = Trim(text);
  // A static table, built once; a new representation needs only an entry here.
  static const std::pair<const char*, ERepresentation> kNames[] = {
      {"Linear", Linear},       {"Logarithmic", Logarithmic}, {"Boolean", Boolean},      {"PureNumber", PureNumber},
      {"HexNumber", HexNumber}, {"IPV4Address", IPV4Address}, {"MACAddress", MACAddress}};
  for (const auto& [name, value] : kNames)
    if (text == name) return value;
  Bad(node, "Representation", text, "a representation");
}

EDisplayNotation ParseDisplayNotation(std::string_view text, std::string_view node) {
  text = Trim(text);
  if (text == "Automatic") return fnAutomatic;
  if (text == "Fixed") return fnFixed;
  if (text == "Scientific") return fnScientific;
  Bad(node, "DisplayNotation", text, "a display notation");
}

namespace {

// One open element and its table. Scopes are held by pointer in the pool because t_top, outer and
// detail::t_scopeTable refer to them while the pool's vector may grow and move its entries.
struct Scope {
  const void* element = nullptr;
  ChildTable table;
  Scope* outer = nullptr;
};

// Scopes are reused (their tables keep their room); t_top is the innermost
// open one, linked to the scopes around it.
thread_local std::vector<std::unique_ptr<Scope>> t_pool;
// The first t_open entries of t_pool belong to open scopes; those after them are free for reuse.
thread_local size_t t_open = 0;
thread_local Scope* t_top = nullptr;

using detail::t_textBegin;
using detail::t_textEnd;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are read with their first byte lowest");

// The bounds of the parsed text, read once by a walk (stores of text
// pointers into a table could otherwise alias them and force a reload per
// element).
struct TextBounds {
  // With no ParsedText open both bounds are zero, so Holds is false for every pointer and the C
  // string functions are used.
  uintptr_t begin = reinterpret_cast<uintptr_t>(t_textBegin);
  uintptr_t end = reinterpret_cast<uintptr_t>(t_textEnd);
  bool Holds(const char* text) const {
    const auto at = reinterpret_cast<uintptr_t>(text);
    return at >= begin && at < end;
  }
};

bool Padded(const char* text) { return TextBounds().Holds(text); }

// Reads eight bytes however short the text is, so the address must lie in parsed text, whose zero
// padding takes up the overrun. Copying with memcpy allows any alignment.
uint64_t Word(const char* at) {
  uint64_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

// The high bit of each zero byte of w; the lowest set bit is exact (a borrow
// only marks bytes above a zero one).
uint64_t ZeroBytes(uint64_t w) { return (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull; }

// For a text of ten characters the first word has no zero byte; in the second the lowest mark is
// bit 23, and 8 + (23 >> 3) = 10.
size_t PaddedSize(const char* text) {
  for (size_t n = 0;; n += 8)
    if (const uint64_t zeros = ZeroBytes(Word(text + n))) return n + (__builtin_ctzll(zeros) >> 3);
}

// A tag and its TagKey; inside the parsed text both come from one word.
std::string_view TagOf(const char* name, uint64_t& key, const TextBounds& bounds) {
  if (!name) {
    key = 0;
    return "";
  }
  if (!bounds.Holds(name)) {
    const std::string_view tag = name;
    key = TagKey(tag);
    return tag;
  }
  const uint64_t w = Word(name);
  if (const uint64_t zeros = ZeroBytes(w)) {
    const size_t size = __builtin_ctzll(zeros) >> 3;
    // Clears the bytes from the NUL on, which belong to whatever follows in the document; the key
    // would otherwise differ from TagKey's. For "Max" the mark is bit 31, the size 3, and the low
    // 24 bits are kept. The size is at most 7 here, so the shift stays below 64.
    key = w & ((uint64_t{1} << (8 * size)) - 1);
    return {name, size};
  }
  key = w;
  return {name, 8 + PaddedSize(name + 8)};
}

// Whether the NUL-terminated text equals name.
bool TextIs(const char* text, std::string_view name) {
  // Up to fourteen characters and their NUL fit in two words and leave the second mask a shift of
  // at most 56 bits.
  if (Padded(text) && name.size() < 15) {
    // name and its NUL, by words.
    uint64_t want[2] = {0, 0};
    std::memcpy(want, name.data(), name.size());
    const size_t n = name.size() + 1;
    // The NUL takes part in the comparison, so a longer text that merely starts with name does not
    // match. A name of seven characters needs the whole word, and a shift by 64 would be
    // undefined, hence the special case.
    if (n <= 8) return (Word(text) & ((n == 8 ? 0 : uint64_t{1} << (8 * n)) - 1)) == want[0];
    // For "Standard" n is 9: the first word must equal the name and the lowest byte of the second
    // must be the NUL.
    return Word(text) == want[0] && (Word(text + 8) & ((uint64_t{1} << (8 * (n - 8))) - 1)) == want[1];
  }
  return std::strlen(text) == name.size() && std::memcmp(text, name.data(), name.size()) == 0;
}

// The loader reads every element of a description once through this walk;
// pugixml's accessors are one call per step, so it follows the document's
// node records directly. Their layout is pugixml's (1.x): RawLayout() checks
// it against the accessors once, and the walk falls back to them if it differs.
struct RawNode {
  uintptr_t header;  // the low four bits are the node type
  const char* name;  // null: ""
  const char* value;
  RawNode* parent;
  RawNode* firstChild;
  RawNode* prevSiblingCyclic;
  RawNode* nextSibling;
  void* firstAttribute;
};
struct RawAttribute {
  uintptr_t header;
  const char* name;  // null: ""
  const char* value;
  RawAttribute* prevAttributeCyclic;
  RawAttribute* nextAttribute;
};
constexpr uintptr_t kTypeMask = 15;

RawNode* AsRaw(const pugi::xml_node& n) { return reinterpret_cast<RawNode*>(n.internal_object()); }

// Compares the records of the element's children and their attributes, field by field, with what
// the accessors return. Strings are compared by address, since the direct walk hands out these
// very pointers.
bool LayoutMatches(const pugi::xml_node& element) {
  const RawNode* r = AsRaw(element);
  if (!r) return false;
  // The accessors return "" where the record holds null, so a null field matches an empty string
  // at any address.
  auto same = [](const char* raw, const char* accessor) { return (raw ? raw : "") == accessor || (!raw && !*accessor); };
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    const RawNode* rc = AsRaw(c);
    if (rc->parent != r || static_cast<int>(rc->header & kTypeMask) != static_cast<int>(c.type()) ||
        !same(rc->name, c.name()) || !same(rc->value, c.value()) ||
        rc->firstChild != AsRaw(c.first_child()) || rc->nextSibling != AsRaw(c.next_sibling()) ||
        rc->firstAttribute != c.first_attribute().internal_object())
      return false;
    for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
      const auto* ra = reinterpret_cast<const RawAttribute*>(a.internal_object());
      if (!same(ra->name, a.name()) || !same(ra->value, a.value()) ||
          ra->nextAttribute != reinterpret_cast<const RawAttribute*>(a.next_attribute().internal_object()))
        return false;
    }
  }
  return r->firstChild == AsRaw(element.first_child());
}

// A handle's record pointer, read from the handle itself (no call).
static_assert(sizeof(pugi::xml_node) == sizeof(void*), "a node handle is its record's pointer");
const void* HandleWord(const pugi::xml_node& n) {
  const void* record;
  std::memcpy(&record, &n, sizeof record);
  return record;
}

// The check runs once, at the first call, and its result serves all threads. The probe has
// present, empty and missing attributes, embedded text, a nested element and a CDATA section, so
// null and filled fields are both compared. It is parsed with kParseOptions, the options
// descriptions are parsed with.
bool RawLayout() {
  static const bool matches = [] {
    pugi::xml_document probe;
    return probe.load_string("<a><b x='1' y=''>t<c z='2'/></b><d><![CDATA[e]]></d><f>g</f></a>", kParseOptions) &&
           LayoutMatches(probe.document_element()) && LayoutMatches(probe.document_element().first_child()) &&
           HandleWord(probe.document_element()) == probe.document_element().internal_object() &&
           HandleWord(pugi::xml_node()) == nullptr;
  }();
  return matches;
}

// The record's address serves as the element's identity when scopes are searched; both ways give
// the same pointer.
const void* Record(const pugi::xml_node& n) { return RawLayout() ? HandleWord(n) : n.internal_object(); }

// Null while this thread has no JoinedTextStore open.
thread_local std::pmr::memory_resource* t_joinedTexts = nullptr;

// The text of an element whose character data is in several pieces.
__attribute__((noinline)) const char* JoinedText(const pugi::xml_node& element, ChildTable& table) {
  // The embedded first piece is the element's own value, so joining starts there: 12, a comment
  // and then 34 become "1234".
  std::string text = element.value();
  for (pugi::xml_node piece = element.first_child(); piece; piece = piece.next_sibling())
    if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata) text += piece.value();
  char* kept;
  if (t_joinedTexts) {
    // Not released here: the text lives until the memory resource gives its storage back.
    kept = static_cast<char*>(t_joinedTexts->allocate(text.size() + 1, 1));
  } else {
    // Each text has its own allocation, so earlier text pointers stay valid when the vector grows.
    kept = table.joined.emplace_back(new char[text.size() + 1]).get();
  }
  std::memcpy(kept, text.c_str(), text.size() + 1);
  return kept;
}

// An element's text is its own (embedded) or its character data child's;
// more than one piece means the text must be joined. Structured: it has
// element children.
struct TextScan {
  const char* text;
  bool structured = false;
  bool pieces = false;
};

// Shared by the raw walk and the accessor walk, so that both classify children alike. A null own
// means that the element holds no text itself; any piece after the first sets pieces. The loop
// runs to the end because an element child may follow the text.
template <typename Node, typename Next, typename Type, typename Value>
inline TextScan ScanText(const char* own, Node child, Next next, Type type, Value value) {
  TextScan scan{own};
  for (Node g = child; g; g = next(g)) {
    const pugi::xml_node_type t = type(g);
    if (t == pugi::node_element) {
      scan.structured = true;
    } else if (t == pugi::node_pcdata || t == pugi::node_cdata) {
      if (scan.text) scan.pieces = true;
      else scan.text = value(g);
    }
  }
  return scan;
}

// Needs a confirmed raw layout and an element that is not null; Read checks both. Tags and
// unjoined texts point into the document, so the table must not be used after it is gone.
void ReadRaw(const pugi::xml_node& element, ChildTable& table) {
  const TextBounds bounds;
  for (RawNode* c = static_cast<const RawNode*>(HandleWord(element))->firstChild; c; c = c->nextSibling) {
    if ((c->header & kTypeMask) != pugi::node_element) continue;
    const TextScan scan = ScanText(
        c->value, c->firstChild, [](const RawNode* g) { return g->nextSibling; },
        [](const RawNode* g) { return static_cast<pugi::xml_node_type>(g->header & kTypeMask); },
        [](const RawNode* g) { return g->value ? g->value : ""; });
    const char* text =
        scan.pieces ? JoinedText(pugi::xml_node(reinterpret_cast<pugi::xml_node_struct*>(c)), table) : scan.text;
    const bool structured = scan.structured;
    uint64_t key;
    const std::string_view tag = TagOf(c->name, key, bounds);
    table.tags |= TagBit(key, tag.size());
    // Written in place: a temporary copied in would be reloaded in wider
    // words than it was stored in, which stalls the load.
    ChildElement& e = table.children.emplace_back();
    e.tag = tag;
    e.key = key;
    e.text = text ? text : "";
    e.record = c;
    e.structured = structured;
    e.attributed = c->firstAttribute != nullptr;
  }
}

// Whether the attribute name is "Name" (1), "NameSpace" (2) or another (0);
// inside the parsed text by one or two words.
int NameKind(const char* name, const TextBounds& bounds) {
  if (!bounds.Holds(name)) return std::strcmp(name, "Name") == 0 ? 1 : std::strcmp(name, "NameSpace") == 0 ? 2 : 0;
  const uint64_t w = Word(name);
  constexpr uint64_t kName = 0x656d614eull;           // "Name"
  constexpr uint64_t kNameSpac = 0x63617053656d614eull;  // "NameSpac"
  // Five bytes are compared, the NUL included; with four, "NameSpace" would pass for "Name".
  if ((w & 0xffffffffffull) == kName) return 1;
  // The second word must start with the last letter and the NUL, so a longer name is not taken for
  // "NameSpace".
  return w == kNameSpac && (Word(name + 8) & 0xffffull) == 'e' ? 2 : 0;
}

// The element's Name and NameSpace, the first of each, in one walk of its
// attributes.
void ReadNames(const pugi::xml_node& element, ChildTable& table) {
  // Tables are reused, so names left from the previous element must go, also when the new one has
  // no attributes.
  table.name = nullptr;
  table.nameSpace = nullptr;
  if (!RawLayout()) {
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view n = a.name();
      if (!table.name && n == "Name") table.name = a.value();
      else if (!table.nameSpace && n == "NameSpace") table.nameSpace = a.value();
    }
    return;
  }
  const auto* r = static_cast<const RawNode*>(HandleWord(element));
  if (!r) return;
  const TextBounds bounds;
  for (const auto* a = static_cast<const RawAttribute*>(r->firstAttribute); a; a = a->nextAttribute) {
    if (!a->name) continue;
    // An attribute without a value is kept as "", because null in the table means that the
    // attribute is absent.
    const char* value = a->value ? a->value : "";
    switch (NameKind(a->name, bounds)) {
      case 1:
        if (!table.name) table.name = value;
        break;
      case 2:
        if (!table.nameSpace) table.nameSpace = value;
        break;
      default:
        break;
    }
  }
}

// Refills a table that may still describe another element. Clearing keeps the vector's room for
// the next read; tags must be reset because the walk only adds bits to it.
void Read(const pugi::xml_node& element, ChildTable& table) {
  table.children.clear();
  if (!table.joined.empty()) table.joined.clear();
  table.tags = 0;
  ReadNames(element, table);
  // A null element takes the accessor walk, which finds no children and leaves the table empty.
  if (RawLayout() && HandleWord(element)) {
    ReadRaw(element, table);
    return;
  }
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    // The accessor gives "" for an element without text of its own; it is passed as null, or
    // ScanText would count it as a first piece.
    const TextScan scan = ScanText(
        *c.value() ? c.value() : nullptr, c.first_child(), [](const pugi::xml_node& g) { return g.next_sibling(); },
        [](const pugi::xml_node& g) { return g.type(); }, [](const pugi::xml_node& g) { return g.value(); });
    const char* text = scan.pieces ? JoinedText(c, table) : scan.text;
    const bool structured = scan.structured;
    const std::string_view tag = c.name();
    const uint64_t key = TagKey(tag);
    table.tags |= TagBit(key, tag.size());
    table.children.push_back({tag, key, text ? text : "", c.internal_object(), structured, static_cast<bool>(c.first_attribute())});
  }
}

}  // namespace

// Takes direct children only, and a null parent adds nothing. The tags are views into the
// document.
void AppendChildElements(const pugi::xml_node& parent, std::vector<ElementRef>& out) {
  if (RawLayout()) {
    if (!HandleWord(parent)) return;
    for (const RawNode* c = static_cast<const RawNode*>(HandleWord(parent))->firstChild; c; c = c->nextSibling)
      if ((c->header & kTypeMask) == pugi::node_element) out.push_back({c->name ? TextView(c->name) : "", c});
    return;
  }
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) out.push_back({c.name(), c.internal_object()});
}

// Remembers the store around it, so that stores can nest and the outer one takes over again
// afterwards.
JoinedTextStore::JoinedTextStore(std::pmr::memory_resource& memory) : m_outer(t_joinedTexts) {
  t_joinedTexts = &memory;
}

JoinedTextStore::~JoinedTextStore() { t_joinedTexts = m_outer; }

// The caller must keep the text alive, with kTextPadding zero bytes after end, as long as this
// object lives: word reads near the end run into them.
ParsedText::ParsedText(const char* begin, const char* end) : m_outerBegin(t_textBegin), m_outerEnd(t_textEnd) {
  t_textBegin = begin;
  t_textEnd = end;
}

ParsedText::~ParsedText() {
  t_textBegin = m_outerBegin;
  t_textEnd = m_outerEnd;
}


// Opens a scope in the first free pool entry and reads the element's children at once. The pool
// grows only when all of its scopes are open.
ElementScope::ElementScope(const pugi::xml_node& element) {
  std::vector<std::unique_ptr<Scope>>& pool = t_pool;
  if (t_open == pool.size()) pool.push_back(std::make_unique<Scope>());
  Scope& scope = *pool[t_open++];
  scope.element = Record(element);
  scope.outer = t_top;
  t_top = &scope;
  Read(element, scope.table);
  // ChildElementTable compares against these copies before making any call, so they must change
  // together with t_top; otherwise it would return the table of another element.
  detail::t_scopeElement = scope.element;
  detail::t_scopeTable = &scope.table;
}

// Closes whichever scope is innermost, so scopes must end in the reverse order of their opening.
// The scope returns to the pool with its table's storage for reuse.
ElementScope::~ElementScope() {
  t_top->element = nullptr;
  t_top = t_top->outer;
  --t_open;
  detail::t_scopeElement = t_top ? t_top->element : nullptr;
  detail::t_scopeTable = t_top ? &t_top->table : nullptr;
}

namespace {

// Searches from the innermost scope outwards, so an enclosing element's table is still found while
// a child's scope is open.
const ChildTable* ScopedTable(const pugi::xml_node& element) {
  const void* key = Record(element);
  for (const Scope* s = t_top; s; s = s->outer)
    if (s->element == key) return &s->table;
  return nullptr;
}

}  // namespace

std::string_view NameAttribute(const pugi::xml_node& element) {
  const char* name;
  if (const ChildTable* table = ScopedTable(element)) {
    name = table->name;
  } else {
    // A temporary table is enough: the name it yields points into the document and outlives it.
    ChildTable names;
    ReadNames(element, names);
    name = names.name;
  }
  return name ? TextView(name) : std::string_view("");
}

// False when the attribute is missing, and for any value other than exactly "Standard".
bool StandardNameSpace(const pugi::xml_node& element) {
  const char* nameSpace;
  if (const ChildTable* table = ScopedTable(element)) {
    nameSpace = table->nameSpace;
  } else {
    ChildTable names;
    ReadNames(element, names);
    nameSpace = names.nameSpace;
  }
  return nameSpace && TextIs(nameSpace, "Standard");
}

// Reached when the element is not that of the innermost scope. Outside all scopes the thread has a
// single table, so a caller still going through it must not look up another unscoped element: that
// would refill the table under the loop.
const ChildTable& detail::ChildElementTableOutside(const pugi::xml_node& element) {
  const void* key = Record(element);
  for (const Scope* s = t_top; s; s = s->outer)
    if (s->element == key) return s->table;
  // Outside its scope: read now, valid until the next such call.
  thread_local ChildTable unscoped;
  Read(element, unscoped);
  return unscoped;
}

}  // namespace GenApi::impl

namespace GenApi {

// A null handler sends warnings to stderr again. LoadWarning holds the mutex during its call, so
// once this returns no thread is still using the previous handler or its context.
void SetLoadWarningHandler(LoadWarningHandler handler, void* context) {
  std::lock_guard<std::mutex> lock(impl::g_warningMutex);
  impl::g_warningHandler = handler;
  impl::g_warningContext = context;
}

}  // namespace GenApi
