#pragma once
// The calling thread's result block: the texts and lists that C functions
// hand out stay here until the same function runs again on the thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tsx {

// An array of pointer-sized elements owned by the block.
struct CResultArray {
  void** items = nullptr;
  uint32_t count = 0;
  bool owned = true;

  void Empty() {
    if (owned) delete[] items;
    owned = true;
    items = nullptr;
    count = 0;
  }
  // Takes the elements (a new array only when their number changed); the
  // array and count for the caller, null and 0 for none.
  template <class T, class Element>
  void Fill(const std::vector<Element>& elements, T** out, uint32_t* outCount) {
    if (elements.size() != count) {
      Empty();
      if (!elements.empty()) {
        items = new void*[elements.size()];
        count = uint32_t(elements.size());
        owned = true;
      }
    }
    for (std::size_t i = 0; i < elements.size(); ++i) items[i] = ToPointer(elements[i]);
    if (out) *out = count ? static_cast<T*>(static_cast<void*>(items)) : nullptr;
    if (outCount) *outCount = count;
  }
  ~CResultArray() { Empty(); }

 private:
  template <class P>
  static void* ToPointer(P* p) {
    return const_cast<void*>(static_cast<const void*>(p));
  }
  static void* ToPointer(const std::string& s) { return const_cast<char*>(s.c_str()); }
};

struct CResultBlock {
  std::array<std::string, 23> text;
  std::array<std::vector<std::string>, 4> textLists;
  std::array<CResultArray, 4> textListArrays;
  std::array<CResultArray, 6> nodeLists;
  CResultArray algorithmList;
  std::array<CResultArray, 2> deviceLists;
};

inline CResultBlock& Results() {
  thread_local CResultBlock block;
  return block;
}

inline const char* Slot(int n, std::string value) {
  std::string& s = Results().text[std::size_t(n)];
  s = std::move(value);
  return s.c_str();
}

// A getter that fails leaves its outputs empty: 0, false, an empty text or
// no list, never what the caller's variable or the slot held before. A null
// out-parameter makes the getter fail.
template <class T, class Op>
bool ValueOut(T* out, Op op) {
  T value{};
  const bool ok = out && op(value);
  if (out) *out = ok ? value : T{};
  return ok;
}

// The text goes to slot `n`; the caller gets the slot whatever the result.
template <class Op>
bool TextOut(int n, const char** out, Op op) {
  std::string value;
  const bool ok = op(value);
  std::string& text = Results().text[std::size_t(n)];
  text = ok ? std::move(value) : std::string();
  if (out) *out = text.c_str();
  return ok;
}

// The texts go to text-list slot `n`, their array to its result array.
template <class Op>
bool TextListOut(int n, const char*** out, uint32_t* count, Op op) {
  std::vector<std::string> values;
  const bool ok = op(values);
  CResultBlock& block = Results();
  std::vector<std::string>& texts = block.textLists[std::size_t(n)];
  texts = ok ? std::move(values) : std::vector<std::string>();
  block.textListArrays[std::size_t(n)].Fill(texts, out, count);
  return ok;
}

}  // namespace tsx
