// The simulated camera over real UDP on loopback: each camera binds a free
// port, so that test processes never share an endpoint.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "GvcpClient.h"
#include "gigecam/Camera.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace gigecam {
namespace {

using namespace tsx::gvcp;
using test::Ack;
using test::Be32s;
using test::GvcpClient;
using std::chrono::milliseconds;

// A loopback address of this process: 127.P.P.index.
uint32_t LoopbackAddress(uint32_t index) { return 0x7F000000 | (uint32_t(::getpid()) & 0xFFFF) << 8 | index; }

// The index sets the address, serial number and MAC together, so a test can work out what a camera
// must report: index 2 gives SN2 and 0x000F31000002. Tests that need a known port overwrite the 0.
CameraConfig LoopbackConfig(uint32_t index = 2) {
  CameraConfig c;
  c.placement.bindAddress = FormatIpv4(LoopbackAddress(index));
  c.placement.port = 0;
  c.identity.serialNumber = "SN" + std::to_string(index);
  c.identity.mac = 0x000F31000000 | index;
  return c;
}

// Every test gets a fresh camera, already started, and a host socket, so register values, faults
// and counters do not carry over. Call at() anew for each command: the camera's endpoint changes
// when it is given another address.
struct CameraTest : ::testing::Test {
  CameraTest() : camera(LoopbackConfig()) { camera.start(); }
  Endpoint at() const { return camera.endpoint(); }
  // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
  // recorded. Value 1 asks for exclusive access.
  void takeControl(GvcpClient& c) { ASSERT_EQ(c.writeReg(at(), reg::kControlChannelPrivilege, 1), status::kSuccess); }

  Camera camera;
  GvcpClient host;
};

TEST_F(CameraTest, DiscoveryAckCarriesTheIdentity) {
  auto ack = host.exchange(Command::Discovery, {}, at());
  ASSERT_TRUE(ack);
  ASSERT_EQ(ack->bytes.size(), sizeof(DiscoveryAck));
  const auto m = LoadMessage<DiscoveryAck>(ack->bytes.data());
  EXPECT_EQ(m.header.status.get(), status::kSuccess);
  EXPECT_EQ(m.header.acknowledge.get(), uint16_t(Command::DiscoveryAck));
  // The payload without the 8-byte header, which the whole datagram size checked above includes.
  EXPECT_EQ(m.header.length.get(), 248);
  EXPECT_EQ(m.header.ackId.get(), host.lastReqId());
  // The MAC travels as its upper 16 and lower 32 bits, here 0x000F and 0x31000002.
  EXPECT_EQ(MacFromParts(m.info.macHigh.get(), m.info.macLow.get()), 0x000F31000002u);
  EXPECT_EQ(m.info.currentIp.get(), LoopbackAddress(2));
  EXPECT_EQ(m.info.currentSubnetMask.get(), 0xFF000000u);
  EXPECT_STREQ(m.info.serialNumber, "SN2");
  EXPECT_STREQ(m.info.manufacturerName, "Olvara");
  EXPECT_STREQ(m.info.manufacturerInfo, "Ardentine");
  EXPECT_STREQ(m.info.userDefinedName, "gigecam");
  EXPECT_EQ(m.info.specVersionMajor.get(), 1);
  EXPECT_TRUE(m.info.deviceMode.get() & bits::kDeviceModeBigEndian);
}

TEST_F(CameraTest, AnswersOnlyCommandsThatAskForIt) {
  // Flags 0 leave out the acknowledge request. Silence can only be shown by waiting, so the
  // timeout is cut to 200 ms; the last line repeats the same read with the flag to show that the
  // camera was listening.
  EXPECT_FALSE(host.exchange(Command::Discovery, {}, at(), 0, milliseconds(200)));
  EXPECT_FALSE(host.exchange(Command::ReadReg, Be32s({reg::kVersion}), at(), 0, milliseconds(200)));
  EXPECT_TRUE(host.exchange(Command::ReadReg, Be32s({reg::kVersion}), at()));
}

TEST_F(CameraTest, RegisterReadsByAddress) {
  struct Case {
    uint32_t address;
    uint16_t status;
    uint32_t value;
  } cases[] = {
      {reg::kStreamChannelCount, status::kSuccess, 1},
      {reg::kGvcpCapability, status::kSuccess, 0x1F},
      {reg::kHeartbeatTimeout, status::kSuccess, 3000},
      {reg::kControlChannelPrivilege, status::kSuccess, 0},
      {reg::kCurrentIp, status::kSuccess, LoopbackAddress(2)},
      {reg::kCurrentIpConfig, status::kSuccess, bits::kIpConfigLinkLocal},
      {reg::kCurrentFirmware, status::kSuccess, 0x050C0000},
      {reg::StreamChannelRegister(0, reg::kStreamChannelPacketSize), status::kSuccess, 1500},
      {reg::StreamChannelRegister(1, reg::kStreamChannelPacketSize), status::kInvalidAddress, 0},
      {0x0A04, status::kInvalidAddress, 0},
      {0x0936, status::kBadAlignment, 0},
      {reg::kDeviceRestart, status::kAccessDenied, 0},  // write-only
  };
  // The two stream channel rows differ only in the channel: there is one, so channel 0 has a
  // packet size and channel 1 has no address. 0x0936 is refused as it is no multiple of 4. The
  // value counts only on success, since a failed read does not set it.
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(host.readReg(at(), c.address, &value), c.status) << std::hex << c.address;
    if (c.status == status::kSuccess) {
      EXPECT_EQ(value, c.value) << std::hex << c.address;
    }
  }
}

TEST_F(CameraTest, ControlPrivilegeGuardsWritesAndIsExclusive) {
  GvcpClient other;
  EXPECT_EQ(host.writeReg(at(), reg::kPersistentIp, 0x0A000001), status::kAccessDenied);  // nobody in control
  takeControl(host);
  ASSERT_TRUE(camera.controller());
  EXPECT_EQ(*camera.controller(), host.local());
  uint32_t ccp = 0;
  EXPECT_EQ(host.readReg(at(), reg::kControlChannelPrivilege, &ccp), status::kSuccess);
  EXPECT_EQ(ccp, bits::kCcpExclusiveAccess);

  EXPECT_EQ(other.writeReg(at(), reg::kControlChannelPrivilege, 1), status::kAccessDenied);
  EXPECT_EQ(other.writeReg(at(), reg::kPersistentIp, 1), status::kAccessDenied);
  EXPECT_EQ(other.readReg(at(), reg::kVersion), status::kAccessDenied);  // exclusive: no reads either
  EXPECT_TRUE(other.exchange(Command::Discovery, {}, at()));             // discovery always answers

  EXPECT_EQ(host.writeReg(at(), reg::kPersistentIp, 0x0A000001), status::kSuccess);
  EXPECT_EQ(camera.readRegister(reg::kPersistentIp), 0x0A000001u);
  // Writing 0 gives up control, which must happen before the other client can take it. That client
  // then asks for the weaker control access, under which the first host may read again.
  EXPECT_EQ(host.writeReg(at(), reg::kControlChannelPrivilege, 0), status::kSuccess);
  EXPECT_FALSE(camera.controller());
  EXPECT_EQ(other.writeReg(at(), reg::kControlChannelPrivilege, bits::kCcpControlAccess), status::kSuccess);
  EXPECT_EQ(host.readReg(at(), reg::kVersion), status::kSuccess);  // control access lets others read
}

TEST_F(CameraTest, WritesFollowTheRegisterRules) {
  takeControl(host);
  struct Case {
    uint32_t address, value;
    uint16_t status;
    uint32_t readBack;
  } cases[] = {
      {reg::kPersistentSubnetMask, 0xFFFF0000, status::kSuccess, 0xFFFF0000},
      {reg::kPersistentGateway, 0x0A000001, status::kSuccess, 0x0A000001},
      {reg::kCurrentIpConfig, 0xFF, status::kSuccess, 0x7},  // supported bits only, link-local always on
      {reg::kHeartbeatTimeout, 100, status::kSuccess, 500},  // no shorter than 500 ms
      {reg::kStreamChannelCount, 4, status::kWriteProtect, 1},
      {reg::kGvcpCapability, 0, status::kWriteProtect, 0x1F},
      {0x0A04, 1, status::kInvalidAddress, 0},
  };
  for (const Case& c : cases) {
    // The status goes over the network, but the value is read directly from the camera, which
    // shows what was stored. A write can succeed and still be adjusted: 0xFF is stored as 0x7 and
    // 100 as 500. For the address without a register the direct read gives 0.
    EXPECT_EQ(host.writeReg(at(), c.address, c.value), c.status) << std::hex << c.address;
    EXPECT_EQ(camera.readRegister(c.address), c.readBack) << std::hex << c.address;
  }
}

TEST_F(CameraTest, MultiRegisterCommandsStopAtTheFirstBadAddress) {
  auto read = host.exchange(Command::ReadReg, Be32s({reg::kVersion, reg::kStreamChannelCount, 0x0A04, reg::kVersion}), at());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status(), status::kInvalidAddress);
  // Two values of 4 bytes each. A failed read still delivers what came before the bad address, and
  // the valid register after it is left out.
  EXPECT_EQ(read->header().length.get(), 8);  // the two values read before it
  ASSERT_EQ(read->bytes.size(), 16u);
  // The second value, after the 8-byte header and the first: the stream channel count.
  EXPECT_EQ(LoadBe32(&read->bytes[12]), 1u);

  takeControl(host);
  auto write = host.exchange(Command::WriteReg,
                             Be32s({reg::kPersistentIp, 1, reg::kPersistentGateway, 2, reg::kGvcpCapability, 3,
                                    reg::kPersistentSubnetMask, 4}),
                             at());
  ASSERT_TRUE(write);
  ASSERT_EQ(write->bytes.size(), sizeof(WriteRegAck));
  EXPECT_EQ(write->status(), status::kWriteProtect);
  // The index is the zero-based position of the address and value pair that failed. Pairs 0 and 1
  // have been written and stay so, pair 2 is write-protected, and pair 3 is never tried, so the
  // subnet mask remains 0.
  EXPECT_EQ(LoadMessage<WriteRegAck>(write->bytes.data()).index.get(), 2);
  EXPECT_EQ(camera.readRegister(reg::kPersistentGateway), 2u);
  EXPECT_EQ(camera.readRegister(reg::kPersistentSubnetMask), 0u);
}

// Reads the description in READMEM pieces as a host would, from the URL.
std::string ReadDescription(GvcpClient& host, Endpoint at, const std::string& url) {
  // The URL has the form scheme:file;address;length with both numbers in hexadecimal. std::stoul
  // stops at the first character that is no digit, so a "?SchemaVersion" ending after the length
  // does no harm.
  const auto semi = url.find(';');
  const auto semi2 = url.find(';', semi + 1);
  const uint32_t address = uint32_t(std::stoul(url.substr(semi + 1, semi2 - semi - 1), nullptr, 16));
  const uint32_t length = uint32_t(std::stoul(url.substr(semi2 + 1), nullptr, 16));
  std::string text;
  for (uint32_t off = 0; off < length; off += kMaxMemoryCount) {
    // READMEM counts must be multiples of 4, so the last piece is rounded up and the surplus
    // dropped on append: with 10 bytes left, (10 + 3) / 4 * 4 asks for 12 and keeps 10.
    const uint32_t count = std::min<uint32_t>(kMaxMemoryCount, (length - off + 3) / 4 * 4);
    std::vector<uint8_t> payload = Be32s({address + off});
    payload.insert(payload.end(), {0, 0, uint8_t(count >> 8), uint8_t(count)});
    auto ack = host.exchange(Command::ReadMem, payload, at);
    // A good answer has 12 bytes before the data: the header and the echoed address. Any failure
    // gives an empty string, which the callers' checks then reject.
    if (!ack || ack->status() != status::kSuccess || ack->bytes.size() != 12 + count) return {};
    text.append(reinterpret_cast<const char*>(&ack->bytes[12]), std::min(count, length - off));
  }
  return text;
}

TEST_F(CameraTest, ServesItsDescriptionFromMemory) {
  const std::string url = camera.firstUrl();
  // rfind from position 0 tests for a prefix. The length that follows is left open, as it depends
  // on the description.
  EXPECT_EQ(url.rfind("Local:gigecam.xml;100000;", 0), 0u) << url;
  EXPECT_NE(url.find("?SchemaVersion=1.1.0"), std::string::npos);
  std::vector<uint8_t> urlRead = Be32s({reg::kFirstUrl});
  // Count 0x0200 is 512, the whole URL register.
  urlRead.insert(urlRead.end(), {0, 0, 0x02, 0x00});
  auto ack = host.exchange(Command::ReadMem, urlRead, at());
  ASSERT_TRUE(ack);
  ASSERT_EQ(ack->bytes.size(), 12u + 512);
  // The string ends at the first zero byte, so the unused rest of the register does not enter the
  // comparison.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ack->bytes[12])), url);
  const std::string xml = ReadDescription(host, at(), url);
  EXPECT_EQ(xml, camera.xml());
  EXPECT_NE(xml.find("<RegisterDescription"), std::string::npos);
}

TEST(Camera, ServesAZippedDescription) {
  CameraConfig config = LoopbackConfig();
  config.zipXml = true;
  Camera camera(config);
  camera.start();
  GvcpClient host;
  const std::string url = camera.firstUrl();
  EXPECT_NE(url.find("gigecam.zip;"), std::string::npos);
  const std::string zip = ReadDescription(host, camera.endpoint(), url);
  // 30 bytes is the fixed part of a ZIP local file header; anything longer also holds a name or
  // data. This check comes first because ReadDescription returns an empty string on failure.
  ASSERT_GT(zip.size(), 30u);
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_LT(zip.size(), camera.xml().size());  // deflated
}

TEST_F(CameraTest, MemoryCommandsCheckCountAndAlignment) {
  struct Case {
    uint32_t address;
    uint16_t count;
    uint16_t status;
  } cases[] = {
      {reg::kFirstUrl, 536, status::kSuccess},
      {reg::kFirstUrl, 540, status::kInvalidParameter},
      {reg::kFirstUrl, 6, status::kInvalidParameter},
      {reg::kFirstUrl + 2, 8, status::kBadAlignment},
      {0x00F8, 8, status::kInvalidAddress},
  };
  // 536 is the largest count. 540 is a multiple of 4 but over the limit, and 6 is under the limit
  // but no multiple of 4. The misaligned row uses a valid count, so that only its address can be
  // the cause.
  for (const Case& c : cases) {
    std::vector<uint8_t> payload = Be32s({c.address});
    payload.insert(payload.end(), {0, 0, uint8_t(c.count >> 8), uint8_t(c.count)});
    auto ack = host.exchange(Command::ReadMem, payload, at());
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->status(), c.status) << c.address << " " << c.count;
    // A refused read still echoes the address, so its answer has 12 bytes and no data.
    EXPECT_EQ(ack->bytes.size(), c.status == status::kSuccess ? 12u + c.count : 12u);
  }

  // The user-defined name is writable under control, the model name is not.
  takeControl(host);
  std::vector<uint8_t> name = Be32s({reg::kUserDefinedName});
  // The rest of the array is zero, so all 16 bytes sent include the terminator that the string
  // comparison below relies on.
  const char text[16] = "left-rig";
  name.insert(name.end(), text, text + 16);
  auto ack = host.exchange(Command::WriteMem, name, at());
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status(), status::kSuccess);
  const auto stored = camera.readMemory(reg::kUserDefinedName, 16);
  EXPECT_STREQ(reinterpret_cast<const char*>(stored.data()), "left-rig");
  std::vector<uint8_t> model = Be32s({reg::kModelName});
  // Eight bytes keep the count a multiple of 4, so the refusal comes from the register and not
  // from the length.
  model.insert(model.end(), 8, 'x');
  ack = host.exchange(Command::WriteMem, model, at());
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status(), status::kWriteProtect);
}

TEST_F(CameraTest, MalformedDatagramsAreCountedOrRefused) {
  // Has 0x41 where the key 0x42 belongs. It gets no answer: the next datagram received carries id
  // 7, from the second command.
  host.send({0x41, 0x01, 0x00, 0x80}, at());  // no GVCP key
  std::vector<uint8_t> bad = test::MakeCommand(Command::ReadReg, Be32s({reg::kVersion}), 7);
  // Byte 5 is the low half of the big-endian length field, which was 4 for the single register.
  // The key is right here, so the camera answers with an error.
  bad[5] = 8;  // length field says two registers, datagram holds one
  host.send(bad, at());
  auto ack = host.receive();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status(), status::kInvalidHeader);
  EXPECT_EQ(ack->header().ackId.get(), 7);
  auto unknown = host.exchange(Command(0x0090), {}, at());
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status(), status::kNotImplemented);
  // The acknowledge code is the command code plus one, even for a command the camera does not
  // know.
  EXPECT_EQ(unknown->header().acknowledge.get(), 0x0091);
  // Only the datagram without the key counts as malformed; the wrong length and the unknown
  // command were answered instead.
  EXPECT_EQ(camera.counters().malformed, 1u);
}

TEST_F(CameraTest, FaultsChangeTheAnswers) {
  struct Case {
    const char* name;
    Faults faults;
    bool answered;
    uint16_t status;
    int ackIdDelta;
    std::size_t size;
  };
  // Starts from default faults and applies one edit, so that each row names only what it changes.
  auto make = [](auto edit) {
    Faults f;
    edit(f);
    return f;
  };
  // Loss 1 drops every command or answer it applies to, which keeps the rows predictable. An
  // overridden status comes without the register value, hence 8 bytes and not 12. In the last row
  // the loss is limited to ForceIp, so the ReadReg sent here gets through.
  const Case cases[] = {
      {"none", {}, true, status::kSuccess, 0, 12},
      {"silent", make([](Faults& f) { f.silent = true; }), false, 0, 0, 0},
      {"command loss", make([](Faults& f) { f.commandLoss = 1; }), false, 0, 0, 0},
      {"ack loss", make([](Faults& f) { f.ackLoss = 1; }), false, 0, 0, 0},
      {"wrong id", make([](Faults& f) { f.ackIdOffset = -1; }), true, status::kSuccess, -1, 12},
      {"status", make([](Faults& f) { f.overrideStatus = true; f.status = status::kBusy; }), true, status::kBusy, 0, 8},
      {"truncated", make([](Faults& f) { f.truncateTo = 10; }), true, status::kSuccess, 0, 10},
      {"padded", make([](Faults& f) { f.padTo = 600; }), true, status::kSuccess, 0, 600},
      {"other command only", make([](Faults& f) { f.silent = false; f.commandLoss = 1; f.only = {Command::ForceIp}; }),
       true, status::kSuccess, 0, 12},
  };
  for (const Case& c : cases) {
    // Replaces the faults of the row before, so they do not add up.
    camera.setFaults(c.faults);
    auto ack = host.exchange(Command::ReadReg, Be32s({reg::kVersion}), at(), kFlagAckRequired, milliseconds(200));
    ASSERT_EQ(bool(ack), c.answered) << c.name;
    // The remaining columns are placeholders for rows without an answer.
    if (!ack) continue;
    EXPECT_EQ(ack->bytes.size(), c.size) << c.name;
    EXPECT_EQ(ack->status(), c.status) << c.name;
    // Unanswered commands use up ids too: "wrong id" is the fifth command of this client, so it is
    // sent with id 5 and answered with 4. The cast keeps the sum in 16 bits, as the header does.
    EXPECT_EQ(ack->header().ackId.get(), uint16_t(host.lastReqId() + c.ackIdDelta)) << c.name;
  }
}

TEST_F(CameraTest, OverriddenStatusLeavesTheRegisterAlone) {
  // Control has to be taken before the faults are set, because taking it is itself a WriteReg and
  // would be refused.
  takeControl(host);
  Faults f;
  f.overrideStatus = true;
  f.status = status::kAccessDenied;
  f.only = {Command::WriteReg};
  camera.setFaults(f);
  EXPECT_EQ(host.writeReg(at(), reg::kPersistentIp, 5), status::kAccessDenied);
  // Still the initial 0: an overridden status replaces the execution of the command, not just its
  // answer.
  EXPECT_EQ(camera.readRegister(reg::kPersistentIp), 0u);
}

TEST_F(CameraTest, SlowAndDuplicatedAcknowledges) {
  Faults f;
  f.delay = milliseconds(150);
  f.duplicates = 1;
  camera.setFaults(f);
  // Taken before the command is sent, so the measured time cannot come out shorter than the
  // camera's delay.
  const auto t0 = std::chrono::steady_clock::now();
  auto first = host.exchange(Command::ReadReg, Be32s({reg::kVersion}), at(), kFlagAckRequired, milliseconds(1000));
  ASSERT_TRUE(first);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(150));
  // One duplicate means two datagrams in all, the second equal to the first byte for byte.
  auto second = host.receive(milliseconds(500));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->bytes, first->bytes);
}

TEST_F(CameraTest, MissedHeartbeatEndsControl) {
  takeControl(host);
  ASSERT_EQ(host.writeReg(at(), reg::kHeartbeatTimeout, 500), status::kSuccess);
  // With a timeout of 500 ms, the write at 300 ms restarts the count. At 600 ms only 300 have
  // passed since then, so control holds, though it would have ended without that write. At 1000 ms
  // it is 700, and control is gone. Shorter margins would make the test depend on the machine's
  // load.
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_EQ(host.writeReg(at(), reg::kHeartbeatTimeout, 500), status::kSuccess);  // a heartbeat
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(camera.controller());
  std::this_thread::sleep_for(milliseconds(400));
  EXPECT_FALSE(camera.controller());
  EXPECT_EQ(camera.counters().heartbeatExpiries, 1u);
  EXPECT_EQ(camera.readRegister(reg::kControlChannelPrivilege), 0u);
}

std::vector<uint8_t> ForceIpPayload(uint64_t mac, uint32_t ip, uint32_t mask, uint32_t gateway) {
  ForceIpCommand m{};
  m.macHigh.set(uint16_t(mac >> 32));
  m.macLow.set(uint32_t(mac));
  m.staticIp.set(ip);
  m.staticSubnetMask.set(mask);
  m.staticGateway.set(gateway);
  std::vector<uint8_t> all(sizeof m);
  StoreMessage(all.data(), m);
  // MakeCommand puts its own header in front, so the one in the structure is cut off and only the
  // fields after it are returned.
  return {all.begin() + sizeof(CommandHeader), all.end()};
}

TEST_F(CameraTest, ForceIpMovesTheCamera) {
  // The index differs from the fixture's 2 but the process part is the same, so the new address
  // does not clash with other test processes.
  const uint32_t moved = LoopbackAddress(20);
  // Another camera's MAC: no answer, nothing changes.
  EXPECT_FALSE(host.exchange(Command::ForceIp, ForceIpPayload(0x000F31009999, moved, 0xFF000000, 0), at(),
                             kFlagAckRequired, milliseconds(200)));
  EXPECT_EQ(camera.currentIp(), LoopbackAddress(2));

  // The MAC in the payload selects the camera, so only this one, with the fixture's own MAC, is
  // obeyed. No control is needed as long as nobody holds it.
  auto ack = host.exchange(Command::ForceIp, ForceIpPayload(0x000F31000002, moved, 0xFF000000, 0x7F000001), at());
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status(), status::kSuccess);
  EXPECT_EQ(ack->header().acknowledge.get(), uint16_t(Command::ForceIpAck));
  EXPECT_EQ(camera.currentIp(), moved);
  EXPECT_EQ(camera.currentGateway(), 0x7F000001u);
  EXPECT_EQ(camera.endpoint().address, moved);  // it answers from there now
  // Sent to the endpoint as it is now; the camera has left the old address.
  auto found = host.exchange(Command::Discovery, {}, camera.endpoint());
  ASSERT_TRUE(found);
  EXPECT_EQ(LoadMessage<DiscoveryAck>(found->bytes.data()).info.currentIp.get(), moved);

  // Address 0: back to its own configuration, unanswered.
  EXPECT_FALSE(host.exchange(Command::ForceIp, ForceIpPayload(0x000F31000002, 0, 0, 0), camera.endpoint(),
                             kFlagAckRequired, milliseconds(200)));
  EXPECT_EQ(camera.currentIp(), LoopbackAddress(2));
}

TEST_F(CameraTest, ForceIpIsRefusedWhileAnotherHostHasControl) {
  GvcpClient other;
  takeControl(other);
  // The MAC matches, so the camera answers with a refusal, unlike the silence for a foreign MAC.
  auto ack = host.exchange(Command::ForceIp, ForceIpPayload(0x000F31000002, LoopbackAddress(21), 0xFF000000, 0), at());
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status(), status::kAccessDenied);
  EXPECT_EQ(camera.currentIp(), LoopbackAddress(2));
}

TEST_F(CameraTest, RestartTakesThePersistentAddress) {
  const uint32_t persistent = LoopbackAddress(30);
  // The writes below need control. The persistent address and mask only take effect at the
  // restart, so they and the configuration bit have to be in place before it.
  takeControl(host);
  ASSERT_EQ(host.writeReg(at(), reg::kPersistentIp, persistent), status::kSuccess);
  ASSERT_EQ(host.writeReg(at(), reg::kPersistentSubnetMask, 0xFF000000), status::kSuccess);
  ASSERT_EQ(host.writeReg(at(), reg::kCurrentIpConfig, bits::kIpConfigPersistent), status::kSuccess);
  ASSERT_EQ(host.writeReg(at(), 0xA000, 320), status::kSuccess);  // Width, volatile
  ASSERT_EQ(host.writeReg(at(), reg::kDeviceRestart, 1), status::kSuccess);
  EXPECT_FALSE(host.exchange(Command::Discovery, {}, at(), kFlagAckRequired, milliseconds(100)));  // restarting
  // The restart takes a while, during which discovery goes unanswered; the checks below need it
  // finished.
  std::this_thread::sleep_for(milliseconds(250));
  EXPECT_EQ(camera.counters().restarts, 1u);
  EXPECT_EQ(camera.currentIp(), persistent);
  EXPECT_FALSE(camera.controller());
  // Width is back at its default of 640 after the 320 written above, while the IP configuration
  // has survived the restart. Its link-local bit was not written but is always on.
  EXPECT_EQ(camera.readRegister(0xA000), 640u);
  EXPECT_EQ(camera.readRegister(reg::kCurrentIpConfig), bits::kIpConfigPersistent | bits::kIpConfigLinkLocal);
  auto found = host.exchange(Command::Discovery, {}, camera.endpoint());
  ASSERT_TRUE(found);
  EXPECT_EQ(LoadMessage<DiscoveryAck>(found->bytes.data()).info.currentIp.get(), persistent);
}

TEST(Camera, SeveralRunSideBySide) {
  std::vector<std::unique_ptr<Camera>> cameras;
  for (uint32_t i = 2; i < 5; ++i) {
    CameraConfig c = LoopbackConfig(i);
    // All three use the standard port, which works because each has its own loopback address.
    c.placement.port = kGvcpPort;
    cameras.push_back(std::make_unique<Camera>(c));
    cameras.back()->start();
  }
  GvcpClient host;
  for (uint32_t i = 2; i < 5; ++i) {
    auto ack = host.exchange(Command::Discovery, {}, {LoopbackAddress(i), kGvcpPort});
    ASSERT_TRUE(ack) << i;
    EXPECT_EQ(std::string(LoadMessage<DiscoveryAck>(ack->bytes.data()).info.serialNumber), "SN" + std::to_string(i));
  }
  // The same endpoint cannot be taken twice.
  CameraConfig c = LoopbackConfig(3);
  c.placement.port = kGvcpPort;
  // Same address and port as the second camera, which is still running in the vector. Creating the
  // twin succeeds; only start() binds the socket and throws.
  Camera twin(c);
  EXPECT_THROW(twin.start(), std::system_error);
}

TEST(Camera, HistoryRecordsEveryCommand) {
  CameraConfig config = LoopbackConfig();
  config.historyLimit = 3;
  Camera camera(config);
  camera.start();
  GvcpClient host;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(host.exchange(Command::Discovery, {}, camera.endpoint()));
  ASSERT_TRUE(host.exchange(Command::ReadReg, Be32s({reg::kVersion}), camera.endpoint()));
  const auto h = camera.history();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h.back().command, uint16_t(Command::ReadReg));
  EXPECT_EQ(h.back().from, host.local());
  EXPECT_TRUE(h.back().answered);
  // Six commands were sent and the limit is 3, so the history keeps two discoveries and the
  // register read. count() looks at the kept entries, while the received counter goes on to 6.
  EXPECT_EQ(camera.count(Command::Discovery), 2u);
  EXPECT_EQ(camera.counters().received, 6u);
}

}  // namespace
}  // namespace gigecam
