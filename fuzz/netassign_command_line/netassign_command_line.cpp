// netassign's command line: the input is the argument list, one argument
// per NUL-separated piece (the program name first).
#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"

#include "command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> args = fuzz::Arguments("netassign", data, size);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  netassign::CommandLineOptions options;
  netassign::ParseCommandLine(options, int(args.size()), argv.data());
  return 0;
}
