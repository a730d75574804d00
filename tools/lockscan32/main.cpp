// lockscan32 name [name ...]: exit status 1 and one line when some process
// has a file of one of the names mapped, 0 when none has, 2 with the usage
// when no name was given or when the process list cannot be read.
#include "os/module_scan.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc <= 1) {
    std::fputs("usage: lockscan32 NAME...\n"
               "  exits 1 (\"Tessaron.dll is in use!\") while a process maps a file of one of the names,\n"
               "  0 when none does, 2 when the process list cannot be read\n",
               stderr);
    return 2;
  }
  std::vector<std::string> names(argv + 1, argv + argc);
  const os::module_scan scan = os::scan_module_holders(names, true);
  if (!scan.taken) {
    std::fprintf(stderr, "lockscan32: cannot list processes: %s\n", scan.error.c_str());
    return 2;
  }
  if (scan.holders.empty()) return 0;
  std::fputs("Tessaron.dll is in use!\n", stdout);
  return 1;
}
