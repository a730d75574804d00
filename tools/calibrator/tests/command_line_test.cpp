/*
 * Checks command-line handling at three levels: parsing arguments into settings, judging whether
 * the parsed options go together, and running the built program. The in-process tests pass
 * argument lists to Parse, which gathers the settings, help text, captured stderr and exit status
 * into one Parsed value. The option-combination test feeds those settings on to
 * CheckOptionCombination. The CalibratorMain tests go through RunCalibrator instead, which starts
 * the executable in a shell and collects its exit status and both output streams. Most tests are
 * tables, so a new case is usually one more row.
 */
#include "command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The two ways to fail stay distinguishable: a plain false return leaves exitStatus at 0, while a
// thrown CommandLineExit leaves ok false and stores its own status.
struct Parsed {
  bool ok = false;
  int exitStatus = 0;  // CommandLineExit
  CalibratorSettings s;
  std::string help;
  std::string err;
};

Parsed Parse(std::vector<const char*> args) {
  // The parser gets a normal argv, so the program name must sit at index 0. The vector was passed
  // by value, which leaves the caller's table row unchanged.
  args.insert(args.begin(), "calibrator");
  Parsed p;
  // GoogleTest permits one stderr capture at a time, so it has to be ended before the next Parse.
  // Catching CommandLineExit inside the function lets both outcomes reach GetCapturedStderr.
  testing::internal::CaptureStderr();
  try {
    p.ok = ParseCommandLine(p.s, static_cast<int>(args.size()), args.data(), p.help);
  } catch (const CommandLineExit& e) {
    p.exitStatus = e.status;
  }
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

// Covers values that depend on other options. A timeout of 0 becomes 900 seconds, or 18 when
// -error or -e is present, while "-t 42" stays 42. A setpoint of -1 keeps the automatic setpoint
// and its 1000; "+300" gives 300 and turns automatic off.
TEST(ParseCommandLine, DefaultsAndDerivedValues) {
  struct Case {
    std::vector<const char*> args;
    int mode, timeout, setpoint;
    bool autoSetpoint, gimbal;
    const char* port;
  };
  const Case cases[] = {
      {{}, 1, 900, 1000, true, false, "com1"},
      {{"-timeout", "0"}, 1, 900, 1000, true, false, "com1"},
      {{"-error", "-timeout", "0"}, 1, 18, 1000, true, false, "com1"},
      {{"-e"}, 1, 18, 1000, true, false, "com1"},
      {{"-t", "42"}, 1, 42, 1000, true, false, "com1"},
      {{"-setpoint", "-1"}, 1, 900, 1000, true, false, "com1"},
      {{"-s", "+300"}, 1, 900, 300, false, false, "com1"},
      {{"-setpoint", "5000"}, 1, 900, 5000, false, false, "com1"},
      {{"-gimbal", ""}, 1, 900, 1000, true, false, "com1"},
      {{"--gimbal", "com3", "-mode", "0"}, 0, 900, 1000, true, true, "com3"},
      // -1 is the absent mode; other values outside 0-4 stay to be refused.
      {{"-m", "-1"}, 1, 900, 1000, true, false, "com1"},
      {{"-m", "-4"}, -4, 900, 1000, true, false, "com1"},
      {{"-m", "2"}, 2, 900, 1000, true, false, "com1"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.s.mode, c.mode);
    EXPECT_EQ(p.s.timeout, c.timeout);
    EXPECT_EQ(p.s.setpoint, c.setpoint);
    EXPECT_EQ(p.s.autoSetpoint, c.autoSetpoint);
    EXPECT_EQ(p.s.gimbal, c.gimbal);
    EXPECT_EQ(p.s.gimbalPort, c.port);
    EXPECT_EQ(p.err, "");
  }
}

TEST(ParseCommandLine, FlagsByNameAndAlias) {
  const Parsed p = Parse({"-?", "-v", "-cli", "-list", "-serial", "ABC", "-d", "1", "-l", "0", "-aligned",
                          "-skiprgb", "-ignore-borders", "-max-images", "8", "-force", "-verbose"});
  ASSERT_TRUE(p.ok) << p.err;
  EXPECT_TRUE(p.s.help && p.s.version && p.s.cli && p.s.list && p.s.aligned && p.s.skipRgb && p.s.ignoreBorders &&
              p.s.force && p.s.verbose);
  EXPECT_EQ(p.s.serialNumber, "ABC");
  EXPECT_EQ(p.s.dump, 1);
  EXPECT_EQ(p.s.laser, 0);
  EXPECT_EQ(p.s.maxImages, 8);
  EXPECT_FALSE(p.s.nativeResolution);
}

// In the first row both spellings of one option appear: -mode supplies the value 1, and "-m" and
// "0" are left over, each reported on its own line. A repeated flag is likewise left over the
// second time, and names are case-sensitive.
TEST(ParseCommandLine, UnconsumedArgumentsAreReportedInOrder) {
  struct Case {
    std::vector<const char*> args;
    const char* err;
    int mode;
  };
  const Case cases[] = {
      {{"-m", "0", "-mode", "1"}, "Unknown option: -m\nUnknown option: 0\n", 1},
      {{"-mode=1"}, "Unknown option: -mode=1\n", 1},
      {{"-help", "-x"}, "Unknown option: -x\n", 1},
      {{"-cli", "-cli"}, "Unknown option: -cli\n", 1},
      {{"-CLI"}, "Unknown option: -CLI\n", 1},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.err, c.err);
    // Leftovers do not discard what was understood: the first row's 1 comes from "-mode 1", the
    // other rows' from the default.
    EXPECT_EQ(p.s.mode, c.mode);
  }
}

TEST(ParseCommandLine, ValueErrorsEndTheRun) {
  struct Case {
    std::vector<const char*> args;
    // The message starts from the spelling the user typed. A missing value also shows the other
    // spelling in parentheses, so "-sn" yields "-sn (-serial)".
    const char* err;
  };
  const Case cases[] = {
      {{"-sn"}, "Not enough arguments provided for option -sn (-serial)\n"},
      {{"-cli", "-timeout"}, "Not enough arguments provided for option -timeout (-t)\n"},
      // The value as a whole: a number with anything around it is refused.
      {{"-m", "x"}, "-m: invalid value \"x\": expected a whole number (0, 1, 2, 3, or 4)\n"},
      {{"-mode", "2x"}, "-mode: invalid value \"2x\": expected a whole number (0, 1, 2, 3, or 4)\n"},
      {{"-setpoint", "abc"}, "-setpoint: invalid value \"abc\": expected a whole number (0 to 4095)\n"},
      {{"-s", "  +300x"}, "-s: invalid value \"  +300x\": expected a whole number (0 to 4095)\n"},
      {{"-timeout", "abc"}, "-timeout: invalid value \"abc\": expected a whole number of seconds\n"},
      {{"-t", "5s"}, "-t: invalid value \"5s\": expected a whole number of seconds\n"},
      {{"-timeout", " 5"}, "-timeout: invalid value \" 5\": expected a whole number of seconds\n"},
      {{"-timeout", ""}, "-timeout: invalid value \"\": expected a whole number of seconds\n"},
      {{"-max-images", "-"}, "-max-images: invalid value \"-\": expected a whole number (more than 6)\n"},
      {{"-d", "99999999999"}, "-d: invalid value \"99999999999\": expected a whole number (0 or 1)\n"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    // Parsed starts with 0 here, so -1 also proves that CommandLineExit was thrown.
    EXPECT_EQ(p.exitStatus, -1);
    EXPECT_EQ(p.err, c.err);
  }
}

TEST(ParseCommandLine, HelpTextEntries) {
  const Parsed p = Parse({});
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(p.help.rfind("-help\n-?\n\tdisplay list of command line options\n\n-version\n-v\n", 0), 0u);
  EXPECT_NE(p.help.find("\n-mode <0, 1, 2, 3, or 4>\n-m <0, 1, 2, 3, or 4>\n\tselect calibration mode: 0 for "
                        "target-less calibration, 1 for targeted calibration, 2 for hybrid calibration, 3 for scale "
                        "only (for debugging), 4 for rgb only (for debugging)\n\n"),
            std::string::npos);
  // An option without an alias prints its own name on both lines.
  EXPECT_NE(p.help.find("\n-skiprgb\n-skiprgb\n\tSkip RGB calibration.\n\n"), std::string::npos);
  const std::string last = "\n-verbose\n-verbose\n\tverbose debug messages\n\n";
  // The subtraction below is unsigned. If the help were shorter than the expected ending, it would
  // wrap and substr would throw instead of reporting a failure.
  ASSERT_GT(p.help.size(), last.size());
  EXPECT_EQ(p.help.substr(p.help.size() - last.size()), last);
}

// The rows pin the order of the checks after the mode's range: image count, then GUI mode, then
// gimbal. "-max-images 3" without -cli gets the image message, with -force added it gets the GUI
// one, and "-gimbal com3" alone gets the GUI one too.
TEST(CheckOptionCombination, Table) {
  const std::string minImages =
      "Targeted calibration requires minimum 6 images. Less images may result sub-optimal results. If you want to "
      "experiment, please use the -force option along with -max-images option.";
  const std::string gui = "option not supported in GUI mode. Please run in command line mode with -cli option.";
  const std::string gimbal = "gimbal not supported in targeted calibration.";
  const auto mode = [](int m) {
    return "Invalid calibration mode " + std::to_string(m) +
           ": the valid modes are 0 (targetless), 1 (targeted), 2 (hybrid), 3 (scale only) and 4 (rgb only).";
  };
  struct Case {
    std::vector<const char*> args;
    std::string refusal;
  };
  const Case cases[] = {
      {{}, ""},
      {{"-cli"}, ""},
      {{"-mode", "0"}, gui},
      {{"-cli", "-gimbal", "com3"}, gimbal},
      {{"-cli", "-mode", "0", "-gimbal", "com3"}, ""},
      {{"-max-images", "3"}, minImages},
      {{"-cli", "-mode", "0", "-max-images", "5"}, minImages},
      {{"-cli", "-max-images", "3", "-force"}, ""},
      {{"-max-images", "3", "-force"}, gui},
      {{"-cli", "-max-images", "0"}, ""},
      {{"-max-images", "6"}, gui},
      {{"-gimbal", "com3"}, gui},
      // The mode's range is checked first, in either front end.
      {{"-cli", "-mode", "7"}, mode(7)},
      {{"-m", "-4", "-max-images", "3"}, mode(-4)},
      {{"-cli", "-m", "5", "-gimbal", "com3"}, mode(5)},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    // Out-of-range modes such as 7 must still parse; refusing them is left to
    // CheckOptionCombination.
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(CheckOptionCombination(p.s), c.refusal)
        << testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end()));
  }
}

struct ProgramRun {
  int status;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, not as an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ProgramRun RunCalibrator(const std::string& args) {
  // The process id separates test processes running side by side. Runs within one process follow
  // each other and can reuse the names.
  const std::string base = testing::TempDir() + "calibrator_run_" + std::to_string(::getpid());
  // The arguments reach the shell unquoted, so spaces split them and shell characters would be
  // interpreted.
  const std::string cmd = std::string(CALIBRATOR_EXE) + " " + args + " >" + base + ".out 2>" + base + ".err";
  const int raw = std::system(cmd.c_str());
  // A child that did not exit normally gets -1, which cannot collide with a real exit status of 0
  // to 255.
  ProgramRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(base + ".out"), Slurp(base + ".err")};
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return r;
}

// Refused combinations are printed on stdout, parse errors on stderr. "-help -bogus" prints the
// help and still exits with 1. The parser's status -1 arrives as 255 because only the low eight
// bits survive the exit.
TEST(CalibratorMain, InformationalRequestsAndRefusals) {
  struct Case {
    const char* args;
    int status;
    const char* outStart;
    const char* err;
  };
  const Case cases[] = {
      {"-version -list", 0, "2.11.0.0\n", ""},
      {"-list -help", 0, "-help\n-?\n", ""},
      {"-help -bogus", 1, "-help\n-?\n", "Unknown option: -bogus\n"},
      {"-list -mode 0", 0, "Device Name                   Serial Number       Firmware Version    \n", ""},
      {"-mode 0", 1, "option not supported in GUI mode. Please run in command line mode with -cli option.\n", ""},
      {"-cli -gimbal com3", 1, "gimbal not supported in targeted calibration.\n", ""},
      {"-max-images 3", 1, "Targeted calibration requires minimum 6 images.", ""},
      {"-sn", 255, "", "Not enough arguments provided for option -sn (-serial)\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = RunCalibrator(c.args);
    SCOPED_TRACE(c.args);
    EXPECT_EQ(r.status, c.status);
    // Only the beginning of stdout is compared, whereas stderr must match in full.
    EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CalibratorMain, ListsTheSimulatedCameras) {
  const ProgramRun r = RunCalibrator("-show");
  ASSERT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  // Columns of 30, 20 and 20 characters make 70. Stopping here on a short line keeps the substr
  // calls below from starting past its end.
  ASSERT_EQ(first.size(), 70u) << first;
  EXPECT_EQ(first.substr(0, 30).find("Mernak Korvane Arvo-D5"), 0u);
  // The serial number is not fixed by the test; its column just must not be blank.
  EXPECT_NE(first.substr(30, 20).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(first.substr(50, 20), "5.16.0.1            ");
}

}  // namespace
