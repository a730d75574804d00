// The interactive screens over a camera record that no client can reach
// (the client is never started, so nothing goes on the network).
#include <gtest/gtest.h>

#include <cstring>

#include "console_capture.h"
#include "gvcp_client.h"
#include "ip_tool_device.h"

namespace {

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

// Builds the acknowledge that a camera record is made from. The MAC address is split into its
// upper 16 and lower 32 bits: 0x000F and 0x31000001 give 00:0F:31:00:00:01. Bytes not written stay
// zero, and that ends the names shorter than their fields.
std::array<std::uint8_t, 256> MakeAck(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway, std::uint32_t ipConfig) {
  std::array<std::uint8_t, 256> a{};
  using A = gvcp::DiscoveryAck;
  gvcp::Put16(a.data() + 2, gvcp::kDiscoveryAck);
  gvcp::Put16(a.data() + A::kMacHigh, 0x000F);
  gvcp::Put32(a.data() + A::kMacLow, 0x31000001);
  gvcp::Put32(a.data() + A::kIpConfigCurrent, ipConfig);
  gvcp::Put32(a.data() + A::kCurrentIp, ip);
  gvcp::Put32(a.data() + A::kCurrentSubnetMask, mask);
  gvcp::Put32(a.data() + A::kDefaultGateway, gateway);
  std::memcpy(a.data() + A::kManufacturerName, "Olvara", 6);
  std::memset(a.data() + A::kModelName, 'M', 32);  // fills its field: no NUL
  std::memcpy(a.data() + A::kSerialNumber, "SIM0001", 7);
  return a;
}

class MenuTest : public ::testing::Test {
 protected:
  // The camera uses a link-local address, has no gateway and was heard on 169.254.0.1. Several
  // tests below expect these values as prompt defaults or in the header.
  MenuTest()
      : ack(MakeAck(Ip(169, 254, 1, 5), Ip(255, 255, 0, 0), 0, gvcp::kIpConfigLla)),
        device(ack.data(), &client, Ip(169, 254, 0, 1)),
        tool(device, client) {}

  // The order of these members matters: they are constructed from top to bottom, device needs ack
  // and client, and tool needs device and client.
  std::array<std::uint8_t, 256> ack;
  netassign::GvcpClient client;  // never started
  netassign::GvcpDevice device;
  netassign::IpToolDevice tool;
};

TEST_F(MenuTest, RecordTakesItsFieldsFromTheAcknowledge) {
  EXPECT_EQ(device.GetMacAddress(), 0x000F31000001u);
  EXPECT_EQ(device.GetIpAddress(), Ip(169, 254, 1, 5));
  EXPECT_EQ(device.GetManufacturerName(), "Olvara");
  EXPECT_EQ(device.GetModelName(), std::string(32, 'M'));
  EXPECT_EQ(device.GetSerialNumber(), "SIM0001");
  EXPECT_TRUE(device.IsIpConfigEnabled(4));
  EXPECT_FALSE(device.IsIpConfigEnabled(2));
  // 6 is 4 | 2. The answer is false although bit 4 is set, so a caller has to ask for one bit at a
  // time.
  EXPECT_FALSE(device.IsIpConfigEnabled(6));  // only single bits
  EXPECT_EQ(device.GetHostAddress(), Ip(169, 254, 0, 1));
  EXPECT_FALSE(device.WriteRegister(0x0014, 0));  // not connected: nothing sent
}

TEST_F(MenuTest, MenuReadsUntilAnOptionFromOneToEight) {
  // Leading blanks, a plus sign and trailing text are accepted. In "0\n9\n\nx\n8\n" the 0, the 9,
  // the empty line and the x are refused, which makes four errors before 8 is taken. A number too
  // large for the option counts as one error. The end of input yields 8, the exit option, so the
  // menu cannot loop for ever.
  const struct {
    const char* input;
    int option;
    int errors;
  } cases[] = {{"3\n", 3, 0},   {" 3\n", 3, 0}, {"3x\n", 3, 0},           {"0\n9\n\nx\n8\n", 8, 4},
               {"+7\n", 7, 0},  {"", 8, 0},     {"99999999999999\n1\n", 1, 1}};
  for (const auto& c : cases) {
    ConsoleCapture console(c.input);
    EXPECT_EQ(netassign::RunMainMenu(tool), c.option) << c.input;
    const std::string out = console.output();
    int errors = 0;
    // The first hit must be the complete message; after that any "ERROR!" counts, so an additional
    // error of another kind also breaks the expected number.
    for (auto at = out.find("ERROR! Invalid Input!\n"); at != std::string::npos; at = out.find("ERROR!", at + 1)) ++errors;
    EXPECT_EQ(errors, c.errors) << c.input;
  }
  ConsoleCapture console("5\n");
  netassign::RunMainMenu(tool);
  EXPECT_EQ(console.output(),
            "---------------------------------\n"
            "| (enter \"1\" to Set Temporary IP)\n"
            "| (enter \"2\" to Set Persistent IP)\n"
            "| (enter \"3\" to Toggle DHCP)\n"
            "| (enter \"4\" to Toggle Persistent IP)\n"
            "| (enter \"5\" to Restart Device)\n"
            "| (enter \"6\" to Show Network Interfaces)\n"
            "| (enter \"7\" to Main Menu)\n"
            "| (enter \"8\" to Exit)\n"
            "> ");
}

TEST_F(MenuTest, AddressPromptKeepsDefaultsChecksHostsAndAborts) {
  const struct {
    const char* input;
    bool checkHost;
    bool aborted;
    std::uint32_t value;
    int refusals;
  } cases[] = {
      {"\n", true, false, Ip(169, 254, 1, 5), 0},        {"A\n", true, true, 0, 0},
      {"ABORT\n", true, true, 0, 0},                     {"0.0.0.0\n10.1.2.3\n", true, false, Ip(10, 1, 2, 3), 1},
      {"0.0.0.0\n", false, false, 0, 0},                 {"1.2.3-4\nbad\n1.2.3.4\n", true, false, Ip(1, 2, 3, 4), 2},
      {"", true, true, 0, 0},  // end of input
  };
  for (const auto& c : cases) {
    ConsoleCapture console(c.input);
    bool aborted = false;
    EXPECT_EQ(tool.ReadAddressInput("Enter IP Address ", "169.254.1.5", aborted, c.checkHost), c.value) << c.input;
    EXPECT_EQ(aborted, c.aborted) << c.input;
    // The prompt is printed once. A refusal adds its own line and does not repeat the prompt.
    std::string expected = "Enter IP Address [169.254.1.5] [a - Abort operation]\n";
    for (int i = 0; i < c.refusals; ++i) expected += "Invaild IP format!\n";
    EXPECT_EQ(console.output(), expected) << c.input;
  }
}

TEST_F(MenuTest, AbortAtTheGatewayDropsAllThreeAndTheActionReportsIt) {
  // Address and mask are valid; the abort at the third prompt has to discard them too.
  ConsoleCapture console("10.1.2.3\n255.0.0.0\na\n");
  const auto s = tool.ReadIpSettings();
  EXPECT_FALSE(s.IsSet());
  const std::string out = console.output();
  EXPECT_NE(out.find("Enter Subnet Mask [255.255.0.0] [a - Abort operation]\n"), std::string::npos);
  EXPECT_NE(out.find("Enter Default Gateway [0.0.0.0] [a - Abort operation]\n"), std::string::npos);

  netassign::MenuChoice choice;
  choice.option = 1;
  choice.temporary = s;
  ConsoleCapture action;
  EXPECT_FALSE(tool.RunMenuAction(choice));
  // choice.persistent was never filled in, so option 2 reports an abort in the same way.
  choice.option = 2;
  EXPECT_FALSE(tool.RunMenuAction(choice));
  // Option 6 prints nothing here: the expected output ends after the two abort messages.
  choice.option = 6;
  EXPECT_FALSE(tool.RunMenuAction(choice));
  EXPECT_EQ(action.output(), "Aborted setting of temporary IP\n\nAborted setting of persistent IP\n\n");
}

TEST_F(MenuTest, HeaderOfAnUnreachableCameraOnAnotherSubnet) {
  ConsoleCapture console;
  tool.PrintDeviceHeader();
  EXPECT_EQ(console.output(),
            "---------------------------------\n"
            "| OLVARA " + std::string(32, 'M') + " [SIM0001]\n"
            "---------------------------------\n"
            "| Connectable: No\n"
            "---------------------------------\n"
            "| Device current IP configuration\n"
            "| [X] LLA\n"
            "| [ ] DHCP\n"
            "| [ ] PersistentIp\n"
            "---------------------------------\n"
            "| Device current IP [WARNING! Not on the same network subnet!]\n"
            "|  Address        169.254.1.5\n"
            "|  Subnet Mask    255.255.0.0\n"
            "|  Gateway        0.0.0.0\n");
}

TEST_F(MenuTest, PersistentBlockShowsDashesWhenItCouldNotBeRead) {
  // Needs a record of its own, because the fixture's camera has the LLA bit set and so shows no
  // persistent block.
  auto persistentAck = MakeAck(Ip(169, 254, 1, 5), Ip(255, 255, 0, 0), 0, gvcp::kIpConfigPersistent);
  netassign::GvcpDevice persistent(persistentAck.data(), &client, 0);
  netassign::IpToolDevice t(persistent, client);
  ConsoleCapture console;
  t.PrintDeviceHeader();
  const std::string out = console.output();
  EXPECT_NE(out.find("| [X] PersistentIp\n"), std::string::npos);
  // One search over all the lines also checks that they follow each other directly.
  EXPECT_NE(out.find("---------------------------------\n| Device persistent IP\n"
                     "|  Address        -\n|  Subnet Mask    -\n|  Gateway        -\n"),
            std::string::npos);
}

TEST_F(MenuTest, ActionsWithoutAConnectionReportInTheirVoice) {
  {
    // The inner block ends this capture before the next one, with its own input, begins.
    ConsoleCapture console;
    EXPECT_FALSE(tool.RestartDevice(false));
    EXPECT_FALSE(tool.ToggleIpConfigBit(gvcp::kIpConfigDhcp, 1, false));
    EXPECT_FALSE(tool.ToggleIpConfigBit(gvcp::kIpConfigPersistent, 0, false));
    EXPECT_FALSE(tool.SetPersistentIp({Ip(169, 254, 1, 9), Ip(255, 255, 0, 0), 0}, false));
    EXPECT_FALSE(tool.SetTemporaryIp({Ip(169, 254, 1, 9), Ip(255, 255, 0, 0), 0}, false));
    // The lines follow the order of the calls. Restart and both toggles share a text, while the
    // persistent and the temporary address each have their own.
    EXPECT_EQ(console.output(),
              "ERROR! Unable to connect to the device!\n"
              "ERROR! Unable to connect to the device!\n"
              "ERROR! Unable to connect to the device!\n"
              "ERROR! Cannot connect to device!\n"
              "ERROR! Address could not be changed!\n");
  }
  // With true as argument, the restart gives the longer menu text and waits for Enter; this
  // newline answers that.
  ConsoleCapture console("\n");
  EXPECT_FALSE(tool.RestartDevice(true));
  EXPECT_EQ(console.output(),
            "\nERROR! Cannot connect to device.\n"
            " Ensure that device is not used by some other application or ensure that device is on the same network "
            "subnet.\n"
            " (select option \"1\" to update IP address)\n"
            "Press Enter to continue ...\n");
}

}  // namespace
