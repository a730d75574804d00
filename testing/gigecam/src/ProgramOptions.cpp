/*
 * Turns the command line into ProgramOptions, whose base camera configuration most options write
 * to directly. The parser walks the arguments once and passes each value through a checker for its
 * form, which either returns a converted value or throws std::invalid_argument naming the option.
 * Text options such as the serial number are taken as given. When an option is repeated, the last
 * one wins.
 */
#include "ProgramOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace gigecam {
namespace {

[[noreturn]] void Refuse(const std::string& option, const std::string& form, const std::string& value) {
  throw std::invalid_argument(option + " takes " + form + ", not \"" + value + "\"");
}

// A decimal number of digits only (a leading '-' where negatives are in the
// range), from `low` to `high`.
long long WholeNumber(const std::string& option, const std::string& text, long long low, long long high) {
  // The permitted range is part of the message, so it follows the limits each caller passes.
  const std::string form = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  std::size_t digits = text.size() > 0 && text[0] == '-' && low < 0 ? 1 : 0;
  // Catches both an empty text and a lone '-'.
  if (digits == text.size()) Refuse(option, form, text);
  // strtoll would accept leading blanks, a '+' and trailing text, so the characters are checked
  // before it runs.
  for (std::size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') Refuse(option, form, text);
  // strtoll sets errno on overflow but leaves it alone on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < low || value > high) Refuse(option, form, text);
  return value;
}

// A decimal fraction from 0 to 1 (0.25, 1, .5).
double Fraction(const std::string& option, const std::string& text) {
  const std::string form = "a fraction from 0 to 1 (for example 0.25)";
  // Allowing just digits and one point keeps out signs, exponents, "inf" and "nan", which strtod
  // would take. A lone "." has no digit and is refused below.
  bool digit = false, point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c == '.' && !point)
      point = true;
    else
      Refuse(option, form, text);
  }
  if (!digit) Refuse(option, form, text);
  const double value = std::strtod(text.c_str(), nullptr);
  if (!(value >= 0.0 && value <= 1.0)) Refuse(option, form, text);
  return value;
}

// Replaces the exception from Ipv4() with one that names the option and shows the expected form.
uint32_t Address(const std::string& option, const std::string& text) {
  try {
    return Ipv4(text);
  } catch (const std::invalid_argument&) {
    Refuse(option, "a dotted IPv4 address (for example 169.254.1.10)", text);
  }
}

// Six bytes of one or two hexadecimal digits separated by ':' or '-'.
uint64_t Mac(const std::string& option, const std::string& text) {
  // The first byte ends up most significant: 00:0F:31:00:00:01 becomes 0x000F31000001. Separators
  // may be mixed, since each is checked on its own.
  const std::string form = "six hexadecimal bytes separated by ':' or '-' (for example 00:0F:31:00:00:01)";
  uint64_t mac = 0;
  int bytes = 0;
  std::size_t i = 0;
  while (bytes < 6) {
    std::size_t start = i;
    unsigned value = 0;
    // Stops after two digits, so in "001:..." the third digit stands where a separator must be and
    // the text is refused.
    for (; i < text.size() && i - start < 2 && std::isxdigit(static_cast<unsigned char>(text[i])); ++i)
      value = value * 16 + unsigned(std::isdigit(static_cast<unsigned char>(text[i]))
                                        ? text[i] - '0'
                                        : std::tolower(static_cast<unsigned char>(text[i])) - 'a' + 10);
    if (i == start) Refuse(option, form, text);
    mac = mac << 8 | value;
    ++bytes;
    // No separator is expected after the sixth byte; whatever follows it is caught by the final
    // length check.
    if (bytes < 6) {
      if (i >= text.size() || (text[i] != ':' && text[i] != '-')) Refuse(option, form, text);
      ++i;
    }
  }
  if (i != text.size()) Refuse(option, form, text);
  return mac;
}

}  // namespace

const char* ProgramUsage() {
  return "usage: gigecam [--count N] [--bind ADDRESS] [--port PORT] [--netns NAME]\n"
         "               [--interface NAME] [--ip ADDRESS] [--mask MASK] [--mac MAC]\n"
         "               [--serial TEXT] [--name TEXT] [--model TEXT] [--zip]\n"
         "               [--delay-ms N] [--loss P] [--silent] [--first-block N]\n"
         "               [--heartbeat-ms N]\n";
}

ProgramOptions ParseProgramOptions(int argc, const char* const* argv) {
  ProgramOptions o;
  CameraConfig& base = o.base;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances i past the value, so the loop does not see it as an option. The next argument is
    // taken even when it starts with "--": "--name --zip" sets the name to "--zip".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    // The limits given to WholeNumber keep each narrowing cast lossless, here and in the options
    // below.
    if (arg == "--count") o.count = int(WholeNumber(arg, value(), 1, 256));
    else if (arg == "--bind") {
      // The address is stored as text; the call to Address() serves just to reject a bad one, and
      // its result is dropped.
      base.placement.bindAddress = value();
      Address(arg, base.placement.bindAddress);
    }
    else if (arg == "--port") base.placement.port = uint16_t(WholeNumber(arg, value(), 0, 65535));
    else if (arg == "--netns") base.placement.netns = value();
    else if (arg == "--interface") base.placement.interface = value();
    else if (arg == "--ip") base.identity.ip = Address(arg, value());
    else if (arg == "--mask") base.identity.subnetMask = Address(arg, value());
    else if (arg == "--mac") base.identity.mac = Mac(arg, value());
    else if (arg == "--serial") base.identity.serialNumber = value();
    else if (arg == "--name") base.identity.userDefinedName = value();
    else if (arg == "--model") base.identity.modelName = value();
    else if (arg == "--zip") base.zipXml = true;
    else if (arg == "--delay-ms") base.faults.delay = std::chrono::milliseconds(WholeNumber(arg, value(), 0, 600000));
    else if (arg == "--loss") base.faults.commandLoss = Fraction(arg, value());
    else if (arg == "--silent") base.faults.silent = true;
    else if (arg == "--first-block") base.stream.firstBlockId = uint16_t(WholeNumber(arg, value(), 1, 65535));
    else if (arg == "--heartbeat-ms") base.heartbeatTimeoutMs = uint32_t(WholeNumber(arg, value(), 500, 4294967295LL));
    else if (arg == "--help" || arg == "-h") o.help = true;
    else throw std::invalid_argument("unknown option " + arg);
  }
  // Help is only a flag for the caller: parsing goes on after it, so a bad option later in the
  // line still throws.
  return o;
}

}  // namespace gigecam
