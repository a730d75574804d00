/*
 * Tests the command line at two levels. ParseCommandLine is called in-process and its options are
 * compared with a table of expected identifiers and flags; the netassign binary is run through a
 * shell and judged by its exit status and standard output. The help text is compared with a golden
 * file, which also serves to tell whether a refusal begins with the help. No case gets as far as
 * needing a camera.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <vector>

#include "console_capture.h"
#include "program.h"

namespace {

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

netassign::CommandLineOptions Parse(std::vector<const char*> args) {
  // The parser gets an argv as main does, with the program name at index 0, so the table rows list
  // just what follows it. args is a copy, and the insertion leaves the row as it was.
  args.insert(args.begin(), "netassign");
  netassign::CommandLineOptions o;
  netassign::ParseCommandLine(o, static_cast<int>(args.size()), args.data());
  return o;
}

std::string Golden(const std::string& name) {
  // Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an
  // empty string and no error, so a test that relies on the text has to check for that.
  std::ifstream in(std::string(NETASSIGN_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The table rows and FlagsOf fill this by position. A member added or moved here has to be moved
// in both, or the booleans silently change meaning.
struct Flags {
  bool help, list, persist, temp, dhcp, restart, toggle, ipGiven, ipInvalid;
  bool operator==(const Flags& o) const {
    return help == o.help && list == o.list && persist == o.persist && temp == o.temp && dhcp == o.dhcp &&
           restart == o.restart && toggle == o.toggle && ipGiven == o.ipGiven && ipInvalid == o.ipInvalid;
  }
};
Flags FlagsOf(const netassign::CommandLineOptions& o) {
  return {o.help, o.list, o.persist, o.temp, o.dhcp, o.restart, o.toggle, o.ipGiven, o.ipInvalid};
}

struct ParseCase {
  std::vector<const char*> args;
  // Zero when the identifier is absent or refused.
  std::uint64_t serial;
  Flags flags;  // help list persist temp dhcp restart toggle ipGiven ipInvalid
};

TEST(ParseCommandLine, OptionWordsIdentifierAndWhatFollowsIt) {
  // Identifiers are read as hexadecimal without a prefix: "12" gives 0x12, while "0x12" gives 0.
  // Where the identifier is refused, the addresses after it are not looked at either, so ipGiven
  // and ipInvalid both stay false. In the last row a second mode adds its flag to the first one's,
  // and its identifier 0x34 replaces 0x12.
  const ParseCase cases[] = {
      {{"-help"}, 0, {true, false, false, false, false, false, false, false, false}},
      {{"-HeLp", "anything"}, 0, {true, false, false, false, false, false, false, false, false}},
      {{"-LIST"}, 0, {false, true, false, false, false, false, false, false, false}},
      {{"-temp", "0011223344AA", "169.254.1.5", "255.255.0.0", "0.0.0.0"}, 0x0011223344AA,
       {false, false, false, true, false, false, false, true, false}},
      {{"-persist", "a1b2", "169.254.1.5", "255.255.0.0", "169.254.0.254"}, 0xA1B2,
       {false, false, true, false, false, false, false, true, false}},
      {{"-persist", "A1B2", "-t"}, 0xA1B2, {false, false, true, false, false, false, true, false, false}},
      {{"-persist", "A1B2", "-T"}, 0xA1B2, {false, false, true, false, false, false, true, false, false}},
      {{"-persist", "A1B2"}, 0xA1B2, {false, false, true, false, false, false, false, false, false}},
      {{"-dhcp", "ff", "-t"}, 0xFF, {false, false, false, false, true, false, true, false, false}},
      {{"-dhcp", "ff"}, 0xFF, {false, false, false, false, true, false, false, false, false}},
      {{"-restart", "1"}, 1, {false, false, false, false, false, true, false, false, false}},
      {{"-temp", "1", "-t"}, 1, {false, false, false, true, false, false, false, false, false}},  // -t only after -persist/-dhcp
      // Two addresses only: nothing taken.
      {{"-temp", "1", "169.254.1.5", "255.255.0.0"}, 1, {false, false, false, true, false, false, false, false, false}},
      // The MAC address as -list prints it, or with dashes; mixed or short forms are not one.
      {{"-restart", "00:0F:31:00:00:01"}, 0x000F31000001, {false, false, false, false, false, true, false, false, false}},
      {{"-restart", "00-0f-31-00-00-01"}, 0x000F31000001, {false, false, false, false, false, true, false, false, false}},
      {{"-restart", "00:0F-31:00:00:01"}, 0, {false, false, false, false, false, true, false, false, false}},
      {{"-restart", "0:0F:31:00:00:01"}, 0, {false, false, false, false, false, true, false, false, false}},
      // The first address has the host check, mask and gateway do not.
      {{"-temp", "1", "0.0.0.0", "255.255.0.0", "0.0.0.0"}, 1, {false, false, false, true, false, false, false, false, true}},
      {{"-temp", "1", "169.254.1.5", "255.255.0.0", "1.2.3"}, 1, {false, false, false, true, false, false, false, false, true}},
      {{"-temp", "0x12", "169.254.1.5", "255.255.0.0", "0.0.0.0"}, 0, {false, false, false, true, false, false, false, false, false}},
      {{"-temp", "", "169.254.1.5", "255.255.0.0", "0.0.0.0"}, 0, {false, false, false, true, false, false, false, false, false}},
      {{"-temp", "11112222333344445"}, 0, {false, false, false, true, false, false, false, false, false}},  // > 64 bits
      {{"-temp"}, 0, {false, false, false, true, false, false, false, false, false}},
      {{"bogus", "12"}, 0x12, {false, false, false, false, false, false, false, false, false}},
      {{"-restart", "12", "-dhcp", "34"}, 0x34, {false, false, false, false, true, true, false, false, false}},
  };
  for (const auto& c : cases) {
    const auto o = Parse(c.args);
    // Joins the arguments so that a failure names its row; the flags are compared as one boolean
    // and would not show it.
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_EQ(o.serialNumber, c.serial) << line;
    EXPECT_TRUE(FlagsOf(o) == c.flags) << line;
  }
  const auto o = Parse({"-persist", "1", "169.254.1.5", "255.255.0.0", "169.254.0.254"});
  EXPECT_EQ(o.settings.address, Ip(169, 254, 1, 5));
  EXPECT_EQ(o.settings.subnetMask, Ip(255, 255, 0, 0));
  EXPECT_EQ(o.settings.gateway, Ip(169, 254, 0, 254));
  // The address and mask are valid by themselves, so it is the octet 999 in the gateway that
  // clears the address.
  const auto bad = Parse({"-persist", "1", "169.254.1.5", "255.255.0.0", "999.0.0.0"});
  EXPECT_EQ(bad.settings.address, 0u);  // nothing of a bad triple is kept
}

// The program's answer when the arguments cannot name an action, as a
// process: nothing is sent, so this runs outside a test namespace.
struct Refusal {
  std::vector<std::string> args;
  bool usage;            // the help text comes first
  std::string lastLine;  // what is wrong, the output's last line
};

// Goes through the shell, so each argument is put in single quotes. That keeps an empty argument
// as a word of its own: {"-persist", ""} runs as -persist ''. The arguments must not contain a
// single quote themselves. With /dev/null as standard input, a program that prompts gets the end
// of input at once and cannot hang the test. Standard error is not part of the returned text.
std::pair<int, std::string> RunBinary(const std::vector<std::string>& args) {
  std::string command = NETASSIGN_BINARY;
  for (const auto& a : args) command += " '" + a + "'";
  FILE* p = ::popen((command + " </dev/null").c_str(), "r");
  if (p == nullptr) return {-1, ""};
  std::string out;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int status = ::pclose(p);
  // A program ended by a signal gives -1, which no exit status can equal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The search starts before the final newline, which would otherwise be the one found. For
// "ab\ncd\n", size 6, it looks back from index 4, finds the newline at 2 and returns "cd\n". Text
// shorter than two characters returns early, because size() - 2 would wrap around.
std::string LastLine(const std::string& text) {
  if (text.size() < 2) return text;
  const std::size_t at = text.rfind('\n', text.size() - 2);
  return at == std::string::npos ? text : text.substr(at + 1);
}

TEST(NetassignProgram, ArgumentsThatNameNoActionEndWithWhatIsWrongAndStatusOne) {
  const std::string serialHint =
      "is not a MAC address: name the camera by its MAC address, as -list prints it (00:0F:31:00:00:01 or "
      "000F31000001).\nProdecure terminated.\n";
  // The help text is expected where a known mode lacks its camera or its addresses. Unknown
  // options, bad identifiers and bad addresses get the error alone. An empty identifier counts as
  // a bad one, not as a missing one. The option is echoed as typed, so -RESTART stays in capitals.
  const Refusal cases[] = {
      {{"-temp"}, true, "ERROR! -temp needs the camera's MAC address.\n"},
      {{"-RESTART"}, true, "ERROR! -RESTART needs the camera's MAC address.\n"},
      {{"-temp", "000F31000001", "169.254.1.5"}, true,
       "ERROR! -temp needs the new IP address, subnet mask and default gateway.\n"},
      {{"-persist", "000F31000001", "169.254.1.5", "255.255.0.0"}, true,
       "ERROR! -persist needs the new IP address, subnet mask and default gateway.\n"},
      {{"-temp", "000F31000001", "-t"}, true,
       "ERROR! -temp needs the new IP address, subnet mask and default gateway.\n"},
      // The camera alone: a temporary address needs all three.
      {{"-temp", "000F31000001"}, true, "ERROR! -temp needs the new IP address, subnet mask and default gateway.\n"},
      {{"-TEMP", "00:0F:31:00:00:01"}, true,
       "ERROR! -TEMP needs the new IP address, subnet mask and default gateway.\n"},
      {{"-bogus"}, false, "ERROR! Unknown option -bogus (-help lists the options).\n"},
      {{"-bogus", "000F31000001"}, false, "ERROR! Unknown option -bogus (-help lists the options).\n"},
      {{"-dhcp", "000F31000001", "-x"}, false, "ERROR! Unknown option -x (-help lists the options).\n"},
      {{"whatever"}, false, "ERROR! Unknown option whatever (-help lists the options).\n"},
      {{"-restart", "0x1234"}, false, "Prodecure terminated.\n"},
      {{"-persist", ""}, false, "Prodecure terminated.\n"},
      {{"-temp", "0a1b", "169.254.1.5", "255.255.0.0", "300.0.0.1"}, false, "Prodecure terminated.\n"},
  };
  const std::string usage = Golden("help.txt");
  for (const auto& c : cases) {
    const auto [status, out] = RunBinary(c.args);
    EXPECT_EQ(status, 1) << c.args[0];
    EXPECT_EQ(LastLine(out), c.lastLine) << c.args[0] << "\n" << out;
    // Compares the start of the output with the help text, in both directions: a row with usage
    // false fails when the help is printed. This needs a non-empty golden text, since an empty one
    // is a prefix of any output.
    EXPECT_EQ(out.compare(0, usage.size(), usage) == 0, c.usage) << c.args[0] << "\n" << out;
  }

  // A camera's own serial number, as the menu shows it, or a bad
  // identifier: the error says that the MAC address is wanted.
  for (const char* id : {"SIM0001", "xyz"}) {
    // The command is complete apart from the identifier, so the identifier is what the error must
    // be about.
    const auto [status, out] = RunBinary({"-dhcp", id, "-t"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "ERROR! Invalid serial number specified.\n\"" + std::string(id) + "\" " + serialHint) << out;
  }
  // Bad identifiers and bad addresses end in the same last line, so the table cannot tell them
  // apart; the whole output does.
  EXPECT_EQ(RunBinary({"-temp", "0a1b", "169.254.1.5", "255.255.0.0", "300.0.0.1"}).second,
            "ERROR! Invalid IP address specified.\nProdecure terminated.\n");
}

TEST(NetassignProgram, HelpTextMatchesTheGoldenFile) {
  const std::string golden = Golden("help.txt");
  // Without this, a missing golden file would show up as a puzzling difference in the output.
  ASSERT_FALSE(golden.empty());
  ConsoleCapture console;
  const char* argv[] = {"netassign", "-Help"};
  EXPECT_EQ(netassign::RunNetassign(2, argv), 0);
  EXPECT_EQ(console.output(), golden);
}

// -help after a mode and its camera (or in place of an address) prints
// the help text and ends 0, before anything is sent.
TEST(NetassignProgram, HelpAfterAnyModeIsTheHelpText) {
  // The help request wins over errors as well: SIM0001 is refused as an identifier in the test
  // above, and here it still ends with 0. In the -temp row with addresses, -help stands where the
  // subnet mask would be.
  const std::vector<std::vector<std::string>> cases{
      {"-persist", "000F31000001", "-help"},
      {"-dhcp", "000F31000001", "-HELP"},
      {"-temp", "000F31000001", "-help"},
      {"-restart", "000F31000001", "-help"},
      {"-persist", "000F31000001", "-t", "-help"},
      {"-temp", "000F31000001", "169.254.1.5", "-help", "0.0.0.0"},
      {"-list", "-help"},
      {"-persist", "SIM0001", "-help"},
  };
  const std::string help = Golden("help.txt");
  for (const auto& args : cases) {
    const auto [status, out] = RunBinary(args);
    EXPECT_EQ(status, 0) << args[0] << " " << args.back();
    // Full equality, so no error line may stand before or after the help.
    EXPECT_EQ(out, help) << args[0] << " " << args.back();
  }
}

// The program itself, as a process: the bytes on its standard output.
TEST(NetassignProgram, BinaryPrintsTheHelpText) {
  // The command is joined at compile time, so NETASSIGN_BINARY has to be a string literal.
  FILE* p = ::popen(NETASSIGN_BINARY " -HELP", "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int status = ::pclose(p);
  // The exit status checked next has a meaning only after a normal exit.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, Golden("help.txt"));
}

}  // namespace
