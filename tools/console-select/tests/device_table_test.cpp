/*
 * Checks the texts shown to the user and the helpers that interpret the answer. The fixture puts
 * camera records into a fake backend and gets the adapter list through the bound handler, so a
 * list has to be taken after the records are set. Most layouts are compared as complete output,
 * which makes column widths, padding and blank lines part of the contract. ReadIndexInput is
 * tested without any cameras because it only parses a line, while PromptDeviceIndex adds the check
 * against the length of the list.
 */
#include "console_select/device_table.h"

#include <gtest/gtest.h>

#include "console_capture.h"
#include "fake_backend.h"

namespace {

// Unsigned parameters matter for high octets: 200 shifted left by 24 does not fit in a signed int.
constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

// A bound handler over a fake backend; adapters() gives the current list.
class DeviceTableTest : public ::testing::Test {
 protected:
  // Init has to run before any test body, because adapters() calls a callback that only Bind sets.
  DeviceTableTest() : handler(&FakeBackend::Bind) { handler.Init(&backend); }

  // Set further fields through the returned reference before the next Add, which may move the
  // vector's elements.
  FakeCamera& Add(std::uint32_t ip, std::uint64_t mac) {
    FakeCamera c;
    c.ip = ip;
    c.mac = mac;
    backend.cameras.push_back(c);
    return backend.cameras.back();
  }
  // Built anew on each call with the number of cameras at that moment, so call it again after
  // changing the backend.
  Olvara::DeviceAdapterList adapters() { return handler.GetDeviceAdapters(); }

  FakeBackend backend;
  CDeviceSelectionHandler handler;
};

// Cameras 0 and 2 share 10.0.0.5. The warning repeats their table positions, so its index column
// jumps from 0 to 2, and it leaves out camera 1.
TEST_F(DeviceTableTest, TableAndWarningForThreeCamerasTwoOnOneAddress) {
  Add(Ip(10, 0, 0, 5), 1).dhcp = true;
  auto& second = Add(Ip(10, 0, 0, 9), 2);
  second.lla = true;
  second.reachable = false;
  auto& third = Add(Ip(10, 0, 0, 5), 3);
  third.lla = third.dhcp = third.persistent = true;

  ConsoleCapture console;
  PrintDeviceTable(adapters());
  EXPECT_EQ(console.output(),
            "Index    Vendor    Model           IP Configuration          MAC                 Version               Accessible     \n"
            "    0    Olvara    D457            10.0.0.5        (,D)      00:00:00:00:00:01   5.16.0.1              Yes            \n"
            "    1    Olvara    D457            10.0.0.9        (L)       00:00:00:00:00:02   5.16.0.1              No             \n"
            "    2    Olvara    D457            10.0.0.5        (L,D,P)   00:00:00:00:00:03   5.16.0.1              Yes            \n"
            "\n"
            "WARNING! Multiple devices with identical IP address detected:\n\n"
            "Index    IP Configuration          MAC              \n"
            "====================================================\n"
            "    0    10.0.0.5   (,D)           00:00:00:00:00:01\n"
            "    2    10.0.0.5   (L,D,P)        00:00:00:00:00:03\n"
            "\n\n");
}

// The model has 21 characters, so its column grows from 16 to 23, which keeps two spaces before
// the address. An empty vendor still takes up its column, and the MAC prints its highest byte
// first.
TEST_F(DeviceTableTest, OneCameraNoWarningAndALongModelWidensItsColumn) {
  auto& c = Add(Ip(169, 254, 1, 5), 0xA1B2C3D4E5F6ull);
  c.model = "D457-extra-long-model";
  c.vendor = "";
  ConsoleCapture console;
  PrintDeviceTable(adapters());
  EXPECT_EQ(console.output(),
            "Index    Vendor    Model                  IP Configuration          MAC                 Version               Accessible     \n"
            "    0              D457-extra-long-model  169.254.1.5     ()        A1:B2:C3:D4:E5:F6   5.16.0.1              Yes            \n"
            "\n");
}

// The position of an address in ips is the index its camera gets; expectedIndices lists those
// positions as CheckDuplicateIp should return them.
struct DuplicateCase {
  const char* name;
  std::vector<std::uint32_t> ips;
  std::vector<std::int32_t> expectedIndices;  // entry order
};

TEST_F(DeviceTableTest, DuplicateEntriesFollowAddressOrderAndKeepDiscoveryOrderWithinAnAddress) {
  const DuplicateCase cases[] = {
      {"none", {Ip(10, 0, 0, 1)}, {}},
      {"distinct", {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2)}, {}},
      {"pair", {Ip(10, 0, 0, 5), Ip(10, 0, 0, 9), Ip(10, 0, 0, 5)}, {0, 2}},
      {"four at one address", {Ip(10, 0, 0, 7), Ip(10, 0, 0, 7), Ip(10, 0, 0, 7), Ip(10, 0, 0, 7)}, {0, 1, 2, 3}},
      {"two pairs, lower first", {Ip(192, 168, 0, 1), Ip(10, 0, 0, 1), Ip(192, 168, 0, 1), Ip(10, 0, 0, 1)}, {1, 3, 0, 2}},
      {"run after a single", {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2), Ip(10, 0, 0, 2), Ip(10, 0, 0, 3), Ip(10, 0, 0, 3)}, {1, 2, 3, 4}},
      // Unsigned comparison: 200.x sorts after 10.x.
      {"high address", {Ip(200, 0, 0, 1), Ip(10, 0, 0, 1), Ip(200, 0, 0, 1)}, {0, 2}},
  };
  for (const auto& c : cases) {
    backend.cameras.clear();
    // The MAC carries the index, so the check below can tell which camera an entry came from even
    // when addresses are equal.
    for (std::size_t i = 0; i < c.ips.size(); ++i) Add(c.ips[i], 0x100 + i);
    const auto entries = CheckDuplicateIp(adapters());
    std::vector<std::int32_t> indices;
    for (const auto& e : entries) {
      indices.push_back(e.index);
      EXPECT_EQ(e.ipAddress, c.ips[static_cast<std::size_t>(e.index)]) << c.name;
      EXPECT_EQ(e.macAddress, 0x100u + static_cast<unsigned>(e.index)) << c.name;
      EXPECT_EQ(e.ipConfigText, "   ()") << c.name;
    }
    EXPECT_EQ(indices, c.expectedIndices) << c.name;
  }
  EXPECT_TRUE(ContainsIpAddress(CheckDuplicateIp(adapters()), Ip(10, 0, 0, 1)) == false);
  backend.cameras.clear();
  Add(Ip(10, 0, 0, 5), 1);
  Add(Ip(10, 0, 0, 5), 2);
  EXPECT_TRUE(ContainsIpAddress(CheckDuplicateIp(adapters()), Ip(10, 0, 0, 5)));
  EXPECT_FALSE(ContainsIpAddress(CheckDuplicateIp(adapters()), Ip(10, 0, 0, 6)));
}

// The comma belongs to the D and P parts and not to a separator between flags, so DHCP alone gives
// (,D) with nothing before the comma.
TEST_F(DeviceTableTest, IpConfigFlagsKeepTheirCommas) {
  struct {
    bool lla, dhcp, persistent;
    const char* text;
  } cases[] = {{false, false, false, "   ()"}, {false, true, false, "   (,D)"}, {true, false, true, "   (L,P)"},
               {false, true, true, "   (,D,P)"}};
  for (const auto& c : cases) {
    backend.cameras.clear();
    auto& cam = Add(1, 1);
    cam.lla = c.lla;
    cam.dhcp = c.dhcp;
    cam.persistent = c.persistent;
    EXPECT_EQ(FormatIpConfigFlags(adapters()[0], 0), c.text);
  }
  // The loop leaves a single camera with MAC 1, found at position 0; a MAC that is not in the list
  // gives -1.
  EXPECT_EQ(FindAdapterByMac(adapters(), 1), 0);
  EXPECT_EQ(FindAdapterByMac(adapters(), 2), -1);
}

TEST_F(DeviceTableTest, SummaryAndAsicLines) {
  auto& cam = Add(Ip(169, 254, 1, 5), 7);
  cam.registers = {{0xA180, 3}, {0xA184, 0x05100001}, {0xA188, 0x05100203}};
  {
    ConsoleCapture console;
    const auto list = adapters();
    PrintDeviceSummary(list[0]);
    PrintAsicFirmwareInfo(list[0], 0);
    EXPECT_EQ(console.output(),
              "Vendor      Model       IP              Version         \n"
              "Olvara      D457        169.254.1.5     5.16.0.1        \n\n"
              "AsicFwUpdateCounter: 3\n"
              "      AsicCurrentFw: 5.16.0.1\n"
              "       AsicNewestFw: 5.16.2.3\n"
              "\n");
  }
  // Names as long as their column or longer widen it.
  const struct {
    // Columns are normally 12 wide. Ulvor G1 Sim has exactly 12 characters and would touch the
    // address, so the column becomes 14; the 14 characters of Olvara Imaging make it 16.
    const char *vendor, *model, *lines;
  } wide[] = {
      {"Olvara", "Ulvor G1 Sim",
       "Vendor      Model         IP              Version         \n"
       "Olvara      Ulvor G1 Sim  169.254.1.5     5.16.0.1        \n\n"},
      {"Olvara Imaging", "D457",
       "Vendor          Model       IP              Version         \n"
       "Olvara Imaging  D457        169.254.1.5     5.16.0.1        \n\n"},
  };
  for (const auto& w : wide) {
    cam.vendor = w.vendor;
    cam.model = w.model;
    ConsoleCapture console;
    PrintDeviceSummary(adapters()[0]);
    EXPECT_EQ(console.output(), w.lines);
  }
  const char* dashes = "AsicFwUpdateCounter: -\n      AsicCurrentFw: -\n       AsicNewestFw: -\n\n";
  // One zero version turns all three lines into dashes, even the counter, whose register still
  // holds 3.
  cam.registers[0xA184] = 0;  // reads succeed, firmware unknown
  {
    ConsoleCapture console;
    PrintAsicFirmwareInfo(adapters()[0], 0);
    EXPECT_EQ(console.output(), dashes);
  }
  cam.registers.erase(0xA188);  // last read fails
  {
    ConsoleCapture console;
    PrintAsicFirmwareInfo(adapters()[0], 0);
    EXPECT_EQ(console.output(), dashes);
  }
}

// The ok and value fields match second and first of the returned pair; the other flags match the
// reference arguments.
struct IndexCase {
  const char* input;
  bool rescan, all, ok;
  std::int32_t value;
  bool declined = false;  // no rescan and no camera
};

TEST(ReadIndexInput, RescanAllAndLeadingNumbers) {
  // Commands must fill the whole line, so yes, no and all with a trailing space fail, while a
  // number may be followed by other text. Rescan and all succeed with value 0, which is also a
  // valid index, so callers have to look at the flags before the number. A number too large for 32
  // bits fails with 0. End of input fails like a bad number and does not set declined.
  const IndexCase cases[] = {
      {"R\n", true, false, true, 0},   {"r\n", true, false, true, 0},    {"y\n", true, false, true, 0},
      {"Y\n", true, false, true, 0},   {"\n", true, false, true, 0},     {"All\n", false, true, true, 0},
      {"ALL\n", false, true, true, 0}, {"all\n", false, true, true, 0},  {"all \n", false, false, false, 0},
      {"2abc\n", false, false, true, 2}, {" 7\n", false, false, true, 7}, {"-1\n", false, false, true, -1},
      {"+3\n", false, false, true, 3}, {"123456789012\n", false, false, false, 0}, {"x\n", false, false, false, 0},
      {"yes\n", false, false, false, 0}, {"", false, false, false, 0}, {"n\n", false, false, false, 0, true},
      {"N\n", false, false, false, 0, true}, {"no\n", false, false, false, 0},
  };
  for (const auto& c : cases) {
    ConsoleCapture console(c.input);
    bool rescan = false, all = false, declined = false;
    const auto r = ReadIndexInput(rescan, all, declined);
    EXPECT_EQ(declined, c.declined) << c.input;
    EXPECT_EQ(rescan, c.rescan) << c.input;
    EXPECT_EQ(all, c.all) << c.input;
    EXPECT_EQ(r.second, c.ok) << c.input;
    EXPECT_EQ(r.first, c.value) << c.input;
  }
}

// With three cameras the valid positions are 0 to 2. ReadIndexInput accepts -1 as a number, so the
// refusal comes from the range check here, which also sets the value back to 0.
TEST_F(DeviceTableTest, PromptAcceptsOnlyPositionsInTheList) {
  for (int i = 0; i < 3; ++i) Add(Ip(10, 0, 0, 1 + i), 1 + i);
  const struct {
    const char* input;
    bool ok;
    std::int32_t value;
  } cases[] = {{"2abc\n", true, 2}, {"0\n", true, 0}, {"-1\n", false, 0}, {"3\n", false, 0}, {"R\n", true, 0}};
  for (const auto& c : cases) {
    ConsoleCapture console(c.input);
    bool rescan = false, all = false;
    const auto r = PromptDeviceIndex(adapters(), rescan, all);
    EXPECT_EQ(r.second, c.ok) << c.input;
    EXPECT_EQ(r.first, c.value) << c.input;
    const std::string out = console.output();
    EXPECT_NE(out.find("\n\nConnect on camera by entering index number. Rescan? [Y/n]\nIndex: "), std::string::npos);
    // The prompt is the last thing printed even for a refused number; the message about it comes
    // from SelectDevice.
    EXPECT_EQ(out.substr(out.size() - 7), "Index: ");
  }
}

TEST_F(DeviceTableTest, AnotherToolsTextsReplaceTheColumnHeadAndConflictLine) {
  Add(1, 1);
  // Only two texts are replaced; the first and last conflict lines checked below are the defaults.
  DeviceTableTexts texts;
  texts.reachableHeader = "Available";
  texts.conflictMiddleLine = "Procedure terminated.\n";
  ConsoleCapture console;
  PrintDeviceTable(adapters(), texts);
  PrintIpConflictMessage(texts);
  const std::string out = console.output();
  EXPECT_EQ(out.find("Accessible"), std::string::npos);
  // The shorter heading is padded to the same 15 characters as the default one.
  EXPECT_NE(out.find("Version               Available      \n"), std::string::npos);
  EXPECT_NE(out.find("Selected device has IP address in conflict.\nProcedure terminated.\n"
                     "Please use netassign tool to resolve conflict.\n"),
            std::string::npos);
}

}  // namespace
