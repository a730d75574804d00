#pragma once
// A fuzz input as a command line: the program name, then one argument per
// NUL-separated piece of the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

inline std::vector<std::string> Arguments(const char* program, const uint8_t* data, std::size_t size) {
  std::vector<std::string> args{program};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(char(data[i]));
    }
  }
  if (!current.empty()) args.push_back(current);
  return args;
}

}  // namespace fuzz
