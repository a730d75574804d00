// flatscope's settings file (korvane-config.json) as the user's folder
// holds it: loaded, given the window's defaults as the window does when it
// opens, read and written back. Nothing of this may throw: the window opens
// whatever the file holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config_file.h"
#include "core/settings_defaults.h"

namespace {

// A folder of this process under $TMPDIR (scripts/fuzz.sh puts it in
// memory: every save is flushed to the disk), removed at a normal exit.
const char* Folder() {
  static char name[4096];
  static const bool made = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(name, sizeof name, "%s/fuzz_settings_XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!::mkdtemp(name)) std::abort();
    std::atexit([] { std::system((std::string("rm -rf '") + name + "'").c_str()); });
    return true;
  }();
  (void)made;
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = std::string(Folder()) + "/korvane-config.json";
  std::remove((path + ".invalid").c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  kv2::config_file store(path);
  kv2::register_settings_defaults(store, "Mesa", "4.5");
  (void)store.get("window.width").as_int();
  (void)store.get("window.font_size").as_float();
  (void)store.get("viewer_model.log_to_console").as_bool();
  (void)store.get_int("window.height", 720);
  (void)store.get_or_default("window.saved_size", false);
  store.set("window.width", 1024);
  (void)store.dump();
  return 0;
}
