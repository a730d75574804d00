/*
 * Runs SelectDevice from typed console lines to the returned camera handle, with camera records in
 * memory behind it. Tests put records into the backend, call Select with what a user would type,
 * and then check the pointer, the captured text, the backend's counters and the handler's own
 * fields. The pointer is compared with an element of backend.cameras, because the fake's
 * FindDevice hands out addresses inside that vector. Backend and handler live on between Select
 * calls of one test, so counters and lists are reset by hand where a later check depends on them.
 */
#include "console_select/device_selection_handler.h"

#include <gtest/gtest.h>

#include "console_capture.h"
#include "fake_backend.h"

namespace {

// The first octet takes the top byte: Ip(169, 254, 1, 5) is 0xA9FE0105.
constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }
constexpr const char* kPrompt = "Connect on camera by entering index number. Rescan? [Y/n]\nIndex: ";
constexpr const char* kConflict =
    "Selected device has IP address in conflict.\nFirmware Update procedure terminated.\n"
    "Please use netassign tool to resolve conflict.\n";

// The size test has to come first, since the unsigned subtraction would wrap when the tail is
// longer than the text.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SelectionTest : public ::testing::Test {
 protected:
  SelectionTest() : handler(&FakeBackend::Bind) { EXPECT_TRUE(handler.Init(&backend)); }

  // The reference points into a vector, so the next Add may leave it dangling; finish with one
  // camera before adding another.
  FakeCamera& Add(std::uint32_t ip, std::uint64_t mac, const std::string& model = "D457") {
    FakeCamera c;
    c.ip = ip;
    c.mac = mac;
    c.model = model;
    backend.cameras.push_back(c);
    return backend.cameras.back();
  }
  // The capture lasts for this one call and output is overwritten, so checks see only the latest
  // selection. The heartbeat member is not reset between calls.
  void* Select(const std::string& input, bool connect = false, bool showAsic = false) {
    ConsoleCapture console(input);
    void* r = handler.SelectDevice(heartbeat, connect, showAsic);
    output = console.output();
    return r;
  }

  // Declared before the handler, so it is destroyed after the handler that keeps a pointer to it.
  FakeBackend backend;
  CDeviceSelectionHandler handler;
  // A marker that no test stores in a register: finding it unchanged proves that SelectDevice did
  // not write the time-out.
  std::uint32_t heartbeat = 0xAAAA;
  std::string output;
};

// A refused Init(nullptr) leaves the handler unbound but usable, so the later Init with a real
// backend still succeeds.
TEST(SelectionHandler, UnboundHandlerPrintsTheErrorAndBindsOnlyOnce) {
  FakeBackend first, second;
  CDeviceSelectionHandler handler(&FakeBackend::Bind);
  EXPECT_FALSE(handler.Init(nullptr));
  EXPECT_FALSE(handler.initialized);
  std::uint32_t hb = 0;
  {
    ConsoleCapture console;
    EXPECT_EQ(handler.SelectDevice(hb, false, false), nullptr);
    EXPECT_EQ(console.output(),
              "ERROR! CDeviceSelectionHandler:SelectDevice, first execute CDeviceSelectionHandler::Init\n");
  }
  EXPECT_TRUE(handler.Init(&first));
  // A second Init reports success yet keeps the first backend; the discovery counts below confirm
  // where the callbacks lead.
  EXPECT_TRUE(handler.Init(&second));
  EXPECT_EQ(handler.backend, &first);
  handler.source.DiscoverDevices(3.0);
  EXPECT_EQ(first.discoverCalls, 1);
  EXPECT_EQ(second.discoverCalls, 0);

  // Without a bind function there is nothing to fill the callbacks, so Init fails even with a
  // valid backend.
  CDeviceSelectionHandler noBinder;
  EXPECT_FALSE(noBinder.Init(&first));
}

TEST_F(SelectionTest, OneCameraNeedsTheAnswerZero) {
  Add(Ip(169, 254, 1, 5), 0x10);
  EXPECT_EQ(Select("0\n"), &backend.cameras[0]);
  EXPECT_NE(output.find(kPrompt), std::string::npos);
  EXPECT_NE(output.find("Olvara      D457        169.254.1.5     5.16.0.1        \n\n"), std::string::npos);

  // With one camera only position 0 exists. A wrong number ends the call with a message instead of
  // asking again.
  EXPECT_EQ(Select("1\n"), nullptr);
  EXPECT_TRUE(EndsWith(output, "Index: Not a valid number\n")) << output;
  EXPECT_EQ(backend.connectCalls, 0);
}

TEST_F(SelectionTest, ChoosesBySecondPositionAndRescansOnR) {
  Add(Ip(10, 0, 0, 1), 1, "First");
  Add(Ip(10, 0, 0, 2), 2, "Second");
  Add(Ip(10, 0, 0, 3), 3, "Third");
  EXPECT_EQ(Select("1\n"), &backend.cameras[1]);
  EXPECT_NE(output.find("Second      10.0.0.2"), std::string::npos);
  // The spacing is that of the summary, not of the wider table column, so the table row for First
  // does not match here.
  EXPECT_EQ(output.find("First       10.0.0.1"), std::string::npos);

  backend.discoverCalls = 0;
  EXPECT_EQ(Select("R\n2\n"), &backend.cameras[2]);
  // One discovery opens the call and the answer R causes the second.
  EXPECT_EQ(backend.discoverCalls, 2);
  EXPECT_EQ(Count(output, kPrompt), 2);
  EXPECT_NE(output.find(std::string("Index: \n\nIndex    Vendor")), std::string::npos);
}

TEST_F(SelectionTest, NoCamerasAsksToRescanAndEndOfInputStops) {
  FakeCamera late;
  late.ip = Ip(10, 0, 0, 1);
  late.mac = 9;
  // The first discovery finds nothing, the empty line counts as a yes, and the second discovery
  // brings the camera.
  backend.discoveries = {{}, {late}};
  // The result is stored first because the rescan replaces the vector, and the element to compare
  // with exists only afterwards.
  void* chosen = Select("\n0\n");
  ASSERT_EQ(backend.cameras.size(), 1u);
  EXPECT_EQ(chosen, &backend.cameras[0]);
  EXPECT_EQ(Count(output, "No cameras found. Rescan? [Y/n]\n"), 1);

  backend.cameras.clear();
  backend.discoverCalls = 0;
  EXPECT_EQ(Select("n\n"), nullptr);
  EXPECT_EQ(backend.discoverCalls, 1);

  backend.discoverCalls = 0;
  EXPECT_EQ(Select(""), nullptr);  // closed input: no endless rescan
  EXPECT_EQ(backend.discoverCalls, 1);
}

TEST_F(SelectionTest, EndOfInputAtTheIndexPromptEndsQuietly) {
  Add(1, 1);
  EXPECT_EQ(Select(""), nullptr);
  EXPECT_EQ(backend.discoverCalls, 1);
  EXPECT_EQ(output.find("Not a valid number"), std::string::npos);
}

TEST_F(SelectionTest, AllWithSharedAddressIsRefusedAndWithDistinctAddressesCollectsEveryCamera) {
  Add(Ip(10, 0, 0, 5), 1);
  Add(Ip(10, 0, 0, 5), 2);
  // Answering all returns null on success too; allSelected and allDevices tell the two outcomes
  // apart.
  EXPECT_EQ(Select("all\n"), nullptr);
  EXPECT_TRUE(handler.ipConflict);
  EXPECT_FALSE(handler.allSelected);
  EXPECT_TRUE(handler.allDevices.empty());
  EXPECT_TRUE(EndsWith(output, kConflict)) << output;

  backend.cameras.clear();
  Add(Ip(10, 0, 0, 1), 1).serial = "00A1";
  Add(Ip(10, 0, 0, 2), 2).serial = "ABCXYZ";
  auto& third = Add(Ip(10, 0, 0, 3), 3);
  third.serial = "";
  third.hostAddress = Ip(10, 0, 0, 100);
  EXPECT_EQ(Select("All\n"), nullptr);
  EXPECT_TRUE(handler.allSelected);
  EXPECT_TRUE(handler.ipConflict);  // stays set
  ASSERT_EQ(handler.allDevices.size(), 3u);
  // Serial text is read as leading hex digits: 00A1 gives 10 * 16 + 1 = 161, ABCXYZ stops at X and
  // gives 0xABC = 2748, and empty text gives 0.
  EXPECT_EQ(handler.allDevices[0].serialNumber, 161u);
  EXPECT_EQ(handler.allDevices[1].serialNumber, 2748u);
  EXPECT_EQ(handler.allDevices[2].serialNumber, 0u);
  EXPECT_EQ(handler.allDevices[2].hostAddress, Ip(10, 0, 0, 100));
  EXPECT_EQ(handler.allDevices[2].hostAddressCopy, Ip(10, 0, 0, 100));
}

TEST_F(SelectionTest, ConnectRefusesASharedAddressWithoutTryingToConnect) {
  Add(Ip(10, 0, 0, 5), 1);
  Add(Ip(10, 0, 0, 5), 2);
  EXPECT_EQ(Select("1\n", true), nullptr);
  EXPECT_EQ(backend.connectCalls, 0);
  EXPECT_NE(output.find(std::string("\n") + kConflict), std::string::npos);
  EXPECT_EQ(heartbeat, 0xAAAAu);
}

TEST_F(SelectionTest, ConnectFailureNamesModelAndAddress) {
  Add(Ip(169, 254, 1, 5), 1).acceptsControl = false;
  backend.cameras[0].registers[0x0938] = 3000;
  EXPECT_EQ(Select("0\n", true), nullptr);
  // The attempt is counted although the camera refuses it, and the 3000 in its register is not
  // handed to the caller.
  EXPECT_EQ(backend.connectCalls, 1);
  EXPECT_TRUE(EndsWith(output, "\nCan not connect to D457 camera with IP address 169.254.1.5\n")) << output;
  EXPECT_EQ(heartbeat, 0xAAAAu);
}

// The time-out handed back is the camera's own, read before the backend's
// connect put its beats there, and the handler writes none of its own.
TEST_F(SelectionTest, ConnectSuccessReturnsTheTimeoutFromBeforeTheConnectAndLeavesItAlone) {
  FakeCamera& camera = Add(Ip(169, 254, 1, 5), 1);
  camera.registers = {{0x0938, 3000}, {0xA180, 1}, {0xA184, 0x01020304}, {0xA188, 0x01020305}};
  camera.connectHeartbeat = 12000;
  EXPECT_EQ(Select("0\n", true, true), &backend.cameras[0]);
  EXPECT_EQ(heartbeat, 3000u);
  EXPECT_EQ(backend.cameras[0].registers[0x0938], 12000u);
  EXPECT_TRUE(backend.cameras[0].connected);
  EXPECT_NE(output.find("Index: \nSuccessfully connected to device: \n\nVendor"), std::string::npos);
  // Each byte of the register is one part of the version, so 0x01020304 prints as 1.2.3.4.
  EXPECT_NE(output.find("      AsicCurrentFw: 1.2.3.4\n"), std::string::npos);
}

// Being unreachable only changes the table's last column to No; without the connect option the
// camera can still be picked.
TEST_F(SelectionTest, UnreachableCameraCanBeChosenWithoutTraffic) {
  Add(Ip(192, 168, 0, 10), 1).reachable = false;
  EXPECT_EQ(Select("0\n"), &backend.cameras[0]);
  EXPECT_NE(output.find("No             \n"), std::string::npos);
  EXPECT_EQ(backend.connectCalls, 0);
}

}  // namespace
