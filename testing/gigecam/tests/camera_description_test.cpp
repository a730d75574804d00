// What the simulated camera adds for the device object of the library: its
// description where and as the configuration says, URL texts, per-register
// statuses and announced late answers.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "GvcpClient.h"
#include "gigecam/Camera.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace gigecam {
namespace {

using namespace tsx::gvcp;
using test::Be32s;
using test::GvcpClient;
using namespace std::chrono_literals;

// Each test passes its own index, and the process id fills the middle two bytes: process 0x1234
// with index 20 gets 127.18.52.20. Port 0 lets the system choose, so the tests have to ask the
// camera for its endpoint.
CameraConfig Loopback(uint32_t index) {
  CameraConfig c;
  c.placement.bindAddress = FormatIpv4(0x7F000000 | (uint32_t(::getpid()) & 0xFFFF) << 8 | index);
  c.placement.port = 0;
  return c;
}

// Cuts a fixed-size register field at its first zero byte, or takes all of it when there is none.
std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
}

TEST(CameraDescription, UrlTextsNameTheDescriptionWhereverItLies) {
  CameraConfig c = Loopback(20);
  c.zipXml = true;
  c.descriptionAddress = 0x28000;
  c.firstUrl = "local:{file};{address};{length}";
  c.secondUrl = "file:Vendor/{file}";
  Camera camera(c);
  camera.start();
  // Builds the archive a second time from the same entry name and content; the size and byte
  // comparisons below hold only while MakeZipArchive gives the same result for the same input.
  const auto zip = MakeZipArchive("gigecam.xml", DefaultDescription());
  EXPECT_EQ(camera.firstUrl(), "local:gigecam.zip;28000;" + [&] {
    char hex[16];
    // The length in the URL is upper-case hexadecimal without a prefix, like the address: 1000
    // bytes would read 3E8.
    std::snprintf(hex, sizeof hex, "%X", unsigned(zip.size()));
    return std::string(hex);
  }());
  EXPECT_EQ(Text(camera.readMemory(reg::kSecondUrl, 64)), "file:Vendor/gigecam.zip");
  // The archive is readable over GVCP where the URL says, and nothing past it.
  GvcpClient host(0x7F000001);
  std::vector<uint8_t> payload = Be32s({0x28000});
  // READMEM takes the address, two reserved bytes and a big-endian 16-bit count, here 8.
  payload.insert(payload.end(), {0, 0, 0, 8});
  const auto ack = host.exchange(Command::ReadMem, payload, camera.endpoint());
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status(), status::kSuccess);
  // The data starts at byte 12, after the 8-byte header and the echoed address.
  EXPECT_EQ(std::vector<uint8_t>(ack->bytes.begin() + 12, ack->bytes.end()), std::vector<uint8_t>(zip.begin(), zip.begin() + 8));
  // Rounds the end of the archive up to a multiple of 4, so that the read fails for its address
  // and not its alignment: an end at 0x283E5 gives 0x283E8.
  const uint32_t past = (0x28000 + uint32_t(zip.size()) + 3) & ~3u;
  uint32_t value = 0;
  EXPECT_EQ(host.readReg(camera.endpoint(), past, &value), status::kInvalidAddress);
}

TEST(CameraDescription, RegistersWithAStatusOfTheirOwn) {
  CameraConfig c = Loopback(21);
  c.faults.registerStatus = {{reg::kStreamChannelCount, status::kBusy}};
  Camera camera(c);
  camera.start();
  GvcpClient host(0x7F000001);
  uint32_t value = 0;
  EXPECT_EQ(host.readReg(camera.endpoint(), reg::kStreamChannelCount, &value), status::kBusy);
  EXPECT_EQ(host.readReg(camera.endpoint(), reg::kMessageChannelCount, &value), status::kSuccess);
  // Set at run time, for writes too; the register keeps its value.
  ASSERT_EQ(host.writeReg(camera.endpoint(), reg::kControlChannelPrivilege, 1), status::kSuccess);
  // setFaults replaces the whole set, so the kBusy entry from the configuration goes away too, as
  // the last read of this test shows.
  Faults f;
  f.registerStatus = {{reg::kHeartbeatTimeout, status::kWriteProtect}};
  camera.setFaults(f);
  EXPECT_EQ(host.writeReg(camera.endpoint(), reg::kHeartbeatTimeout, 9000), status::kWriteProtect);
  // Read directly from the camera, past the faults: the refused 9000 was not stored and the
  // default is still there.
  EXPECT_EQ(camera.readRegister(reg::kHeartbeatTimeout), 3000u);
  EXPECT_EQ(host.readReg(camera.endpoint(), reg::kStreamChannelCount, &value), status::kSuccess);
}

TEST(CameraDescription, LateAnswersAreAnnouncedWhenAskedFor) {
  Camera camera(Loopback(22));
  camera.start();
  GvcpClient host(0x7F000001);
  ASSERT_EQ(host.writeReg(camera.endpoint(), reg::kControlChannelPrivilege, 1), status::kSuccess);
  Faults f;
  f.delay = 150ms;
  camera.setFaults(f);
  // Without the configuration bit: the answer only, late.
  host.send(test::MakeCommand(Command::ReadReg, Be32s({reg::kVersion}), 7), camera.endpoint());
  // The 100 ms wait ends before the 150 ms delay does, and the next wait of 300 ms covers the
  // rest.
  auto first = host.receive(100ms);
  EXPECT_FALSE(first);
  auto late = host.receive(300ms);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->header().acknowledge.get(), uint16_t(Command::ReadRegAck));

  // With it: a PENDING_ACK at once that gives the time to completion.
  camera.setFaults({});
  // Needs the control taken above, and the delay is lifted first so that this write is answered at
  // once.
  ASSERT_EQ(host.writeReg(camera.endpoint(), reg::kGvcpConfiguration, bits::kConfigPendingAck), status::kSuccess);
  camera.setFaults(f);
  host.send(test::MakeCommand(Command::ReadReg, Be32s({reg::kVersion}), 8), camera.endpoint());
  auto pending = host.receive(100ms);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->bytes.size(), sizeof(PendingAck));
  const auto p = LoadMessage<PendingAck>(pending->bytes.data());
  EXPECT_EQ(p.header.acknowledge.get(), uint16_t(Command::PendingAck));
  EXPECT_EQ(p.header.ackId.get(), 8);
  // The time to completion is in milliseconds and equals the configured delay; the real answer
  // follows under the same id, 8.
  EXPECT_EQ(p.timeToCompletion.get(), 150);
  late = host.receive(300ms);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->header().acknowledge.get(), uint16_t(Command::ReadRegAck));
  EXPECT_EQ(late->header().ackId.get(), 8);
}

}  // namespace
}  // namespace gigecam
