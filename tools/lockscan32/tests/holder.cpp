// holder <library>: loads the library, writes "ready" and keeps it mapped
// until its standard input ends.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW);
  if (!lib || !dlsym(lib, "probe_lib_marker")) {
    std::fprintf(stderr, "holder: %s\n", dlerror());
    return 1;
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  dlclose(lib);
  return 0;
}
