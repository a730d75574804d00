/*
 * Drives the channel-level getters and setter against a camfw::Firmware held by the fixture. An
 * opener yields an exchange function that hands each request to the firmware and returns its
 * reply, so a fault injected beforehand shapes the next reply and the request log shows what was
 * sent. The tests also fix the two error styles: HwMonitorGet turns an exception from the channel
 * into false, while HwMonitorSet lets it out.
 */
#include "hw_monitor_channel.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "camfw/firmware.h"
#include "fieldtune/calibration_tables.h"
#include "fieldtune/hw_monitor_packet.h"

namespace FieldtuneAPI {
namespace {

using camfw::ReplyFault;

std::array<unsigned char, 24> Command(uint32_t opcode, uint32_t p1 = 0, uint32_t p2 = 0) {
  std::array<unsigned char, 24> bytes;
  StorePacket(MakeHwMonitorCommand(opcode, p1, p2), bytes.data());
  return bytes;
}

class HwMonitorChannelTest : public ::testing::Test {
 protected:
  // Every opener made here works on the same firmware, so a table written through one channel is
  // read back through the next. The lambdas capture this and must not outlive the fixture.
  RawChannelOpener Channel() {
    return [this] { return [this](const std::vector<uint8_t>& request) { return firmware.Handle(request); }; };
  }
  // Opening succeeds and the exchange throws, a different path from an opener that itself throws.
  static RawChannelOpener Failing() {
    return [] {
      return [](const std::vector<uint8_t>&) -> std::vector<uint8_t> { throw std::runtime_error("backend error"); };
    };
  }
  camfw::Firmware firmware;
};

TEST_F(HwMonitorChannelTest, GetReadsWholeTables) {
  const struct { uint16_t type; int size; } tables[] = {{0x19, 512}, {0x1F, 256}, {0x20, 256}};
  for (const auto& t : tables) {
    // The 0xCC fill marks bytes nobody has written; the failure tests rely on it to show that the
    // output was left alone.
    std::vector<uint8_t> out(t.size, 0xCC);
    ASSERT_TRUE(HwMonitorGet(Channel(), Command(kOpReadTable, t.type).data(), out.data(), t.size));
    EXPECT_EQ(out, firmware.Table(t.type));
  }
  const std::vector<camfw::LoggedRequest> log = firmware.RequestLog();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& r : log) EXPECT_EQ(r.bytes.size(), 24u);

  // Fewer data bytes asked than sent: only those are copied.
  uint8_t head[16];
  ASSERT_TRUE(HwMonitorGet(Channel(), Command(kOpReadTable, 0x19).data(), head, 16));
  EXPECT_EQ(std::memcmp(head, firmware.Table(0x19).data(), 16), 0);
}

TEST_F(HwMonitorChannelTest, GetFailsWithoutTouchingOutput) {
  struct Case {
    const char* name;
    camfw::ReplyFaultRule fault;
    bool wholeOnly;  // a failure only where the whole reply is required
  };
  // Reply sizes include a 4-byte head: 4 + 300 carries 300 of the 512 bytes wanted, 4 carries
  // none, and 3 cuts the head itself.
  const Case cases[] = {
      {"short reply", {ReplyFault::kShort, 4 + 300}, true},
      {"reply head only", {ReplyFault::kShort, 4}, true},
      {"too short for a head", {ReplyFault::kShort, 3}, false},
      {"empty reply", {ReplyFault::kEmpty}, false},
      {"wrong echo", {ReplyFault::kWrongEcho}, false},
  };
  for (const Case& c : cases) {
    firmware.InjectReplyFault(c.fault);
    std::vector<uint8_t> out(512, 0xCC);
    EXPECT_FALSE(HwMonitorGetWhole(Channel(), Command(kOpReadTable, 0x19).data(), out.data(), 512)) << c.name;
    EXPECT_EQ(out, std::vector<uint8_t>(512, 0xCC)) << c.name;
    if (c.wholeOnly) continue;
    // A fault is used up by one request, so it has to be injected again for the second getter.
    firmware.InjectReplyFault(c.fault);
    EXPECT_FALSE(HwMonitorGet(Channel(), Command(kOpReadTable, 0x19).data(), out.data(), 512)) << c.name;
    EXPECT_EQ(out, std::vector<uint8_t>(512, 0xCC)) << c.name;
  }
  std::vector<uint8_t> out(256, 0xCC);
  EXPECT_FALSE(HwMonitorGet(Failing(), Command(kOpReadTable, 0x1F).data(), out.data(), 256));
  EXPECT_FALSE(HwMonitorGet([]() -> RawExchange { throw std::runtime_error("no debug extension"); },
                            Command(kOpReadTable, 0x1F).data(), out.data(), 256));
  EXPECT_EQ(out, std::vector<uint8_t>(256, 0xCC));

  // A reply of exactly its head with the right echo carries no data.
  EXPECT_TRUE(HwMonitorGet(Channel(), Command(kOpPowerCycle).data(), nullptr, 0));
}

TEST_F(HwMonitorChannelTest, ShortReplyCopiesWhatCameOutsideTableReads) {
  // A version block of 600 reply bytes: 596 copied, the rest kept.
  firmware.InjectReplyFault({ReplyFault::kShort, 600, kOpReadVersionBlock});
  std::vector<uint8_t> out(1024, 0xCC);
  ASSERT_TRUE(HwMonitorGet(Channel(), Command(kOpReadVersionBlock).data(), out.data(), 1024));
  const std::vector<uint8_t> block = firmware.VersionBlock();
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 596, block.begin()));
  // 1024 - 596 = 428 bytes keep their fill. A true result from HwMonitorGet therefore does not
  // mean that the whole block arrived.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 596, out.end()), std::vector<uint8_t>(428, 0xCC));

  // The same reply for a table read is no table.
  firmware.InjectReplyFault({ReplyFault::kShort, 600, kOpReadVersionBlock});
  std::vector<uint8_t> whole(1024, 0xCC);
  EXPECT_FALSE(HwMonitorGetWhole(Channel(), Command(kOpReadVersionBlock).data(), whole.data(), 1024));
  EXPECT_EQ(whole, std::vector<uint8_t>(1024, 0xCC));
}

TEST_F(HwMonitorChannelTest, SetSendsPayloadWithRaisedLengthField) {
  std::vector<uint8_t> table = firmware.Table(0x20);
  table[100] ^= 0x10;
  auto* header = reinterpret_cast<CalibrationTableHeader*>(table.data());
  // The changed byte lies in the body, so the header's CRC has to be renewed over the 240 bytes
  // after the header, or the firmware would refuse the write.
  header->crc32 = Crc32(table.data() + 16, 240);

  ASSERT_TRUE(HwMonitorSet(Channel(), Command(kOpWriteTable, 0x20, kWriteActive).data(), table.data(), 256, 0));
  const camfw::LoggedRequest sent = firmware.RequestLog().back();
  ASSERT_EQ(sent.bytes.size(), 280u);
  uint16_t length;
  std::memcpy(&length, sent.bytes.data(), 2);
  // The length field does not count the first 4 bytes of the request: 24 + 256 - 4 = 276.
  EXPECT_EQ(length, 276);
  EXPECT_EQ(std::vector<uint8_t>(sent.bytes.begin() + 24, sent.bytes.end()), table);

  // Written to the active set, read back identical.
  std::vector<uint8_t> back(256);
  ASSERT_TRUE(HwMonitorGet(Channel(), Command(kOpReadTable, 0x20).data(), back.data(), 256));
  EXPECT_EQ(back, table);

  // Restoring gold brings the factory table back.
  ASSERT_TRUE(HwMonitorSet(Channel(), Command(kOpRestoreGold).data(), nullptr, 0, 0));
  EXPECT_EQ(firmware.RequestLog().back().bytes.size(), 24u);
  ASSERT_TRUE(HwMonitorGet(Channel(), Command(kOpReadTable, 0x20).data(), back.data(), 256));
  // Equal to the gold copy and different from the written table, so the earlier write changed the
  // active set alone.
  EXPECT_EQ(back, firmware.Table(0x20, true));
  EXPECT_NE(back, table);
}

TEST_F(HwMonitorChannelTest, SetReportsRefusalsAndLetsChannelErrorsThrough) {
  std::vector<uint8_t> table = firmware.Table(0x19);
  table[300] ^= 1;  // CRC no longer matches: the firmware answers with an error code
  EXPECT_FALSE(HwMonitorSet(Channel(), Command(kOpWriteTable, 0x19, kWriteActive).data(), table.data(), 512, 0));
  // A refused write must leave the stored table as it was.
  EXPECT_NE(firmware.Table(0x19), table);

  firmware.InjectReplyFault({ReplyFault::kWrongEcho});
  EXPECT_FALSE(HwMonitorSet(Channel(), Command(kOpPowerCycle).data(), nullptr, 0, 0));
  firmware.InjectReplyFault({ReplyFault::kEmpty});
  EXPECT_FALSE(HwMonitorSet(Channel(), Command(kOpPowerCycle).data(), nullptr, 0, 0));

  EXPECT_THROW(HwMonitorSet(Failing(), Command(kOpPowerCycle).data(), nullptr, 0, 0), std::runtime_error);

  // A payload the 16-bit length field cannot count is not sent.
  const std::vector<uint8_t> huge(65516);
  firmware.ClearRequestLog();
  EXPECT_FALSE(HwMonitorSet(Channel(), Command(kOpWriteTable, 0x19, kWriteActive).data(), huge.data(), 65516, 0));
  EXPECT_TRUE(firmware.RequestLog().empty());
}

TEST_F(HwMonitorChannelTest, VerboseSetDumpsPayloadAndProgress) {
  const std::vector<uint8_t> rect(kIntermediateRectificationSize, 0x11);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(HwMonitorSet(Channel(), Command(kOpSetIntermediateRectification).data(), rect.data(), 256, 1));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // rfind with position 0 matches at the very start only, so the dump has to come before the
  // progress lines.
  EXPECT_EQ(out.rfind("buffer size: 256 bytes\n", 0), 0u);
  // 256 bytes make 16 rows, and the last one starts at 0xF0 = 240, so this row shows that the dump
  // reaches the end.
  EXPECT_NE(out.find("\n0000F0 ==> 11"), std::string::npos);
  EXPECT_NE(out.find("before send_and_receive_raw_data at line %d.\n"
                     "after send_and_receive_raw_data at line %d.\n"
                     "rcvBuf[0]:81, cmd[4]: 81\n"),
            std::string::npos);
}

}  // namespace
}  // namespace FieldtuneAPI
