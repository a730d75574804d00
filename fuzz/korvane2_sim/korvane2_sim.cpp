// The simulated camera's description (KORVANE_SIM, inline JSON or a file's
// content): the world is rebuilt from it as a program's first SDK call
// does. A description it refuses reports an error and changes nothing.
#include <cstdint>
#include <string>

#include "korvane2/kv2.h"
#include "korvane2/kv2_test_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kv2_error* e = nullptr;
  kv2_test_reset_simulation(text.c_str(), &e);
  if (e) kv2_free_error(e);
  e = nullptr;
  kv2_test_set_scene(nullptr, text.c_str(), &e);
  if (e) kv2_free_error(e);
  return 0;
}
