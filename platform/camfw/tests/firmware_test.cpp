#include "camfw/firmware.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "camfw/registry.h"
#include "fieldtune/crc32.h"

namespace camfw {
namespace {

using namespace FieldtuneAPI;

std::vector<uint8_t> Request(uint32_t opcode, uint32_t p1 = 0, uint32_t p2 = 0,
                             const std::vector<uint8_t>& payload = {}) {
  HwMonitorCmdPacket packet = MakeHwMonitorCommand(opcode, p1, p2);
  packet.length = uint16_t(packet.length + payload.size());
  std::vector<uint8_t> bytes(kHwMonitorPacketSize);
  StorePacket(packet, bytes.data());
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

int32_t ReplyCode(const std::vector<uint8_t>& reply) {
  int32_t code = 0;
  std::memcpy(&code, reply.data(), std::min<size_t>(4, reply.size()));
  return code;
}

std::vector<uint8_t> Data(const std::vector<uint8_t>& reply) { return {reply.begin() + 4, reply.end()}; }

void Resign(std::vector<uint8_t>& table) {
  const uint32_t crc = Crc32(table.data() + 16, long(table.size() - 16));
  std::memcpy(table.data() + 12, &crc, 4);
}

TEST(Firmware, AnswersReadsOfVersionBlockTablesAndDepthControl) {
  Firmware fw;
  const std::vector<uint8_t> version = fw.Handle(Request(kOpReadVersionBlock));
  ASSERT_EQ(version.size(), 4 + kVersionBlockSize);
  EXPECT_EQ(version[0], kOpReadVersionBlock);
  EXPECT_EQ(version[4 + kVersionBlockSensorFlagsOffset] & 1, 1);
  EXPECT_EQ(version[4 + kVersionBlockSerialOffset + 5], 0x01);  // serial ...0001 in BCD

  fw.SetColourSensor(false);
  EXPECT_EQ(fw.Handle(Request(kOpReadVersionBlock))[4 + kVersionBlockSensorFlagsOffset] & 1, 0);

  const struct { uint16_t type; size_t size; } tables[] = {{0x19, 512}, {0x1F, 256}, {0x20, 256}};
  for (const auto& t : tables) {
    const std::vector<uint8_t> reply = fw.Handle(Request(kOpReadTable, t.type));
    ASSERT_EQ(reply.size(), 4 + t.size);
    EXPECT_EQ(reply[0], kOpReadTable);
    EXPECT_EQ(Data(reply), fw.Table(t.type));
    uint16_t type;
    std::memcpy(&type, reply.data() + 4 + 2, 2);
    EXPECT_EQ(type, t.type);
  }

  const std::vector<uint8_t> control = fw.Handle(Request(kOpReadDepthControl, kDepthControlGroup));
  ASSERT_EQ(control.size(), 24u);
  DepthTableControl dc;
  std::memcpy(&dc, control.data() + 4, sizeof dc);
  EXPECT_EQ(dc.depthUnits, 1000u);
}

TEST(Firmware, RefusesMalformedRequestsWithErrorCodes) {
  Firmware fw;
  std::vector<uint8_t> badMagic = Request(kOpReadTable, 0x19);
  badMagic[2] = 0;
  std::vector<uint8_t> overlong = Request(kOpReadTable, 0x19);
  overlong[0] = 40;  // says 20 payload bytes follow, none do
  const struct {
    const char* name;
    std::vector<uint8_t> request;
    FirmwareError error;
  } cases[] = {
      {"truncated packet", std::vector<uint8_t>(10, 0), FirmwareError::kWrongLength},
      {"bad magic", badMagic, FirmwareError::kWrongCommand},
      {"length beyond buffer", overlong, FirmwareError::kWrongLength},
      {"unknown opcode", Request(0x77), FirmwareError::kWrongCommand},
      {"unknown table", Request(kOpReadTable, 0x21), FirmwareError::kWrongParameter},
      {"depth control group", Request(kOpReadDepthControl, 3), FirmwareError::kWrongParameter},
      {"FE read past the block", Request(kOpReadFeCustomData, 8, 520), FirmwareError::kWrongParameter},
      {"intermediate rectification size", Request(kOpSetIntermediateRectification, 0, 0, std::vector<uint8_t>(255)),
       FirmwareError::kWrongLength},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> reply = fw.Handle(c.request);
    ASSERT_EQ(reply.size(), 4u) << c.name;
    EXPECT_EQ(ReplyCode(reply), int32_t(c.error)) << c.name;
  }
}

TEST(Firmware, StoresOnlySignedTablesOfTheAddressedType) {
  Firmware fw;
  const std::vector<uint8_t> factory = fw.Table(0x1F);
  std::vector<uint8_t> changed = factory;
  changed[200] ^= 0x40;
  Resign(changed);
  std::vector<uint8_t> unsigned_ = changed;
  unsigned_[201] ^= 1;
  const std::vector<uint8_t> coefficients = fw.Table(0x19);

  const struct {
    const char* name;
    std::vector<uint8_t> request;
    FirmwareError error;
  } refused[] = {
      {"bad CRC", Request(kOpWriteTable, 0x1F, kWriteActive, unsigned_), FirmwareError::kBadData},
      {"type differs from param1", Request(kOpWriteTable, 0x20, kWriteActive, changed), FirmwareError::kBadData},
      {"wrong size", Request(kOpWriteTable, 0x1F, kWriteActive, coefficients), FirmwareError::kWrongLength},
      {"unknown target set", Request(kOpWriteTable, 0x1F, 3, changed), FirmwareError::kWrongParameter},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(ReplyCode(fw.Handle(c.request)), int32_t(c.error)) << c.name;
    EXPECT_EQ(fw.Table(0x1F), factory) << c.name;
  }

  // Active only: gold keeps the factory table until it is restored.
  const std::vector<uint8_t> echo = {kOpWriteTable, 0, 0, 0};
  EXPECT_EQ(fw.Handle(Request(kOpWriteTable, 0x1F, kWriteActive, changed)), echo);
  EXPECT_EQ(fw.Table(0x1F), changed);
  EXPECT_EQ(fw.Table(0x1F, true), factory);
  EXPECT_EQ(fw.Handle(Request(kOpRestoreGold))[0], kOpRestoreGold);
  EXPECT_EQ(fw.Table(0x1F), factory);

  // Active and gold: the new table survives a restore.
  EXPECT_EQ(fw.Handle(Request(kOpWriteTable, 0x1F, kWriteActiveAndGold, changed)), echo);
  fw.Handle(Request(kOpRestoreGold));
  EXPECT_EQ(fw.Table(0x1F), changed);
  EXPECT_EQ(fw.Table(0x1F, true), changed);
}

// A flash file carries the tables from one firmware object to the next, as
// a camera's flash outlives the program that wrote it.
TEST(Firmware, FlashFileKeepsTheTablesForTheNextFirmware) {
  char folder[] = "/tmp/camfw_flash_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  FirmwareConfig config;
  config.flashFile = std::string(folder) + "/camera.flash";
  std::vector<uint8_t> factory, changed;
  {
    Firmware fw(config);
    factory = fw.Table(0x1F);
    changed = factory;
    changed[200] ^= 0x40;
    Resign(changed);
    ASSERT_EQ(ReplyCode(fw.Handle(Request(kOpWriteTable, 0x1F, kWriteActive, changed))), kOpWriteTable);
  }
  {
    Firmware fw(config);
    EXPECT_EQ(fw.Table(0x1F), changed);
    EXPECT_EQ(fw.Table(0x1F, true), factory);
    fw.Handle(Request(kOpRestoreGold));
  }
  EXPECT_EQ(Firmware(config).Table(0x1F), factory);
  // A file that holds no valid tables leaves the factory flash.
  for (const std::string& content : {std::string("KVFLASH1\x05"), std::string(300, 'x')}) {
    FILE* f = std::fopen(config.flashFile.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    EXPECT_EQ(Firmware(config).Table(0x1F), factory);
  }
  std::remove(config.flashFile.c_str());
  ::rmdir(folder);
}

TEST(Firmware, KeepsFeDataDepthControlAndVolatileRectification) {
  Firmware fw;
  std::vector<uint8_t> fe = Data(fw.Handle(Request(kOpReadFeCustomData, 0, kFeCustomDataSize)));
  ASSERT_EQ(fe.size(), kFeCustomDataSize);
  EXPECT_EQ(fe, fw.FeCustomData());

  fe[kFeCustomDataOffset] = 0x5A;  // user byte, nested CRCs now stale
  EXPECT_EQ(ReplyCode(fw.Handle(Request(kOpWriteFeCustomData, kFeCustomDataSize, 1, fe))),
            int32_t(FirmwareError::kBadData));
  for (int k = 3; k >= 0; --k) {
    const FeNestedTable& n = kFeNestedTables[k];
    const uint32_t crc = Crc32(fe.data() + n.headerOffset + 16, n.bodySize);
    std::memcpy(fe.data() + n.headerOffset + 12, &crc, 4);
  }
  EXPECT_EQ(fw.Handle(Request(kOpWriteFeCustomData, kFeCustomDataSize, 1, fe))[0], kOpWriteFeCustomData);
  EXPECT_EQ(fw.FeCustomData(), fe);

  const DepthTableControl dc{100, 1, 4000, 0, 7};
  std::vector<uint8_t> body(sizeof dc);
  std::memcpy(body.data(), &dc, sizeof dc);
  EXPECT_EQ(fw.Handle(Request(kOpWriteDepthControl, kDepthControlGroup, 0, body))[0], kOpWriteDepthControl);
  EXPECT_EQ(fw.DepthControl().disparityShift, 7);

  const std::vector<uint8_t> rect(kIntermediateRectificationSize, 0x11);
  EXPECT_EQ(fw.Handle(Request(kOpSetIntermediateRectification, 0, 0, rect))[0], kOpSetIntermediateRectification);
  EXPECT_EQ(fw.IntermediateRectification(), rect);
  EXPECT_EQ(fw.Handle(Request(kOpPowerCycle))[0], kOpPowerCycle);
  EXPECT_FALSE(fw.IntermediateRectification().has_value());
  EXPECT_EQ(fw.PowerCycles(), 1);
  EXPECT_EQ(fw.DepthControl().disparityShift, 7);
}

TEST(Firmware, InjectedReplyFaultsApplyToMatchingRequestsForTheirCount) {
  Firmware fw;
  fw.InjectReplyFault({ReplyFault::kShort, 100, kOpReadTable, 2});
  fw.InjectReplyFault({ReplyFault::kWrongEcho, 0, std::nullopt, 1});

  EXPECT_EQ(fw.Handle(Request(kOpReadTable, 0x19)).size(), 100u);
  const std::vector<uint8_t> wrongEcho = fw.Handle(Request(kOpReadVersionBlock));  // not a table read
  EXPECT_NE(wrongEcho[0], kOpReadVersionBlock);
  EXPECT_EQ(wrongEcho.size(), 4 + kVersionBlockSize);
  EXPECT_EQ(fw.Handle(Request(kOpReadTable, 0x1F)).size(), 100u);
  EXPECT_EQ(fw.Handle(Request(kOpReadTable, 0x1F)).size(), 260u);  // both used up

  fw.InjectReplyFault({ReplyFault::kEmpty, 0, std::nullopt, -1});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(fw.Handle(Request(kOpRestoreGold)).empty());
  fw.ClearFaults();
  EXPECT_EQ(fw.Handle(Request(kOpRestoreGold)).size(), 4u);
}

TEST(Firmware, KeepsSdkLayerFaultsForTheTransport) {
  Firmware fw;
  EXPECT_TRUE(fw.HasDebugExtension());
  EXPECT_FALSE(fw.TakeSdkError());
  fw.InjectSdkError(2, 2);
  EXPECT_EQ(fw.TakeSdkError(), 2);
  EXPECT_EQ(fw.TakeSdkError(), 2);
  EXPECT_FALSE(fw.TakeSdkError());
  fw.SetDebugExtension(false);
  fw.InjectSdkError(1, -1);
  EXPECT_FALSE(fw.HasDebugExtension());
  EXPECT_EQ(fw.TakeSdkError(), 1);
  fw.ClearFaults();
  EXPECT_TRUE(fw.HasDebugExtension());
  EXPECT_FALSE(fw.TakeSdkError());
}

TEST(Firmware, LogsEveryRequestInOrder) {
  Firmware fw;
  const std::vector<uint8_t> table = fw.Table(0x20);
  fw.Handle(Request(kOpReadTable, 0x19));
  fw.Handle(Request(kOpWriteTable, 0x20, kWriteActiveAndGold, table));
  fw.Handle(std::vector<uint8_t>(3, 0xEE));
  const std::vector<LoggedRequest> log = fw.RequestLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].opcode, kOpReadTable);
  EXPECT_EQ(log[0].param1, 0x19u);
  EXPECT_EQ(log[0].bytes.size(), 24u);
  EXPECT_EQ(log[1].opcode, kOpWriteTable);
  EXPECT_EQ(log[1].param2, kWriteActiveAndGold);
  EXPECT_EQ(log[1].bytes.size(), 280u);
  EXPECT_EQ(log[2].bytes, std::vector<uint8_t>(3, 0xEE));
  fw.ClearRequestLog();
  EXPECT_TRUE(fw.RequestLog().empty());
}

TEST(FirmwareRegistry, FindsTheNewestLiveFirmwareOfASerialNumber) {
  FirmwareConfig config;
  config.serial = "123456789012";
  EXPECT_EQ(FindFirmware(config.serial), nullptr);

  auto first = MakeFirmware(config);
  EXPECT_EQ(FindFirmware(config.serial), first);
  EXPECT_EQ(first->VersionBlock()[kVersionBlockSerialOffset], 0x12);
  std::vector<uint8_t> changed = first->Table(0x19);
  changed[300] ^= 1;
  Resign(changed);
  first->Handle(Request(kOpWriteTable, 0x19, kWriteActive, changed));

  // A camera of the same serial number starts from factory flash ...
  auto second = MakeFirmware(config);
  EXPECT_EQ(FindFirmware(config.serial), second);
  EXPECT_NE(second->Table(0x19), changed);
  // ... and when it goes, the older one that is still alive is found again.
  second.reset();
  EXPECT_EQ(FindFirmware(config.serial), first);
  EXPECT_EQ(FindFirmware(config.serial)->Table(0x19), changed);
  first.reset();
  EXPECT_EQ(FindFirmware(config.serial), nullptr);
}

}  // namespace
}  // namespace camfw
