#include "core/text_conversions.h"

#include <locale>
#include <sstream>

namespace kv2 {

int string_to_int(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  int value = 0;
  in >> value;  // leaves 0 when no number starts the text
  return value;
}

bool string_to_bool(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  bool value = false;
  if (!(in >> value)) return false;
  return value;
}

}  // namespace kv2
