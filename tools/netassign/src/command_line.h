#pragma once
// netassign's command line: option words, the camera identifier (its MAC
// address in hexadecimal digits, bare or in six pairs separated by ':' or
// '-') and the help text.
#include <cstdint>
#include <string>

#include "ip_tool_device.h"

namespace netassign {

struct CommandLineOptions {
  IpSettings settings;            // the addresses after -temp or -persist
  std::uint64_t serialNumber = 0; // 0 when missing, not hexadecimal, empty or too long
  bool help = false;              // -help anywhere
  bool list = false;
  bool persist = false;
  bool temp = false;
  bool dhcp = false;
  bool restart = false;
  bool toggle = false;            // -t after -persist or -dhcp
  bool ipGiven = false;           // three addresses were given and all parsed
  bool ipInvalid = false;         // three addresses were given and one did not parse
  // What is wrong with the arguments, for the program's error lines.
  std::string optionWord;         // the last option word that takes an identifier, as given
  std::string badIdentifier;      // an identifier that is not a MAC address, as given
  std::string unknownOption;      // the first argument that is no option word, as given
  bool identifierMissing = false; // an option word was the last argument
  bool addressesShort = false;    // -temp or -persist with one or two more arguments, not three, or -temp with none
};

void ParseCommandLine(CommandLineOptions& options, int argc, const char* const* argv);
void PrintUsage();
// The MAC address in `text`: 1 to 16 hexadecimal digits, or six pairs of
// them separated by ':' or '-' throughout; 0 for anything else.
std::uint64_t ParseIdentifier(const std::string& text);

}  // namespace netassign
