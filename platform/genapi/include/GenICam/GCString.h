// GenICam's string type and string list.
//
// gcstring is a std::string that also converts to `const char*`, so it can be
// handed to C functions and compared with literals directly.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace GenICam {

class gcstring : public std::string {
 public:
  using std::string::string;
  using std::string::operator=;

  gcstring() = default;
  gcstring(const char* text) : std::string(text ? text : "") {}
  gcstring(const std::string& text) : std::string(text) {}
  gcstring(std::string&& text) noexcept : std::string(std::move(text)) {}
  gcstring(const gcstring&) = default;
  gcstring(gcstring&&) noexcept = default;
  gcstring& operator=(const gcstring&) = default;
  gcstring& operator=(gcstring&&) noexcept = default;

  operator const char*() const { return c_str(); }

  static size_t _npos() { return npos; }
};

class gcstring_vector : public std::vector<gcstring> {
 public:
  using std::vector<gcstring>::vector;
};

}  // namespace GenICam
