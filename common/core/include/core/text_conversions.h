#pragma once
// Settings texts to values, read as an input string stream reads them in
// the classic locale.
#include <string>

namespace kv2 {

// A leading decimal number (white space and a sign allowed); 0 when the text
// does not start with one.
int string_to_int(const std::string& text);

// "1" (after optional white space) is true; "0", any other number and any
// other text are false.
bool string_to_bool(const std::string& text);

}  // namespace kv2
