// The hardware-monitor transport through the library's C API against a
// simulated camera: how packets and replies are cut into memory accesses,
// and what happens when a chunk does not arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "calibration_tables.h"
#include "camera_rig.h"
#include "caltables/table_files.h"
#include "camfw/factory_calibration.h"
#include "console_capture.h"
#include "hw_monitor_packet.h"
#include "tessaron/gvcp/GvcpMessages.h"
#include <test_support/requires.h>

namespace {

using caltables_test::CameraRig;
using caltables_test::kCameraMac;
using tsx::gvcp::Command;

constexpr uint32_t kTx = 0x10000, kRx = 0x12000, kSend = 0xA190, kReceive = 0xA194;

uint32_t Be32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The camera's view of the hardware-monitor traffic: "W <offset> <bytes>"
// for a write into the transmit buffer, "R <offset> <bytes>" for a read of
// it, "r <offset> <bytes>" for a read of the receive buffer, "send" and
// "receive" for a write of a command register (by WRITEMEM or WRITEREG).
std::vector<std::string> Traffic(const gigecam::Camera& camera) {
  std::vector<std::string> out;
  for (const auto& c : camera.history()) {
    const auto& b = c.bytes;
    if (c.command == uint16_t(Command::WriteMem)) {
      const uint32_t address = Be32(b, 8);
      if (address >= kTx && address < kRx) out.push_back("W " + std::to_string(address - kTx) + " " + std::to_string(b.size() - 12));
      if (address == kSend) out.push_back("send");
      if (address == kReceive) out.push_back("receive");
    }
    if (c.command == uint16_t(Command::ReadMem)) {
      const uint32_t address = Be32(b, 8), count = uint32_t(b[14]) << 8 | b[15];
      if (address >= kTx && address < kRx) out.push_back("R " + std::to_string(address - kTx) + " " + std::to_string(count));
      if (address >= kRx && address < kRx + 0x4000) out.push_back("r " + std::to_string(address - kRx) + " " + std::to_string(count));
    }
    if (c.command == uint16_t(Command::WriteReg)) {
      for (std::size_t at = 8; at + 8 <= b.size(); at += 8) {
        if (Be32(b, at) == kSend) out.push_back("send");
        if (Be32(b, at) == kReceive) out.push_back("receive");
      }
    }
  }
  return out;
}

// Runs `body` in the host namespace with the library started and the
// camera connected; ends both afterwards, whatever the body did.
void WithCamera(CameraRig& rig, const std::function<void(CCalibrationTables&, tsx::IDeviceInterface)>& body) {
  rig.WithLibrary([&](tsx::ICameraAPIInterface api) {
    api.FindAllDevices(1.0, 0x11, 0);
    tsx::IDeviceInterface device = api.GetDeviceByMac(kCameraMac);
    ASSERT_FALSE(device.IsNull());
    ASSERT_TRUE(device.Connect());
    CCalibrationTables tables;
    rig.camera().clearHistory();
    body(tables, device);
    device.Disconnect();
  });
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
  }
};

TEST_F(Transport, PacketsGoInChunksOf536AndRunOnceWhole) {
  CameraRig rig;
  const struct {
    const char* name;
    std::vector<uint8_t> packet;
    std::vector<std::string> traffic;
  } cases[] = {
      {"header only", hwm::RestoreGoldPacket(), {"W 0 24", "R 0 24", "send"}},
      {"512-byte table", hwm::WriteTablePacket(25, 1, std::vector<uint8_t>(512, 0x5A)), {"W 0 536", "R 0 536", "send"}},
      {"1024 data bytes",
       hwm::WriteTablePacket(25, 1, std::vector<uint8_t>(1024, 0xA5)),
       {"W 0 536", "R 0 536", "W 536 512", "R 536 512", "send"}},
  };
  WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
    for (const auto& c : cases) {
      rig.camera().clearHistory();
      rig.firmware().ClearRequestLog();
      EXPECT_TRUE(tables.SendHwMonitorCommand(device, c.packet, true)) << c.name;
      EXPECT_EQ(Traffic(rig.camera()), c.traffic) << c.name;
      const auto log = rig.firmware().RequestLog();
      ASSERT_EQ(log.size(), 1u) << c.name;
      EXPECT_EQ(log[0].bytes, c.packet) << c.name;
    }
    // Without verification nothing is read back.
    rig.camera().clearHistory();
    EXPECT_TRUE(tables.SendHwMonitorCommand(device, hwm::RestoreGoldPacket(), false));
    EXPECT_EQ(Traffic(rig.camera()), (std::vector<std::string>{"W 0 24", "send"}));
  });
}

TEST_F(Transport, TheWholeReceiveBufferIsReadWhateverTheReplysLength) {
  CameraRig rig([](gigecam::CameraConfig& c) { caltables_test::SetReceiveBufferLength(c, 1000); });
  WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
    ASSERT_TRUE(tables.SendHwMonitorCommand(device, hwm::ReadTablePacket(31), true));
    rig.camera().clearHistory();
    std::vector<uint8_t> reply{0xEE};  // appended to
    ASSERT_TRUE(tables.ReceiveHwMonitorReply(device, reply));
    EXPECT_EQ(Traffic(rig.camera()), (std::vector<std::string>{"receive", "r 0 536", "r 536 464"}));
    ASSERT_EQ(reply.size(), 1001u);
    EXPECT_EQ(reply[0], 0xEE);
    EXPECT_EQ(reply[1], 0x15);
    const auto depth = rig.firmware().Table(31);
    EXPECT_TRUE(std::equal(depth.begin(), depth.end(), reply.begin() + 5));
  });
}

TEST_F(Transport, AChunkThatFailsItsVerifyThreeTimesRunsNothing) {
  const auto table = std::vector<uint8_t>(1024, 0x33);
  const struct {
    const char* name;
    uint32_t faultOffset;
    int faultCount;
    bool sent;
    std::vector<std::string> traffic;
  } cases[] = {
      {"first chunk, always", 100, -1, false, {"W 0 536", "R 0 536", "W 0 536", "R 0 536", "W 0 536", "R 0 536"}},
      {"second chunk, always",
       600,
       -1,
       false,
       {"W 0 536", "R 0 536", "W 536 512", "R 536 512", "W 536 512", "R 536 512", "W 536 512", "R 536 512"}},
      {"first chunk, twice",
       100,
       2,
       true,
       {"W 0 536", "R 0 536", "W 0 536", "R 0 536", "W 0 536", "R 0 536", "W 536 512", "R 536 512", "send"}},
  };
  for (const auto& c : cases) {
    CameraRig rig([&](gigecam::CameraConfig& config) {
      config.hardwareMonitor.txFaultOffset = c.faultOffset;
      config.hardwareMonitor.txFaultCount = c.faultCount;
    });
    WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
      EXPECT_EQ(tables.SendHwMonitorCommand(device, hwm::WriteTablePacket(25, 1, table), true), c.sent) << c.name;
      EXPECT_EQ(Traffic(rig.camera()), c.traffic) << c.name;
      EXPECT_EQ(rig.firmware().RequestLog().size(), c.sent ? 1u : 0u) << c.name;
    });
  }
}

TEST_F(Transport, APacketLongerThanTheTransmitBufferIsNotSent) {
  CameraRig rig([](gigecam::CameraConfig& c) {
    std::string xml = gigecam::DefaultDescription();
    const std::size_t at = xml.find("<Length>4120</Length>");
    xml.replace(at, std::strlen("<Length>4120</Length>"), "<Length>532</Length>");
    c.xml = xml;
  });
  WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
    EXPECT_FALSE(tables.SendHwMonitorCommand(device, hwm::WriteTablePacket(25, 1, std::vector<uint8_t>(512)), true));
    EXPECT_TRUE(tables.SendHwMonitorCommand(device, hwm::WriteTablePacket(31, 1, std::vector<uint8_t>(508)), true));
    EXPECT_EQ(Traffic(rig.camera()), (std::vector<std::string>{"W 0 532", "R 0 532", "send"}));
  });
}

// The actions that talk to the camera, in-process with their console.

// A copy of `table` with one float of the body changed and the CRC renewed.
std::vector<uint8_t> Altered(std::vector<uint8_t> table, std::size_t at, float value) {
  std::memcpy(&table[at], &value, sizeof value);
  const uint32_t crc = camfw::TableCrc32(table.data() + 16, table.size() - 16);
  std::memcpy(&table[12], &crc, sizeof crc);
  return table;
}

// The camera's six tables, active and gold.
std::vector<std::vector<uint8_t>> Flash(camfw::Firmware& fw) {
  std::vector<std::vector<uint8_t>> out;
  for (const TableKind& kind : kTableKinds)
    for (bool gold : {false, true}) out.push_back(fw.Table(uint16_t(kind.type), gold));
  return out;
}

// Depth table offset of the stereo translation's x (float, millimetres).
constexpr std::size_t kDepthTranslationX = 168;

TEST_F(Transport, EveryTableIsCheckedBeforeAnythingIsSent) {
  CameraRig rig;
  caltables_test::TempFolder folder;
  const auto depth = Altered(rig.firmware().Table(31), kDepthTranslationX, -50.5f);
  WriteBytes(folder / "d.bin", depth);
  // A file that was a good table when it was named, broken since: what is
  // sent is what is checked.
  auto changed = rig.firmware().Table(32);
  changed[100] ^= 1;
  WriteBytes(folder / "changed.bin", changed);
  const struct {
    const char* name;
    TableFileEntry second;
    std::string message;  // the start of what is printed after the blank line
    bool readsTheCamera;
  } cases[] = {
      {"too large", {25, "big.bin", "", std::vector<uint8_t>(4097, 1)}, "ERROR - big.bin size\n", false},
      {"no table", {25, "full.bin", "", std::vector<uint8_t>(512, 1)},
       "ERROR - full.bin is not a whole COEFFICIENTS table\n", false},
      {"a table of another kind", {25, "rgb.bin", "", rig.firmware().Table(32)},
       "ERROR - rgb.bin is not a whole COEFFICIENTS table\n", false},
      {"file gone", {32, "gone.bin", folder / "gone.bin", {}}, "ERROR - gone.bin cannot be read\n", false},
      {"file changed", {32, "changed.bin", folder / "changed.bin", {}},
       "ERROR - changed.bin is not a whole RGB table\n", false},
      // Signed and whole, but a baseline of 5000 m.
      {"implausible", {31, "far.bin", "", Altered(rig.firmware().Table(31), kDepthTranslationX, -5e6f)},
       "ERROR - the calibration would not be plausible: TranslationLeftRight: ", true},
  };
  WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
    ASSERT_TRUE(tables.Init(device));
    const auto before = Flash(rig.firmware());
    for (const auto& c : cases) {
      rig.firmware().ClearRequestLog();
      ConsoleCapture console;
      const std::vector<TableFileEntry> list{{31, "d.bin", folder / "d.bin", {}}, c.second};
      EXPECT_FALSE(tables.WriteTable(device, 2, list)) << c.name;
      const std::string out = console.output();
      EXPECT_EQ(out.rfind("\n" + c.message, 0), 0u) << c.name << ": " << out;
      const std::string nothing = "Nothing written to device.\n";
      EXPECT_EQ(out.substr(out.size() - std::min(out.size(), nothing.size())), nothing) << c.name;
      EXPECT_EQ(Flash(rig.firmware()), before) << c.name;
      for (const auto& r : rig.firmware().RequestLog()) EXPECT_EQ(r.opcode, 0x15u) << c.name;
      EXPECT_EQ(rig.firmware().RequestLog().empty(), !c.readsTheCamera) << c.name;
    }
  });
}

// New tables for all three kinds, of another calibration of the camera.
std::vector<TableFileEntry> NewTables() {
  camfw::StereoCameraModel model;
  model.left.fx = 641.5;
  model.translation = {-49.8, 0.2, 0.1};
  model.colourTranslation = {-15.5, 0.1, 0.0};
  const camfw::CalibrationTableSet set = camfw::MakeFactoryTables(model);
  return {{25, "c.bin", "", set.coefficients.bytes()}, {31, "d.bin", "", set.depth.bytes()},
          {32, "r.bin", "", set.rgb.bytes()}};
}

TEST_F(Transport, WritesToBothSetsLeaveTheTablesNotWrittenAsTheyWere) {
  CameraRig rig;
  WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
    ASSERT_TRUE(tables.Init(device));
    // The active colour table differs from the gold one; reading the gold
    // set must not change it.
    const auto rgb = Altered(rig.firmware().Table(32), 72, 0.002f);
    ASSERT_TRUE(tables.SendHwMonitorCommand(device, hwm::WriteTablePacket(32, 1, rgb), true));
    const auto rgbGold = rig.firmware().Table(32, true);
    ASSERT_NE(rgb, rgbGold);
    const auto list = NewTables();
    ConsoleCapture console;
    EXPECT_TRUE(tables.WriteTable(device, 2, {list[0], list[1]}));
    EXPECT_EQ(console.output(), "\nc.bin SUCCESSFULLY written to device.\nd.bin SUCCESSFULLY written to device.\n");
    for (int i : {0, 1})
      for (bool gold : {false, true}) EXPECT_EQ(rig.firmware().Table(uint16_t(list[i].type), gold), list[i].data);
    EXPECT_EQ(rig.firmware().Table(32), rgb);
    EXPECT_EQ(rig.firmware().Table(32, true), rgbGold);
  });
}

// The camera fails one write of a new table (its reply does not echo the
// command, though the table landed); every table tried goes back.
TEST_F(Transport, AWriteThatFailsPartWayPutsBackWhatWasWritten) {
  const struct {
    const char* name;
    int target;
    std::size_t failing;  // the new table whose write fails
    bool putBackFails;    // every later write fails as well
  } cases[] = {
      {"active, second", 1, 1, false},
      {"active and gold, second", 2, 1, false},
      {"active and gold, last", 2, 2, false},
      {"active and gold, first", 2, 0, false},
      {"active, second, nothing goes back", 1, 1, true},
  };
  for (const auto& c : cases) {
    CameraRig rig;
    WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
      ASSERT_TRUE(tables.Init(device));
      const auto list = NewTables();
      const auto before = Flash(rig.firmware());
      // Writes the tool makes before the new tables: to gold, the three
      // active tables go back after the reset that reads the gold set.
      const int earlier = c.target == 2 ? 3 : 0;
      rig.firmware().InjectReplyFault(
          {camfw::ReplyFault::kWrongEcho, 0, 0x62u, c.putBackFails ? -1 : 1, earlier + int(c.failing)});
      ConsoleCapture console;
      EXPECT_FALSE(tables.WriteTable(device, c.target, list)) << c.name;
      std::string expected = "\n";
      for (std::size_t i = 0; i < c.failing; ++i) expected += list[i].name + " SUCCESSFULLY written to device.\n";
      expected += "ERROR - Writting " + list[c.failing].name + " to device!\n";
      expected += "Putting back the tables on device as they were ...\n";
      for (std::size_t i = 0; i <= c.failing; ++i)
        expected += c.putBackFails ? "ERROR! " + list[i].name + " could not be put back in the " +
                                         (c.target == 2 ? "active and gold sets" : "active set") + " on device!\n"
                                   : list[i].name + " put back.\n";
      EXPECT_EQ(console.output(), expected) << c.name;
      // The faulty replies hid writes that landed: the flash is as before.
      EXPECT_EQ(Flash(rig.firmware()), before) << c.name;
    });
  }
}

TEST_F(Transport, ReadsSaveOnlyWholeTables) {
  CameraRig rig;
  caltables_test::TempFolder folder;
  WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
    ASSERT_TRUE(tables.Init(device));
    // The coefficients reply is cut after 100 bytes; the rest of the
    // receive buffer is zeros.
    rig.firmware().InjectReplyFault({camfw::ReplyFault::kShort, 100, 0x15u, 1});
    ConsoleCapture console(folder.path() + "\n");
    EXPECT_FALSE(tables.ReadTablesFromDevice(device));
    const std::string out = console.output();
    EXPECT_NE(out.find("ERROR! While receiving CalibrationCoefficientsTable.bin from device (data missing #2)!\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("CalibrationCoefficientsTable.bin\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR! Reading the tables from the device failed: VisionCalibrationData.xml not written.\n"),
              std::string::npos)
        << out;
    std::vector<uint8_t> saved;
    EXPECT_FALSE(ReadWholeFile(folder / "CalibrationCoefficientsTable.bin", saved));
    EXPECT_FALSE(ReadWholeFile(folder / "VisionCalibrationData.xml", saved));
    EXPECT_TRUE(ReadWholeFile(folder / "DepthCalibrationTable.bin", saved));
    EXPECT_EQ(saved, rig.firmware().Table(31));
  });
}

// After a failed read no XML file is written: it would hold the library's
// own tables for the ones that did not come.
TEST_F(Transport, AReceiveBufferTooLargeForAReplyGivesNoFiles) {
  CameraRig rig([](gigecam::CameraConfig& c) { caltables_test::SetReceiveBufferLength(c, 9000); });
  caltables_test::TempFolder folder;
  WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
    ASSERT_TRUE(tables.Init(device));
    ConsoleCapture console(folder.path() + "\n");
    EXPECT_FALSE(tables.ReadTablesFromDevice(device));
    std::string expected = "\n**specify output directory path (leave it empty to use current directory)**\n"
                           " Output path: \n";
    for (const auto& kind : kTableKinds)
      expected += "ERROR! While receiving " + std::string(kind.fileName) + " from device (data missing #1)!\n";
    expected += "ERROR! Reading the tables from the device failed: VisionCalibrationData.xml not written.\n";
    EXPECT_EQ(console.output(), expected);
    std::vector<uint8_t> saved;
    EXPECT_FALSE(ReadWholeFile(folder / "CalibrationCoefficientsTable.bin", saved));
    EXPECT_FALSE(ReadWholeFile(folder / "VisionCalibrationData.xml", saved));
  });
}

// The description's length of the receive buffer is the camera's word: one
// far beyond any reply is neither reserved nor read.
TEST_F(Transport, AReceiveBufferLengthBeyondAnyReplyIsNotReserved) {
  const uint32_t length = 64u << 20;
  CameraRig rig([&](gigecam::CameraConfig& c) {
    caltables_test::SetReceiveBufferLength(c, length);
    c.hardwareMonitor.rxBufferLength = 1028;  // the camera's own buffer stays small
  });
  WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
    ASSERT_TRUE(tables.SendHwMonitorCommand(device, hwm::ReadTablePacket(31), true));
    rig.camera().clearHistory();
    std::vector<uint8_t> reply;
    EXPECT_FALSE(tables.ReceiveHwMonitorReply(device, reply));
    EXPECT_LE(reply.capacity(), 8192u);
    EXPECT_TRUE(Traffic(rig.camera()).empty());  // nothing asked of the camera
  });
}

}  // namespace
