// The calibrator's command line: its settings record and option parser.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct CalibratorSettings {
  bool help = false;
  bool list = false;
  int laser = 1;
  int dump = -1;
  bool nativeResolution = false;
  bool autoSetpoint = true;
  int setpoint = 1000;
  bool version = false;
  std::string serialNumber;
  bool gimbal = false;
  std::string gimbalPort;
  int timeout = -1;
  bool cli = false;
  bool error = false;
  bool manualExposure = false;
  int depthExposure = 0;
  int colorExposure = 0;
  bool aligned = false;
  bool skipRgb = false;
  bool ignoreBorders = false;
  int mode = -1;
  int maxImages = -1;
  bool force = false;
  bool verbose = false;
};

// Thrown where the parser ends the run (a value missing or not a number);
// main returns `status`.
struct CommandLineExit : std::runtime_error {
  explicit CommandLineExit(int s) : std::runtime_error("command line"), status(s) {}
  int status;
};

class CommandLineParser {
 public:
  CommandLineParser(int argc, const char* const* argv);

  void AddFlag(const std::string& name, const std::string& alias, const std::string& description,
               const std::string& argument);
  // Index of the option's argument, or -1; marks it and its values consumed.
  int FindOption(const std::string& name, const std::string& alias, int valueCount);
  void GetIntOption(int& target, const std::string& argument, const std::string& name,
                    const std::string& alias, const std::string& description);
  void GetStringOption(std::string& target, const std::string& argument, const std::string& name,
                       const std::string& alias, const std::string& description);
  [[noreturn]] void ReportInvalidValue(int optionIndex, const std::string& argument, int valueIndex);

  const std::vector<std::string>& Arguments() const { return mArguments; }
  bool Consumed(size_t i) const { return mConsumed[i]; }
  std::string HelpText() const { return mHelp.str(); }

 private:
  std::vector<std::string> mArguments;
  std::vector<bool> mConsumed;
  std::ostringstream mHelp;
};

// What an integer option's value must look like, from its argument text.
std::string ExpectedIntegerForm(const std::string& argument);

// Fills `settings`; false when an argument was not consumed by any option.
bool ParseCommandLine(CalibratorSettings& settings, int argc, const char* const* argv, std::string& helpText);

// The refusal message of an option combination that cannot run, or empty.
std::string CheckOptionCombination(const CalibratorSettings& settings);
