#include "core/string_helpers.h"

namespace kv2 {

std::string get_file_name(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::vector<std::string> split_string(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == delimiter) ++pos;
    if (pos == text.size()) break;
    const size_t end = text.find(delimiter, pos);
    pieces.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end == std::string::npos ? text.size() : end;
  }
  return pieces;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string truncate_string(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  const size_t k = limit / 3;
  return text.substr(0, k) + "..." + text.substr(text.size() - k);
}

std::string url_encode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string to_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace kv2
