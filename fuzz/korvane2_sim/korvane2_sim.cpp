// The simulated camera's description (KORVANE_SIM, inline JSON or a file's
// content): the world is rebuilt from it as a program's first SDK call
// does. A description it refuses reports an error and changes nothing.
// Each input's world must be freed whole by the next reset.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  e = nullptr;
  // Nothing outside holds a part of this input's world, so a reset to a world
  // without devices leaves no device, sensor or stream profile alive.
  kv2_test_reset_simulation("{\"devices\": []}", &e);
  if (e) {
    std::fprintf(stderr, "a world without devices was refused: %s\n", kv2_get_error_message(e));
    std::abort();
  }
  const struct {
    kv2_test_object_kind kind;
    const char* name;
  } kinds[] = {{KV2_TEST_OBJECT_DEVICE, "devices"},
               {KV2_TEST_OBJECT_SENSOR, "sensors"},
               {KV2_TEST_OBJECT_STREAM_PROFILE, "stream profiles"}};
  for (const auto& k : kinds)
    if (const int live = kv2_test_live_objects(k.kind); live != 0) {
      std::fprintf(stderr, "%d %s of replaced worlds are still alive\n", live, k.name);
      std::abort();
    }
  return 0;
}
