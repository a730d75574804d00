// The hardware-monitor transport through the library's C API against a
// simulated camera: how packets and replies are cut into memory accesses,
// and what happens when a chunk does not arrive.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "calibration_tables.h"
#include "camera_rig.h"
#include "caltables/table_files.h"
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
TEST_F(Transport, WritesReportWhatTheCameraDidWithTheTable) {
  CameraRig rig;
  caltables_test::TempFolder folder;
  const auto depth = rig.firmware().Table(31);
  WriteBytes(folder / "d.bin", depth);
  WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
    ASSERT_TRUE(tables.Init(device));
    std::vector<TableFileEntry> list{
        {31, "d.bin", folder / "d.bin", {}},                                 // read from its file
        {25, "skipped", "", {}},                                             // no file: left out
        {25, "big.bin", "", std::vector<uint8_t>(4097, 1)},                  // too large to send
        {25, "full.bin", "", std::vector<uint8_t>(4096, 1)},                 // sent; the camera refuses it
        {32, "rgb.bin", "", rig.firmware().Table(32)},                      // refused by a camera fault
    };
    rig.firmware().InjectReplyFault({camfw::ReplyFault::kWrongEcho, 0, 0x62u, -1});
    rig.firmware().ClearRequestLog();
    {
      ConsoleCapture console;
      std::vector<TableFileEntry> first(list.begin(), list.begin() + 4);
      tables.WriteTable(device, 2, first);
      EXPECT_EQ(console.output(), "\r\nERROR - Writting d.bin to device!\r\nERROR - big.bin size\r\n"
                                  "ERROR - Writting full.bin to device!\r\n");
    }
    rig.firmware().ClearFaults();
    {
      ConsoleCapture console;
      tables.WriteTable(device, 2, list);
      EXPECT_EQ(console.output(), "\r\nd.bin SUCCESSFULLY written to device.\r\nERROR - big.bin size\r\n"
                                  "ERROR - Writting full.bin to device!\r\nrgb.bin SUCCESSFULLY written to device.\r\n");
    }
    const auto log = rig.firmware().RequestLog();
    ASSERT_EQ(log.size(), 5u);  // two tables, then three
    EXPECT_EQ(log[1].bytes.size(), 24u + 4096u);  // the 4096-byte table went out whole
    EXPECT_EQ(rig.firmware().Table(31, true), depth);
  });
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
    tables.ReadTablesFromDevice(device);
    const std::string out = console.output();
    EXPECT_NE(out.find("ERROR! While receiving CalibrationCoefficientsTable.bin from device (data missing #2)!\r\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("CalibrationCoefficientsTable.bin\r\n"), std::string::npos) << out;
    std::vector<uint8_t> saved;
    EXPECT_FALSE(ReadWholeFile(folder / "CalibrationCoefficientsTable.bin", saved));
    EXPECT_TRUE(ReadWholeFile(folder / "DepthCalibrationTable.bin", saved));
    EXPECT_EQ(saved, rig.firmware().Table(31));
  });
}

TEST_F(Transport, AReceiveBufferTooLargeForAReplyGivesNoTableFiles) {
  CameraRig rig([](gigecam::CameraConfig& c) { caltables_test::SetReceiveBufferLength(c, 9000); });
  caltables_test::TempFolder folder;
  WithCamera(rig, [&](CCalibrationTables& tables, tsx::IDeviceInterface device) {
    ASSERT_TRUE(tables.Init(device));
    ConsoleCapture console(folder.path() + "\n");
    tables.ReadTablesFromDevice(device);
    std::string expected = "\r\n**specify output directory path (leave it empty to use current directory)**\r\n"
                           " Output path: \r\n";
    for (const auto& kind : kTableKinds)
      expected += "ERROR! While receiving " + std::string(kind.fileName) + " from device (data missing #1)!\r\n";
    // The conversion still runs over what was received.
    expected += "File Saved (";
    EXPECT_EQ(console.output().substr(0, expected.size()), expected);
    std::vector<uint8_t> saved;
    EXPECT_FALSE(ReadWholeFile(folder / "CalibrationCoefficientsTable.bin", saved));
    EXPECT_TRUE(ReadWholeFile(folder / "VisionCalibrationData.xml", saved));
  });
}

}  // namespace
