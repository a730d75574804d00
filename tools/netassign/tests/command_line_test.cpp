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
  args.insert(args.begin(), "netassign");
  netassign::CommandLineOptions o;
  netassign::ParseCommandLine(o, static_cast<int>(args.size()), args.data());
  return o;
}

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(NETASSIGN_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  std::uint64_t serial;
  Flags flags;  // help list persist temp dhcp restart toggle ipGiven ipInvalid
};

TEST(ParseCommandLine, OptionWordsIdentifierAndWhatFollowsIt) {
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
      // Two addresses only: nothing taken, and the second is read as an identifier.
      {{"-temp", "1", "169.254.1.5", "255.255.0.0"}, 0, {false, false, false, true, false, false, false, false, false}},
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
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_EQ(o.serialNumber, c.serial) << line;
    EXPECT_TRUE(FlagsOf(o) == c.flags) << line;
  }
  const auto o = Parse({"-persist", "1", "169.254.1.5", "255.255.0.0", "169.254.0.254"});
  EXPECT_EQ(o.settings.address, Ip(169, 254, 1, 5));
  EXPECT_EQ(o.settings.subnetMask, Ip(255, 255, 0, 0));
  EXPECT_EQ(o.settings.gateway, Ip(169, 254, 0, 254));
  const auto bad = Parse({"-persist", "1", "169.254.1.5", "255.255.0.0", "999.0.0.0"});
  EXPECT_EQ(bad.settings.address, 0u);  // nothing of a bad triple is kept
}

TEST(NetassignProgram, HelpTextMatchesTheGoldenFile) {
  const std::string golden = Golden("help.txt");
  ASSERT_FALSE(golden.empty());
  ConsoleCapture console;
  const char* argv[] = {"netassign", "-Help"};
  EXPECT_EQ(netassign::RunNetassign(2, argv), 0);
  EXPECT_EQ(console.output(), golden);
}

// Without a usable identifier nothing is sent: the answer comes before any
// socket opens, so this runs outside a test namespace.
TEST(NetassignProgram, MissingOrBadIdentifierEndsWithStatusOne) {
  const std::vector<std::vector<const char*>> cases = {
      {"netassign", "-temp"}, {"netassign", "-restart", "0x1234"}, {"netassign", "-dhcp", "xyz", "-t"},
      {"netassign", "-persist", ""}, {"netassign", "whatever"}};
  for (const auto& args : cases) {
    ConsoleCapture console;
    EXPECT_EQ(netassign::RunNetassign(static_cast<int>(args.size()), args.data()), 1) << args[1];
    EXPECT_EQ(console.output(), "ERROR! Invalid serial number specified.\r\nProdecure terminated.\r\n") << args[1];
  }
  ConsoleCapture console;
  const char* argv[] = {"netassign", "-temp", "0a1b", "169.254.1.5", "255.255.0.0", "300.0.0.1"};
  EXPECT_EQ(netassign::RunNetassign(6, argv), 1);
  EXPECT_EQ(console.output(), "ERROR! Invalid IP address specified.\r\nProdecure terminated.\r\n");
}

// The program itself, as a process: the bytes on its standard output.
TEST(NetassignProgram, BinaryPrintsTheHelpText) {
  FILE* p = ::popen(NETASSIGN_BINARY " -HELP", "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, Golden("help.txt"));
}

}  // namespace
