// Readable labels for parameterised test cases: ctest shows them in test
// names, so they keep letters and digits only.
#pragma once

#include <cctype>
#include <string>

namespace kv2::test {

inline std::string printable(const std::string& text, size_t limit = 24) {
    std::string label;
    for (char c : text.substr(0, limit))
        label += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return label.empty() ? "empty" : label;
}

}  // namespace kv2::test
