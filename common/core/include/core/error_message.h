#pragma once
// The text shown to the user for an SDK error.
#include <kvwrap/error.h>

#include <string>

namespace kv2 {

// The SDK's name of the error's type, " in ", the failed function, "(", its
// arguments, "):\n", then the error's own text.
std::string format_error_message(const kv2::error& e);

}  // namespace kv2
