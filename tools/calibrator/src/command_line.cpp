/*
 * Turns the program's arguments into a settings record and a help text, and names the combinations
 * that cannot run. ParseCommandLine asks the parser for one option after another; each request
 * writes its help entry and marks the arguments it used as consumed. Whatever is unmarked after
 * the last request counts as unknown, so a new option has to be requested before that check. A
 * missing or malformed value leaves through a CommandLineExit exception, not through the return
 * value. CheckOptionCombination expects settings whose defaults ParseCommandLine has already
 * resolved.
 */
#include "command_line.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>

CommandLineParser::CommandLineParser(int argc, const char* const* argv) {
  // Starts at 1 to skip the program name. A null entry becomes an empty string, so no position is
  // lost.
  for (int i = 1; i < argc; ++i) mArguments.emplace_back(argv[i] ? argv[i] : "");
  mConsumed.assign(mArguments.size(), false);
}

void CommandLineParser::AddFlag(const std::string& name, const std::string& alias, const std::string& description,
                                const std::string& argument) {
  if (!name.empty()) mHelp << name << argument << std::endl;
  if (!alias.empty()) mHelp << alias << argument << std::endl;
  mHelp << '\t' << description << '\n' << std::endl;
}

// The name wins over the alias wherever the two stand, and a single occurrence is consumed. With
// "-d 1 -dump 0" the result is index 2, while "-d" and "1" stay unconsumed and are later reported
// as unknown.
int CommandLineParser::FindOption(const std::string& name, const std::string& alias, int valueCount) {
  int found = -1;
  for (size_t i = 0; i < mArguments.size() && found < 0; ++i)
    if (mArguments[i] == name) found = static_cast<int>(i);
  for (size_t i = 0; i < mArguments.size() && found < 0; ++i)
    if (!alias.empty() && mArguments[i] == alias) found = static_cast<int>(i);
  if (found < 0) return -1;
  // The last value must lie inside the list: "-t" as the sole argument gives 0 + 1 >= 1 and
  // throws. With a valueCount of 0 the test cannot fire.
  if (static_cast<size_t>(found + valueCount) >= mArguments.size()) {
    std::cerr << "Not enough arguments provided for option " << name;
    if (!alias.empty()) std::cerr << " (" << alias << ")";
    std::cerr << std::endl;
    throw CommandLineExit(-1);
  }
  for (int i = found; i <= found + valueCount; ++i) mConsumed[i] = true;
  return found;
}

void CommandLineParser::GetIntOption(int& target, const std::string& argument, const std::string& name,
                                     const std::string& alias, const std::string& description) {
  const std::string shown = " <" + argument + ">";
  AddFlag(name, alias, description, shown);
  // An absent option leaves the target as the caller set it, which is how the defaults survive.
  const int i = FindOption(name, alias, 1);
  if (i < 0) return;
  // The whole value is a number, or it is refused: "2x" is not 2.
  const std::string& text = mArguments[i + 1];
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // strtol itself skips leading blanks and yields 0 for text without digits. This test refuses "
  // 5", "-" and the empty text, while "+5" passes.
  const bool digits = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) ||
                                        ((text[0] == '-' || text[0] == '+') && text.size() > 1 &&
                                         std::isdigit(static_cast<unsigned char>(text[1]))));
  // The INT_MIN and INT_MAX tests matter where long is wider than int. ReportInvalidValue throws,
  // so the cast after it sees values that fit.
  if (!digits || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    ReportInvalidValue(i, argument, i + 1);
  target = static_cast<int>(value);
}

void CommandLineParser::GetStringOption(std::string& target, const std::string& argument, const std::string& name,
                                        const std::string& alias, const std::string& description) {
  AddFlag(name, alias, description, " <" + argument + ">");
  const int i = FindOption(name, alias, 1);
  if (i >= 0) target = mArguments[i + 1];
}

std::string ExpectedIntegerForm(const std::string& argument) {
  // Has to match the argument text that ParseCommandLine passes for -timeout, word for word.
  if (argument == "in seconds") return "a whole number of seconds";
  return "a whole number (" + argument + ")";
}

void CommandLineParser::ReportInvalidValue(int optionIndex, const std::string& argument, int valueIndex) {
  // Shows the spelling that was typed, be it name or alias.
  const std::string& option = mArguments[optionIndex];
  std::cerr << option << ": invalid value \"" << mArguments[valueIndex] << "\": expected "
            << ExpectedIntegerForm(argument) << std::endl;
  throw CommandLineExit(-1);
}

bool ParseCommandLine(CalibratorSettings& s, int argc, const char* const* argv, std::string& helpText) {
  CommandLineParser p(argc, argv);
  auto flag = [&p](bool& field, const char* name, const char* alias, const char* description) {
    p.AddFlag(name, alias, description, "");
    if (p.FindOption(name, alias, 0) >= 0) field = true;
  };
  int setpoint = -1;
  flag(s.help, "-help", "-?", "display list of command line options");
  flag(s.version, "-version", "-v", "show field calibration version info");
  flag(s.cli, "-cli", "-cli", "run in non-interactive command line interface");
  flag(s.list, "-show", "-list", "display list of connected cameras");
  p.GetStringOption(s.serialNumber, "camera serial number", "-sn", "-serial",
                    "if multiple cameras connected to the current system, choose one of the cameras to calibrate by "
                    "specifying its serial number");
  p.GetIntOption(s.mode, "0, 1, 2, 3, or 4", "-mode", "-m",
                 "select calibration mode: 0 for target-less calibration, 1 for targeted calibration, 2 for hybrid "
                 "calibration, 3 for scale only (for debugging), 4 for rgb only (for debugging)");
  p.GetIntOption(s.dump, "0 or 1", "-dump", "-d",
                 "(for debugging) dump calibration frames and results to files. 1 to dump every frames");
  p.GetIntOption(setpoint, "0 to 4095", "-setpoint", "-s", "force AE setpoint to adjust auto exposure reference point");
  p.GetIntOption(s.timeout, "in seconds", "-timeout", "-t", "time out duration in seconds");
  flag(s.error, "-error", "-e", "report rectification (vertical alignment) error in pixels periodically until timeout");
  p.GetIntOption(s.laser, "0 or 1", "-laser", "-l", "force turn on or off laser in target-less calibration");
  p.GetStringOption(s.gimbalPort, "Gimbal comport name", "-gimbal", "--gimbal", "Gimbal comport name");
  flag(s.aligned, "-a", "-aligned",
       "device and target aligned in orientation, for example, device is mounted vertically, and target is "
       "positioned vertically");
  flag(s.skipRgb, "-skiprgb", "-skiprgb", "Skip RGB calibration.");
  flag(s.ignoreBorders, "-ignore-borders", "-ignore-borders", "ignore the border blocks during target-less rectification.");
  p.GetIntOption(s.maxImages, "more than 6", "-max-images", "-max-images",
                 "number of images to capture in scale calibration and rgb calibration");
  flag(s.force, "-force", "-force", "force the specified parameters");
  flag(s.verbose, "-verbose", "-verbose", "verbose debug messages");

  bool ok = true;
  // Each leftover is reported, not just the first, and the settings are still completed
  // afterwards.
  for (size_t i = 0; i < p.Arguments().size(); ++i) {
    if (p.Consumed(i)) continue;
    std::cerr << "Unknown option: " << p.Arguments()[i] << std::endl;
    ok = false;
  }
  s.nativeResolution = false;
  // -1 stands for "not given", so an explicit "-setpoint -1" also selects the automatic setpoint
  // with 1000.
  if (setpoint == -1) {
    s.setpoint = 1000;
    s.autoSetpoint = true;
  } else {
    s.setpoint = setpoint;
    s.autoSetpoint = false;
  }
  // Has to come before the default port name is filled in; after it the port would never be empty
  // and gimbal would always be true.
  s.gimbal = !s.gimbalPort.empty();
  if (!s.gimbal) s.gimbalPort = "com1";
  // Zero and negative values count as absent: 18 seconds with -error, 900 without.
  if (s.timeout <= 0) s.timeout = s.error ? 18 : 900;
  if (s.mode == -1) s.mode = 1;  // absent; other values outside 0-4 are refused
  helpText = p.HelpText();
  return ok;
}

std::string CheckOptionCombination(const CalibratorSettings& s) {
  if (s.mode < 0 || s.mode > 4)
    return "Invalid calibration mode " + std::to_string(s.mode) +
           ": the valid modes are 0 (targetless), 1 (targeted), 2 (hybrid), 3 (scale only) and 4 (rgb only).";
  // Without -force a count of 3 is refused, with it 3 passes. The -1 of an absent option is
  // outside the range.
  if (s.maxImages >= 1 && s.maxImages <= 5 && !s.force)
    return "Targeted calibration requires minimum 6 images. Less images may result sub-optimal results. If you want "
           "to experiment, please use the -force option along with -max-images option.";
  // Plain targeted calibration is the one case accepted without -cli; "-mode 0" or "-max-images
  // 10" needs it. The order picks the message: "-gimbal com3" alone is told about GUI mode, and
  // about the gimbal once -cli is added.
  if (s.maxImages < 0 && s.mode == 1 && !s.gimbal) return "";
  if (!s.cli) return "option not supported in GUI mode. Please run in command line mode with -cli option.";
  if (s.mode == 1 && s.gimbal) return "gimbal not supported in targeted calibration.";
  return "";
}
