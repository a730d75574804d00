// The hardware-monitor registers over GVCP: a command packet written into
// the transmit buffer runs on the camera's firmware when the send register
// is written, and the receive register puts the reply into the receive
// buffer. Packets here are spelled out byte by byte.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "GvcpClient.h"
#include "gigecam/Camera.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace gigecam {
namespace {

using namespace tsx::gvcp;
using test::Be32s;
using test::GvcpClient;

// The tests drive the monitor as a host would: take control of the camera, put a packet into the
// transmit buffer, write the send register, then write the receive register and read the reply
// back. Results are checked twice, in what comes back over GVCP and in the firmware object that
// the camera hands out. start() has to come first in a test, because the camera doesn't exist
// before it and the other helpers ask it for its endpoint.
constexpr uint32_t kTx = 0x10000, kRx = 0x12000, kSend = 0xA190, kReceive = 0xA194;

// The low 16 bits of the process id become the two middle bytes, so test processes running side by
// side get different addresses: pid 0x1234 with index 40 gives 127.18.52.40. The index must stay
// below 256 or it runs into the pid bits. Port 0 leaves the choice of port to the system.
CameraConfig Loopback(uint32_t index) {
  CameraConfig c;
  c.placement.bindAddress = FormatIpv4(0x7F000000 | (uint32_t(::getpid()) & 0xFFFF) << 8 | index);
  c.placement.port = 0;
  return c;
}

// The 24-byte command: length (20 + data), magic AB CD, opcode, four
// parameters, little-endian.
std::vector<uint8_t> Packet(uint32_t opcode, uint32_t p1, uint32_t p2, const std::vector<uint8_t>& data = {}) {
  std::vector<uint8_t> b;
  // Appends the low n bytes of v, lowest first: 0x15 in four bytes becomes 15 00 00 00.
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  // The length leaves out the four bytes of length and magic. A packet with 256 data bytes is 280
  // long and says 276, stored as 14 01.
  le(uint32_t(20 + data.size()), 2);
  b.push_back(0xAB);
  b.push_back(0xCD);
  le(opcode, 4);
  le(p1, 4);
  le(p2, 4);
  le(0, 4);
  le(0, 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

struct HardwareMonitorTest : ::testing::Test {
  void start(CameraConfig c) {
    camera = std::make_unique<Camera>(c);
    camera->start();
    // An ASSERT leaves only the function it stands in, so a failure here is recorded but the
    // calling test goes on.
    ASSERT_EQ(host.writeReg(at(), reg::kControlChannelPrivilege, 1), status::kSuccess);
  }
  Endpoint at() const { return camera->endpoint(); }

  // The payload is the big-endian address followed by the data. 0xFFFF stands for no answer at
  // all.
  uint16_t writeMem(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> payload = Be32s({address});
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    const auto ack = host.exchange(Command::WriteMem, payload, at());
    return ack ? ack->status() : 0xFFFF;
  }
  // The request carries the address, two reserved bytes and a 16-bit count. In the answer the data
  // starts at byte 12, after the 8-byte header and the echoed address. An empty result means no
  // answer or a refusal, which statusOut tells apart.
  std::vector<uint8_t> readMem(uint32_t address, uint16_t count, uint16_t* statusOut = nullptr) {
    std::vector<uint8_t> payload = Be32s({address});
    payload.insert(payload.end(), {0, 0, uint8_t(count >> 8), uint8_t(count)});
    const auto ack = host.exchange(Command::ReadMem, payload, at());
    if (statusOut) *statusOut = ack ? ack->status() : 0xFFFF;
    if (!ack || ack->bytes.size() < 12) return {};
    return {ack->bytes.begin() + 12, ack->bytes.end()};
  }
  // Sends a packet in chunks of at most 536 bytes and runs it.
  void run(const std::vector<uint8_t>& packet) {
    // Here `at` hides the method at(); writeMem calls that one itself. Since 536 is a multiple of
    // four, each chunk starts on a word boundary.
    for (std::size_t at = 0; at < packet.size(); at += 536) {
      const std::size_t n = std::min<std::size_t>(536, packet.size() - at);
      ASSERT_EQ(writeMem(kTx + uint32_t(at), {packet.begin() + long(at), packet.begin() + long(at + n)}),
                status::kSuccess);
    }
    ASSERT_EQ(host.writeReg(at(), kSend, 1), status::kSuccess);
  }
  // The receive register is written first, since that is what fills the buffer. The default 1028
  // bytes take two reads, 536 and 492. A failed read adds nothing, so the result comes out
  // shorter.
  std::vector<uint8_t> reply(uint32_t length = 1028) {
    EXPECT_EQ(host.writeReg(at(), kReceive, 1), status::kSuccess);
    std::vector<uint8_t> out;
    for (uint32_t at = 0; at < length; at += 536) {
      const auto part = readMem(kRx + at, uint16_t(std::min<uint32_t>(536, length - at)));
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }

  std::unique_ptr<Camera> camera;
  GvcpClient host;
};

TEST_F(HardwareMonitorTest, ReadsAndWritesTheFirmwaresFlashTables) {
  start(Loopback(40));
  auto firmware = camera->firmware();
  ASSERT_TRUE(firmware);

  run(Packet(0x15, 0x19, 0));
  auto r = reply();
  ASSERT_EQ(r.size(), 1028u);
  EXPECT_EQ(r[0], 0x15);  // the opcode echo
  const auto table = firmware->Table(0x19);
  ASSERT_EQ(table.size(), 512u);
  EXPECT_TRUE(std::equal(table.begin(), table.end(), r.begin() + 4));
  // The 512-byte table fills only half of the data area, and the rest must be zero.
  EXPECT_TRUE(std::all_of(r.begin() + 4 + 512, r.end(), [](uint8_t b) { return b == 0; }));

  // A depth table altered without a new CRC: the firmware answers with its
  // bad-data code (-4) instead of the echo and keeps its flash.
  const auto before = firmware->Table(0x1F);
  auto depth = before;
  depth[40] ^= 0x5A;
  run(Packet(0x62, 0x1F, 2, depth));
  r = reply();
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 4), (std::vector<uint8_t>{0xFC, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(firmware->Table(0x1F), before);

  const auto log = firmware->RequestLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].bytes.size(), 24u);  // only the packet's own length reaches the firmware
  EXPECT_EQ(log[1].bytes.size(), 24u + 256u);
  EXPECT_EQ(log[1].opcode, 0x62u);
  EXPECT_EQ(log[1].param2, 2u);
}

TEST_F(HardwareMonitorTest, AWrittenTableLandsInFlashAndResetRestoresGold) {
  start(Loopback(41));
  auto firmware = camera->firmware();
  auto rgb = firmware->Table(0x20);
  // Kept before the change, as the yardstick for both the gold copy and the state after the reset.
  const auto gold = rgb;
  // Change one body byte and sign the body again (CRC-32 at header byte 12).
  rgb[100] ^= 0x01;
  uint32_t crc = 0xFFFFFFFF;
  // The sum covers the body from byte 16 on, so the header with the CRC field inside it stays out.
  for (std::size_t i = 16; i < rgb.size(); ++i) {
    crc ^= rgb[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
  }
  crc ^= 0xFFFFFFFF;
  std::memcpy(&rgb[12], &crc, 4);

  run(Packet(0x62, 0x20, 1, rgb));
  EXPECT_EQ(reply()[0], 0x62);
  EXPECT_EQ(firmware->Table(0x20), rgb);
  EXPECT_EQ(firmware->Table(0x20, true), gold);

  run(Packet(0x61, 0, 0));
  EXPECT_EQ(reply()[0], 0x61);
  EXPECT_EQ(firmware->Table(0x20), gold);
}

TEST_F(HardwareMonitorTest, AccessRightsOfTheBuffersAndCommands) {
  start(Loopback(42));
  uint16_t st = 0;
  EXPECT_EQ(writeMem(kRx, {1, 2, 3, 4}), status::kWriteProtect);
  readMem(kSend, 4, &st);
  EXPECT_EQ(st, status::kAccessDenied);
  // The transmit buffer is 4120 bytes long: its last word, at offset 4116, can be read, and the
  // next address no longer exists.
  readMem(kTx + 4120 - 4, 4, &st);
  EXPECT_EQ(st, status::kSuccess);
  readMem(kTx + 4120, 4, &st);
  EXPECT_EQ(st, status::kInvalidAddress);
  readMem(kRx + 1028, 4, &st);
  EXPECT_EQ(st, status::kInvalidAddress);
  // What is written reads back; another host may not write.
  EXPECT_EQ(writeMem(kTx + 8, {9, 8, 7, 6}), status::kSuccess);
  EXPECT_EQ(readMem(kTx + 8, 4), (std::vector<uint8_t>{9, 8, 7, 6}));
  GvcpClient other(0x7F000001);
  std::vector<uint8_t> payload = Be32s({kTx});
  payload.insert(payload.end(), {1, 2, 3, 4});
  const auto ack = other.exchange(Command::WriteMem, payload, at());
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status(), status::kAccessDenied);
}

TEST_F(HardwareMonitorTest, AFaultyWordReadsBackInvertedForItsCount) {
  CameraConfig c = Loopback(43);
  // Offset 530 lies inside the word at 528 to 531, and the whole word comes back inverted: 0x12
  // becomes 0xED. After two rounds of write and read the same word reads back as written.
  c.hardwareMonitor.txFaultOffset = 530;
  c.hardwareMonitor.txFaultCount = 2;
  start(c);
  const std::vector<uint8_t> word{0x12, 0x34, 0x56, 0x78};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(writeMem(kTx + 528, word), status::kSuccess);
    EXPECT_EQ(readMem(kTx + 528, 4), (std::vector<uint8_t>{0xED, 0xCB, 0xA9, 0x87}));
  }
  ASSERT_EQ(writeMem(kTx + 528, word), status::kSuccess);
  EXPECT_EQ(readMem(kTx + 528, 4), word);
  EXPECT_EQ(writeMem(kTx + 524, word), status::kSuccess);
  EXPECT_EQ(readMem(kTx + 524, 4), word);
}

TEST_F(HardwareMonitorTest, TwoTransportsShareOneFirmware) {
  camfw::FirmwareConfig fc;
  fc.serial = "000000004242";
  auto shared = std::make_shared<camfw::Firmware>(fc);
  CameraConfig c = Loopback(44);
  c.hardwareMonitor.shared = shared;
  start(c);
  EXPECT_EQ(camera->firmware(), shared);
  run(Packet(0x61, 0, 0));
  // One entry only: starting the camera and taking control leave nothing in the firmware's log.
  ASSERT_EQ(shared->RequestLog().size(), 1u);
  EXPECT_EQ(shared->RequestLog()[0].opcode, 0x61u);
}

TEST_F(HardwareMonitorTest, DisabledMeansNoSuchRegisters) {
  CameraConfig c = Loopback(45);
  c.hardwareMonitor.enabled = false;
  start(c);
  EXPECT_FALSE(camera->firmware());
  EXPECT_EQ(writeMem(kTx, {0, 0, 0, 0}), status::kInvalidAddress);
  EXPECT_EQ(host.writeReg(at(), kSend, 1), status::kInvalidAddress);
}

}  // namespace
}  // namespace gigecam
