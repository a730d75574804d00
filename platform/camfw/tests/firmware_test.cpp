/*
 * Drives Firmware through raw request packets, as a client would, and compares the replies with
 * the state its accessors report. Request builds a packet, ReplyCode and Data take a reply apart,
 * and Resign repairs the CRC of an edited table using zlib, so the firmware's own CRC code is
 * checked against an independent one. The tests cover reads, refusals, table storage, the flash
 * file, injected faults and the request log. The last one covers lookup by serial number, which
 * uses a registry shared by the whole process.
 */
#include "camfw/firmware.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "camfw/registry.h"

namespace camfw {
namespace {

using namespace wire;

void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A client's request: length (20 + payload), magic AB CD, opcode, four
// parameters, then the payload.
std::vector<uint8_t> Request(uint32_t opcode, uint32_t p1 = 0, uint32_t p2 = 0,
                             const std::vector<uint8_t>& payload = {}) {
  std::vector<uint8_t> bytes;
  // The 20 counts the opcode and four parameters, 5 words of 4 bytes; the length and magic fields
  // themselves are left out.
  PutLe(bytes, uint32_t(20 + payload.size()), 2);
  bytes.push_back(0xAB);
  bytes.push_back(0xCD);
  for (uint32_t word : {opcode, p1, p2, 0u, 0u}) PutLe(bytes, word, 4);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) PutLe(out, w, 4);
  return out;
}

uint32_t ZlibCrc(const uint8_t* data, size_t size) { return uint32_t(crc32(0L, data, uInt(size))); }

int32_t ReplyCode(const std::vector<uint8_t>& reply) {
  int32_t code = 0;
  // A reply shorter than four bytes leaves the remaining bytes of the code at zero, so an empty
  // reply reads as 0.
  std::memcpy(&code, reply.data(), std::min<size_t>(4, reply.size()));
  return code;
}

// Drops the four-byte head; the reply must have at least that many bytes.
std::vector<uint8_t> Data(const std::vector<uint8_t>& reply) { return {reply.begin() + 4, reply.end()}; }

// Recomputes the CRC at offset 12 over everything after the 16-byte header. Needed after each edit
// of a table that the firmware is meant to accept.
void Resign(std::vector<uint8_t>& table) {
  const uint32_t crc = ZlibCrc(table.data() + 16, table.size() - 16);
  std::memcpy(table.data() + 12, &crc, 4);
}

TEST(Firmware, AnswersReadsOfVersionBlockTablesAndDepthControl) {
  Firmware fw;
  const std::vector<uint8_t> version = fw.Handle(Request(kReadVersionBlock));
  ASSERT_EQ(version.size(), 4 + kVersionBlockSize);
  EXPECT_EQ(version[0], kReadVersionBlock);
  EXPECT_EQ(version[4 + kVersionSensorOffset] & 1, 1);
  EXPECT_EQ(version[4 + kVersionSerialOffset + 5], 0x01);  // serial ...0001 in BCD

  fw.SetColourSensor(false);
  // The version block is built anew for each request, so the change shows at once.
  EXPECT_EQ(fw.Handle(Request(kReadVersionBlock))[4 + kVersionSensorOffset] & 1, 0);

  const struct { uint16_t type; size_t size; } tables[] = {{0x19, 512}, {0x1F, 256}, {0x20, 256}};
  for (const auto& t : tables) {
    const std::vector<uint8_t> reply = fw.Handle(Request(kReadTable, t.type));
    ASSERT_EQ(reply.size(), 4 + t.size);
    EXPECT_EQ(reply[0], kReadTable);
    EXPECT_EQ(Data(reply), fw.Table(t.type));
    uint16_t type;
    // The type sits at offset 2 of the table, hence at offset 6 of the reply, behind the head.
    std::memcpy(&type, reply.data() + 4 + 2, 2);
    EXPECT_EQ(type, t.type);
  }

  const std::vector<uint8_t> control = fw.Handle(Request(kReadDepthControl, kDepthControlGroup));
  // Four bytes of head and five 32-bit words.
  ASSERT_EQ(control.size(), 24u);
  EXPECT_EQ(Data(control), Words({1000, 0, 65535, 0, 0}));  // units, clamp, disparity mode and shift
}

TEST(Firmware, RefusesMalformedRequestsWithErrorCodes) {
  Firmware fw;
  std::vector<uint8_t> badMagic = Request(kReadTable, 0x19);
  badMagic[2] = 0;
  std::vector<uint8_t> overlong = Request(kReadTable, 0x19);
  // The firmware needs 40 + 4 = 44 bytes for this length but gets 24.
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
      {"unknown table", Request(kReadTable, 0x21), FirmwareError::kWrongParameter},
      {"depth control group", Request(kReadDepthControl, 3), FirmwareError::kWrongParameter},
      {"FE read past the block", Request(kReadFeCustomData, 8, 520), FirmwareError::kWrongParameter},
      {"intermediate rectification size", Request(kSetIntermediateRectification, 0, 0, std::vector<uint8_t>(255)),
       FirmwareError::kWrongLength},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> reply = fw.Handle(c.request);
    // An error reply is the bare code, with no data behind it.
    ASSERT_EQ(reply.size(), 4u) << c.name;
    EXPECT_EQ(ReplyCode(reply), int32_t(c.error)) << c.name;
  }
}

TEST(Firmware, StoresOnlySignedTablesOfTheAddressedType) {
  Firmware fw;
  const std::vector<uint8_t> factory = fw.Table(0x1F);
  std::vector<uint8_t> changed = factory;
  // Byte 200 lies in the body, so the edit changes the CRC, and the table must be signed again to
  // be accepted.
  changed[200] ^= 0x40;
  Resign(changed);
  std::vector<uint8_t> unsigned_ = changed;
  // Changed after signing, which leaves a CRC that no longer fits.
  unsigned_[201] ^= 1;
  // A validly signed table of 512 bytes. Sent as the 256-byte type 0x1F it is refused for its
  // length before its signature is looked at. Types 0x1F and 0x20 have equal sizes, so the
  // mismatch between those two is left to the header check.
  const std::vector<uint8_t> coefficients = fw.Table(0x19);

  const struct {
    const char* name;
    std::vector<uint8_t> request;
    FirmwareError error;
  } refused[] = {
      {"bad CRC", Request(kWriteTable, 0x1F, kWriteActive, unsigned_), FirmwareError::kBadData},
      {"type differs from param1", Request(kWriteTable, 0x20, kWriteActive, changed), FirmwareError::kBadData},
      {"wrong size", Request(kWriteTable, 0x1F, kWriteActive, coefficients), FirmwareError::kWrongLength},
      {"unknown target set", Request(kWriteTable, 0x1F, 3, changed), FirmwareError::kWrongParameter},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(ReplyCode(fw.Handle(c.request)), int32_t(c.error)) << c.name;
    // A refused write must leave the stored table as it was.
    EXPECT_EQ(fw.Table(0x1F), factory) << c.name;
  }

  // Active only: gold keeps the factory table until it is restored.
  const std::vector<uint8_t> echo = {kWriteTable, 0, 0, 0};
  EXPECT_EQ(fw.Handle(Request(kWriteTable, 0x1F, kWriteActive, changed)), echo);
  EXPECT_EQ(fw.Table(0x1F), changed);
  EXPECT_EQ(fw.Table(0x1F, true), factory);
  EXPECT_EQ(fw.Handle(Request(kRestoreGold))[0], kRestoreGold);
  EXPECT_EQ(fw.Table(0x1F), factory);

  // Active and gold: the new table survives a restore.
  EXPECT_EQ(fw.Handle(Request(kWriteTable, 0x1F, kWriteActiveAndGold, changed)), echo);
  fw.Handle(Request(kRestoreGold));
  EXPECT_EQ(fw.Table(0x1F), changed);
  EXPECT_EQ(fw.Table(0x1F, true), changed);
}

// A flash file carries the tables from one firmware object to the next, as
// a camera's flash outlives the program that wrote it.
TEST(Firmware, FlashFileKeepsTheTablesForTheNextFirmware) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a modifiable array.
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
    // The write saves the file before it replies, so the firmware object needs no orderly shutdown
    // to keep the table.
    ASSERT_EQ(ReplyCode(fw.Handle(Request(kWriteTable, 0x1F, kWriteActive, changed))), kWriteTable);
  }
  {
    Firmware fw(config);
    EXPECT_EQ(fw.Table(0x1F), changed);
    // The file carries gold separately from active, so the active-only write is still reversible
    // in the next object.
    EXPECT_EQ(fw.Table(0x1F, true), factory);
    // Restoring gold saves the file again; the object created below therefore finds the factory
    // table as its active copy.
    fw.Handle(Request(kRestoreGold));
  }
  EXPECT_EQ(Firmware(config).Table(0x1F), factory);
  // A file that holds no valid tables leaves the factory flash.
  for (const std::string& content : {std::string("KVFLASH1\x05"), std::string(300, 'x')}) {
    FILE* f = std::fopen(config.flashFile.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    // The first content has the right magic but one byte where a four-byte size should follow; the
    // second fails on the magic. Both loads give up, and the constructor's factory tables stay.
    EXPECT_EQ(Firmware(config).Table(0x1F), factory);
  }
  // The file has to go first, because rmdir removes only an empty directory.
  std::remove(config.flashFile.c_str());
  ::rmdir(folder);
}

TEST(Firmware, KeepsFeDataDepthControlAndVolatileRectification) {
  Firmware fw;
  std::vector<uint8_t> fe = Data(fw.Handle(Request(kReadFeCustomData, 0, table::kFeBlockSize)));
  ASSERT_EQ(fe.size(), table::kFeBlockSize);
  EXPECT_EQ(fe, fw.FeCustomData());

  fe[table::kFeUserOffset] = 0x5A;  // user byte, nested CRCs now stale
  EXPECT_EQ(ReplyCode(fw.Handle(Request(kWriteFeCustomData, table::kFeBlockSize, 1, fe))),
            int32_t(FirmwareError::kBadData));
  // Works from the innermost table outwards, because the CRC of an inner header lies inside the
  // bodies around it. The header at 132 keeps its CRC at bytes 144 to 147, within the body that
  // starts at 128 for the header at 112. In the opposite order each inner update would spoil the
  // outer CRCs just computed.
  for (int k = 3; k >= 0; --k) {
    const table::FeTable& n = table::kFeTables[k];
    const uint32_t crc = ZlibCrc(fe.data() + n.headerOffset + 16, n.bodySize);
    std::memcpy(fe.data() + n.headerOffset + 12, &crc, 4);
  }
  EXPECT_EQ(fw.Handle(Request(kWriteFeCustomData, table::kFeBlockSize, 1, fe))[0], kWriteFeCustomData);
  EXPECT_EQ(fw.FeCustomData(), fe);

  const std::vector<uint8_t> body = Words({100, 1, 4000, 0, 7});
  EXPECT_EQ(fw.Handle(Request(kWriteDepthControl, kDepthControlGroup, 0, body))[0], kWriteDepthControl);
  EXPECT_EQ(fw.DepthControl().disparityShift, 7);

  const std::vector<uint8_t> rect(kIntermediateRectificationSize, 0x11);
  EXPECT_EQ(fw.Handle(Request(kSetIntermediateRectification, 0, 0, rect))[0], kSetIntermediateRectification);
  EXPECT_EQ(fw.IntermediateRectification(), rect);
  EXPECT_EQ(fw.Handle(Request(kPowerCycle))[0], kPowerCycle);
  // The power cycle clears the rectification, while the depth control written above is still
  // there.
  EXPECT_FALSE(fw.IntermediateRectification().has_value());
  EXPECT_EQ(fw.PowerCycles(), 1);
  EXPECT_EQ(fw.DepthControl().disparityShift, 7);
}

TEST(Firmware, InjectedReplyFaultsApplyToMatchingRequestsForTheirCount) {
  Firmware fw;
  // The fields are kind, length, opcode, count and, where given, skip. This rule cuts two table
  // reads to 100 bytes; the next one has no opcode and hits whichever request reaches it first.
  fw.InjectReplyFault({ReplyFault::kShort, 100, kReadTable, 2});
  fw.InjectReplyFault({ReplyFault::kWrongEcho, 0, std::nullopt, 1});

  // Both rules match this read, but the earlier one wins and the wrong echo is kept for later.
  EXPECT_EQ(fw.Handle(Request(kReadTable, 0x19)).size(), 100u);
  const std::vector<uint8_t> wrongEcho = fw.Handle(Request(kReadVersionBlock));  // not a table read
  EXPECT_NE(wrongEcho[0], kReadVersionBlock);
  EXPECT_EQ(wrongEcho.size(), 4 + kVersionBlockSize);
  // The second and last use of the first rule, which is then removed.
  EXPECT_EQ(fw.Handle(Request(kReadTable, 0x1F)).size(), 100u);
  // 4 bytes of head and the full 256-byte table.
  EXPECT_EQ(fw.Handle(Request(kReadTable, 0x1F)).size(), 260u);  // both used up

  // A count of -1 does not run out, so the rule holds until ClearFaults.
  fw.InjectReplyFault({ReplyFault::kEmpty, 0, std::nullopt, -1});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(fw.Handle(Request(kRestoreGold)).empty());
  fw.ClearFaults();
  EXPECT_EQ(fw.Handle(Request(kRestoreGold)).size(), 4u);

  // The third restore only: two pass before it.
  fw.InjectReplyFault({ReplyFault::kWrongEcho, 0, kRestoreGold, 1, 2});
  // A request with another opcode does not use up the skip, which still stands at 2 afterwards.
  EXPECT_EQ(fw.Handle(Request(kReadTable, 0x19))[0], kReadTable);  // not counted
  for (int i = 0; i < 2; ++i) EXPECT_EQ(fw.Handle(Request(kRestoreGold))[0], kRestoreGold);
  // Skip has reached 0, so this restore takes the single fault, and the next one is answered
  // normally.
  EXPECT_NE(fw.Handle(Request(kRestoreGold))[0], kRestoreGold);
  EXPECT_EQ(fw.Handle(Request(kRestoreGold))[0], kRestoreGold);
}

TEST(Firmware, KeepsSdkLayerFaultsForTheTransport) {
  Firmware fw;
  EXPECT_TRUE(fw.HasDebugExtension());
  EXPECT_FALSE(fw.TakeSdkError());
  // Error type 2, handed out twice; the third call finds the count at 0.
  fw.InjectSdkError(2, 2);
  EXPECT_EQ(fw.TakeSdkError(), 2);
  EXPECT_EQ(fw.TakeSdkError(), 2);
  EXPECT_FALSE(fw.TakeSdkError());
  fw.SetDebugExtension(false);
  fw.InjectSdkError(1, -1);
  EXPECT_FALSE(fw.HasDebugExtension());
  EXPECT_EQ(fw.TakeSdkError(), 1);
  // Ends the endless error and also brings the debug extension back.
  fw.ClearFaults();
  EXPECT_TRUE(fw.HasDebugExtension());
  EXPECT_FALSE(fw.TakeSdkError());
}

TEST(Firmware, LogsEveryRequestInOrder) {
  Firmware fw;
  const std::vector<uint8_t> table = fw.Table(0x20);
  fw.Handle(Request(kReadTable, 0x19));
  fw.Handle(Request(kWriteTable, 0x20, kWriteActiveAndGold, table));
  // Too short to parse, yet it must still be logged, with its raw bytes.
  fw.Handle(std::vector<uint8_t>(3, 0xEE));
  const std::vector<LoggedRequest> log = fw.RequestLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].opcode, kReadTable);
  EXPECT_EQ(log[0].param1, 0x19u);
  EXPECT_EQ(log[0].bytes.size(), 24u);
  EXPECT_EQ(log[1].opcode, kWriteTable);
  EXPECT_EQ(log[1].param2, kWriteActiveAndGold);
  // 24 bytes of command head and 256 of table.
  EXPECT_EQ(log[1].bytes.size(), 280u);
  EXPECT_EQ(log[2].bytes, std::vector<uint8_t>(3, 0xEE));
  fw.ClearRequestLog();
  EXPECT_TRUE(fw.RequestLog().empty());
}

TEST(FirmwareRegistry, FindsTheNewestLiveFirmwareOfASerialNumber) {
  FirmwareConfig config;
  config.serial = "123456789012";
  // Holds only while no other live firmware in this process uses this serial number, as the
  // registry is shared.
  EXPECT_EQ(FindFirmware(config.serial), nullptr);

  auto first = MakeFirmware(config);
  EXPECT_EQ(FindFirmware(config.serial), first);
  // The first two digits, 1 and 2, packed into one BCD byte.
  EXPECT_EQ(first->VersionBlock()[kVersionSerialOffset], 0x12);
  std::vector<uint8_t> changed = first->Table(0x19);
  changed[300] ^= 1;
  Resign(changed);
  // Marks the first camera's table, so that the checks below can tell the two objects apart by
  // content.
  first->Handle(Request(kWriteTable, 0x19, kWriteActive, changed));

  // A camera of the same serial number starts from factory flash ...
  auto second = MakeFirmware(config);
  EXPECT_EQ(FindFirmware(config.serial), second);
  EXPECT_NE(second->Table(0x19), changed);
  // ... and when it goes, the older one that is still alive is found again.
  second.reset();
  EXPECT_EQ(FindFirmware(config.serial), first);
  EXPECT_EQ(FindFirmware(config.serial)->Table(0x19), changed);
  // The registry holds weak pointers, so dropping the last owner is enough to make the lookup
  // return null.
  first.reset();
  EXPECT_EQ(FindFirmware(config.serial), nullptr);
}

}  // namespace
}  // namespace camfw
