// holder <library> <symbol>: loads the library, finds the symbol in it,
// writes "ready" and keeps the library mapped until its standard input ends.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW);
  if (!lib || !dlsym(lib, argv[2])) {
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
