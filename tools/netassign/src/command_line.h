#pragma once
// netassign's command line: option words, the camera identifier (its MAC
// address in hexadecimal digits) and the help text.
#include <cstdint>

#include "ip_tool_device.h"

namespace netassign {

struct CommandLineOptions {
  IpSettings settings;            // the addresses after -temp or -persist
  std::uint64_t serialNumber = 0; // 0 when missing, not hexadecimal, empty or too long
  bool help = false;
  bool list = false;
  bool persist = false;
  bool temp = false;
  bool dhcp = false;
  bool restart = false;
  bool toggle = false;            // -t after -persist or -dhcp
  bool ipGiven = false;           // three addresses were given and all parsed
  bool ipInvalid = false;         // three addresses were given and one did not parse
};

void ParseCommandLine(CommandLineOptions& options, int argc, const char* const* argv);
void PrintUsage();

}  // namespace netassign
