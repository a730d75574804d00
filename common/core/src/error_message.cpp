#include "core/error_message.h"

namespace kv2 {

std::string format_error_message(const kv2::error& e) {
  return std::string(kv2_exception_type_to_string(static_cast<kv2_exception_type>(e.get_type()))) + " in " +
         e.get_failed_function() + "(" + e.get_failed_args() + "):\n" + e.what();
}

}  // namespace kv2
