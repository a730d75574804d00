/*
 * Turns the argument list into a CommandLineOptions record and prints the help text.
 * ParseCommandLine reads an option word, then the camera identifier, then goes round its loop
 * again, where the flags set in the first round decide whether -t or three addresses may follow.
 * It prints nothing itself: mistakes are left in the record's fields for the caller to report.
 * Identifiers go through ParseIdentifier, where 0 stands for unusable.
 */
#include "command_line.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "console_select/console_io.h"

namespace netassign {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 127 can have.
std::string Lower(const char* text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Expects a word that is already lower-cased. "-t" is not in the list, as it has a meaning only
// after -persist or -dhcp.
bool IsOptionWord(const std::string& word) {
  for (const char* option : {"-help", "-list", "-temp", "-persist", "-dhcp", "-restart"})
    if (word == option) return true;
  return false;
}

// "00:0F:31:00:00:01" or "00-0F-31-00-00-01" as its twelve digits; the text
// unchanged when it is not in that form.
std::string WithoutSeparators(const std::string& text) {
  // Six pairs and five separators make 17 characters, with separators at indexes 2, 5, 8, 11 and
  // 14, where i % 3 is 2. The first separator sets the kind; a different one later leaves the text
  // unchanged.
  if (text.size() != 17) return text;
  const char separator = text[2];
  if (separator != ':' && separator != '-') return text;
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 3 == 2) {
      if (text[i] != separator) return text;
    } else {
      digits += text[i];
    }
  }
  return digits;
}

}  // namespace

// "00:0F:31:00:00:01" becomes "000F31000001" and then 0x0F31000001. The digit test comes first
// because strtoull alone would accept a sign or leading blanks and stop quietly at a bad
// character. An identifier of all zeros also gives 0 and so counts as unusable.
std::uint64_t ParseIdentifier(const std::string& given) {
  const std::string text = WithoutSeparators(given);
  if (text.empty() || !IsHexString(text)) return 0;
  // strtoull does not reset errno on success, so an old ERANGE would otherwise reject a good
  // value.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 16);
  return errno == ERANGE ? 0 : value;
}

void ParseCommandLine(CommandLineOptions& o, int argc, const char* const* argv) {
  // -help wins wherever it stands: after an option word and its camera it
  // is no address and no -t.
  for (int k = 1; k < argc; ++k)
    if (Lower(argv[k]) == "-help") {
      o.help = true;
      return;
    }
  int i = 1;
  while (i < argc) {
    const std::string word = Lower(argv[i]);
    // Must come before the count check: in "-persist ID -t" one argument is left here, which would
    // otherwise be reported as missing addresses.
    if ((o.persist || o.dhcp) && word == "-t") {
      o.toggle = true;
      return;
    }
    if ((o.persist || o.temp) && argc - i < 3) {
      o.addressesShort = true;  // an address, mask or gateway is missing
      return;
    }
    // The device address is parsed with the stricter check, the mask and gateway without it.
    // Settings are stored only when all three parse, and arguments after them are not looked at.
    if ((o.persist || o.temp) && argc - i >= 3) {
      IpSettings s;
      const bool parsed = ParseIpAddress(argv[i], s.address, true) && ParseIpAddress(argv[i + 1], s.subnetMask, false) &&
                          ParseIpAddress(argv[i + 2], s.gateway, false);
      // An address that does not parse is never sent to a camera.
      if (parsed) {
        o.settings = s;
        o.ipGiven = true;
      } else {
        o.ipInvalid = true;
      }
      return;
    }
    if (word == "-help") {
      o.help = true;
      return;
    }
    if (word == "-list") {
      o.list = true;
      return;
    }
    if (word == "-persist") o.persist = true;
    if (word == "-temp") o.temp = true;
    if (word == "-dhcp") o.dhcp = true;
    if (word == "-restart") o.restart = true;
    // Parsing goes on after an unknown word, which takes the next argument as its identifier like
    // a known option. Only the first unknown word is kept.
    if (!IsOptionWord(word) && o.unknownOption.empty()) o.unknownOption = argv[i];
    o.optionWord = argv[i];

    if (++i >= argc) {
      o.identifierMissing = true;
      return;
    }
    o.serialNumber = ParseIdentifier(argv[i]);  // as given, not lower-cased
    if (o.serialNumber == 0) {                  // no usable identifier: nothing can follow it
      o.badIdentifier = argv[i];
      return;
    }
    // "-persist ID" or "-dhcp ID" ends here with toggle unset, which the help text describes as a
    // query. After -dhcp or -restart another option may follow, and its identifier replaces the
    // earlier one.
    if (++i >= argc) {
      // A temporary address is nothing without the address itself.
      if (o.temp) o.addressesShort = true;
      return;
    }
  }
}

void PrintUsage() {
  // The argument forms listed here have to agree with ParseCommandLine: three addresses after
  // -temp and -persist, and -t after -persist or -dhcp.
  const char* const lines[] = {
      "netassign tool\r\n",
      "Tool used for changing IP configuration of connected GigE Vision cameras.\r\n",
      "This tool can be called with the following arguments:\r\n",
      "\r\n\r\n\t<no argument>\r\n",
      "\t\t- When this tool is called without an argument all the options can be configured through command line.\r\n",
      "\r\n\t[-help]\r\n",
      "\t\t- Argument help lists tool instructions.\r\n",
      "\t\t- Lists all the arguments the tool can be called with.\r\n",
      "\r\n\t[-list]\r\n",
      "\t\t- Prints a list of all the devices connected.\r\n",
      "\r\n\t[-temp] <Serial number of device> <New temporary IP address> <New subnet mask> <New default gateway>\r\n",
      "\t\t- Sets a new temporary IP for the device with the provided serial number.\r\n",
      "\r\n\t[-persist] <Serial number of device> <New persistent IP address> <New subnet mask> <New default gateway>\r\n",
      "\t\t- Sets a new persistent IP for the device with the provided serial number.\r\n",
      "\r\n\t[-persist] <Serial number of device> -t\r\n",
      "\t\t- Toggle persistent IP address ON and OFF on the specified device.\r\n",
      "\r\n\t[-persist] <Serial number of device>\r\n",
      "\t\t- Returns \"Enabled\" if persistent IP address is enabled, \"Disabled\" otherwise.\r\n",
      "\r\n\t[-dhcp] <Serial number of device> -t\r\n",
      "\t\t- Toggle DHCP ON and OFF on the specified device.\r\n",
      "\r\n\t[-dhcp] <Serial number of device>\r\n",
      "\t\t- Returns \"Enabled\" if DHCP is enabled, \"Disabled\" otherwise.\r\n",
      "\r\n\t[-restart] <Serial number of device>\r\n",
      "\t\t- Restarts the specified device.\r\n",
  };
  for (const char* line : lines) ConsoleWrite(line);
}

}  // namespace netassign
