// The GVSP streamer over loopback: frames as packets of the chosen size,
// image and chunk payloads, injected faults, PACKETRESEND answered from the
// frames kept, and the camera's stream channel registers, acquisition
// commands and test packets. tshark decodes what it sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "GvcpClient.h"
#include "gigecam/Camera.h"
#include "gigecam/Streamer.h"
#include "tessaron/gvcp/BootstrapRegisters.h"
#include "tessaron/gvsp/GvspPackets.h"
#include <test_support/requires.h>

namespace gigecam {
namespace {

using namespace tsx;
using std::chrono::milliseconds;

// Streams go from a Streamer, or from a whole Camera, to a Receiver socket on loopback, and the
// tests judge the datagrams that arrive. The usual path is to start the stream, wait until the
// frames are sent, drain the socket, then parse the packets and sort them by block and packet id
// in Frames. Sender and receiver get their addresses from the process id plus a small index, so
// parallel test processes stay apart. The camera tests set up the same stream through registers,
// and the last test hands the datagrams to tshark as a capture file.
uint32_t LoopbackAddress(uint32_t index) { return 0x7F000000 | (uint32_t(::getpid()) & 0xFFFF) << 8 | index; }

// A UDP socket that collects GVSP datagrams.
class Receiver {
 public:
  explicit Receiver(uint32_t address = LoopbackAddress(1)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Most tests read only after the whole stream was sent, so its datagrams have to wait in the
    // socket; hence the request for 16 MiB.
    const int buffer = 16 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    // The socket was bound to port 0, so the real port is known only after getsockname.
    endpoint_ = {address, ntohs(sa.sin_port)};
  }
  ~Receiver() { ::close(fd_); }
  Endpoint endpoint() const { return endpoint_; }

  // Returns nothing on a timeout or an error. An empty datagram would still come back, as an empty
  // vector.
  std::optional<std::vector<uint8_t>> next(milliseconds timeout = milliseconds(1000)) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(timeout.count())) <= 0) return std::nullopt;
    // Larger than any UDP payload, so no datagram is cut short.
    std::vector<uint8_t> d(65536);
    const ssize_t n = ::recv(fd_, d.data(), d.size(), 0);
    if (n < 0) return std::nullopt;
    d.resize(std::size_t(n));
    return d;
  }
  // Every datagram until none came for `quiet`.
  std::vector<std::vector<uint8_t>> drain(milliseconds quiet = milliseconds(300)) {
    // The quiet time starts anew with each datagram, so a drain lasts at least that long even when
    // everything has already arrived.
    std::vector<std::vector<uint8_t>> all;
    while (auto d = next(quiet)) all.push_back(std::move(*d));
    return all;
  }

 private:
  int fd_ = -1;
  Endpoint endpoint_;
};

struct Packet {
  uint16_t status, block;
  uint8_t format;
  uint32_t id;
  std::vector<uint8_t> bytes;
};

// The datagram must hold at least the 8-byte header. `bytes` keeps the whole datagram, header
// included.
Packet Parse(const std::vector<uint8_t>& d) {
  const auto h = gvsp::Load<gvsp::PacketHeader>(d.data());
  return {h.status.get(), h.blockId.get(), h.format, h.packetId.get(), d};
}

// Frames put together from packets by block (first copy of each packet).
struct Frames {
  // Ordered by packet id, so payload() joins the data correctly whatever order the packets came
  // in.
  std::map<uint16_t, std::map<uint32_t, Packet>> blocks;
  void add(const std::vector<uint8_t>& d) {
    Packet p = Parse(d);
    // emplace leaves an existing entry alone, so a duplicate or a needless resend changes nothing.
    blocks[p.block].emplace(p.id, std::move(p));
  }
  // Leader and trailer are left out, and so are the 8 header bytes of each payload packet. A lost
  // packet leaves no gap: the result just gets shorter. A block that was never seen makes at()
  // throw.
  std::vector<uint8_t> payload(uint16_t block) const {
    std::vector<uint8_t> out;
    for (const auto& [id, p] : blocks.at(block))
      if (p.format == gvsp::kFormatPayload) out.insert(out.end(), p.bytes.begin() + 8, p.bytes.end());
    return out;
  }
};

StreamTarget TargetFor(const Receiver& r, uint32_t source, uint32_t packetSize = 1500) {
  StreamTarget t;
  t.sourceAddress = source;
  t.destination = r.endpoint().address;
  t.port = r.endpoint().port;
  t.packetSize = packetSize;
  return t;
}

// One frame is 100 x 30 = 3000 bytes, which makes three payload packets at the default packet
// size. Frame rate 0 sends without pauses between frames.
StreamSettings Small(uint64_t frames) {
  StreamSettings s;
  s.width = 100;
  s.height = 30;
  s.frameRate = 0;
  s.frameCount = frames;
  return s;
}

TEST(Streamer, FramesArePacketsOfTheChosenSize) {
  struct Case {
    bool chunk;
    uint32_t packetSize;
  } cases[] = {{false, 1500}, {false, 576}, {true, 1500}, {false, 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.packetSize) + (c.chunk ? " chunk" : " image"));
    Receiver r;
    StreamSettings s = Small(3);
    s.width = 200;
    s.height = 41;
    s.chunkData = c.chunk;
    Streamer streamer(s);
    streamer.start(TargetFor(r, LoopbackAddress(2), c.packetSize));
    ASSERT_TRUE(streamer.waitForFrames(3, milliseconds(5000)));
    Frames frames;
    for (const auto& d : r.drain()) frames.add(d);
    ASSERT_EQ(frames.blocks.size(), 3u);
    // The packet size counts the IP (20), UDP (8) and GVSP (8) headers, so 1500 leaves 1464 bytes
    // of data.
    const std::size_t perPacket = c.packetSize - 36;
    const std::size_t size = Streamer::PayloadSize(s);
    // Rounded up: the 8200-byte image takes 6 packets of 1464 bytes, 16 of 540 or 2 of 7964.
    const uint32_t payloads = uint32_t((size + perPacket - 1) / perPacket);
    for (uint64_t n = 0; n < 3; ++n) {
      const uint16_t block = Streamer::BlockIdOf(n);
      const auto& packets = frames.blocks.at(block);
      ASSERT_EQ(packets.size(), payloads + 2u);
      const Packet& leader = packets.at(0);
      EXPECT_EQ(leader.format, gvsp::kFormatLeader);
      if (c.chunk) {
        const auto m = gvsp::Load<gvsp::ChunkLeaderWithFormat>(leader.bytes.data());
        EXPECT_EQ(m.leader.payloadType.get(), gvsp::kPayloadChunkData);
        EXPECT_EQ(m.pixelFormat.get(), s.pixelFormat);
      } else {
        ASSERT_EQ(leader.bytes.size(), gvsp::kImageLeaderSize);
        const auto m = gvsp::Load<gvsp::ImageLeader>(leader.bytes.data());
        EXPECT_EQ(m.payloadType.get(), gvsp::kPayloadImage);
        EXPECT_EQ(m.sizeX.get(), 200u);
        EXPECT_EQ(m.sizeY.get(), 41u);
      }
      // Each payload packet but the last must be full. The socket sees no IP and UDP headers,
      // hence 28 less than the packet size.
      for (uint32_t id = 1; id < payloads; ++id) EXPECT_EQ(packets.at(id).bytes.size(), c.packetSize - 28u);
      const Packet& trailer = packets.at(payloads + 1);
      EXPECT_EQ(trailer.format, gvsp::kFormatTrailer);
      const std::vector<uint8_t> bytes = frames.payload(block);
      ASSERT_EQ(bytes.size(), size);
      const std::size_t image = Streamer::ImageSize(s);
      // The frame number is read back out of the image data, which shows that the block carries
      // its own frame and not a neighbour's.
      EXPECT_EQ(Streamer::FrameNumberOf(bytes.data(), image), n);
      EXPECT_TRUE(Streamer::IsIntact(bytes.data(), image));
      if (c.chunk) {
        // Image chunk, then the geometry chunk, each closed by its tag.
        EXPECT_EQ(gvcp::LoadBe32(&bytes[image]), kChunkIdImage);
        // A chunk's tag follows its data: four bytes of id, then four of length. The geometry
        // chunk therefore starts at image + 8, and its own tag takes the last eight bytes of the
        // payload.
        EXPECT_EQ(gvcp::LoadBe32(&bytes[image + 4]), image);
        EXPECT_EQ(gvcp::LoadBe32(&bytes[image + 8]), 200u);
        EXPECT_EQ(gvcp::LoadBe32(&bytes[size - 8]), kChunkIdGeometry);
        EXPECT_EQ(gvsp::Load<gvsp::Trailer>(trailer.bytes.data()).sizeYOrLength.get(), size);
      }
    }
  }
}

// Block ids have 16 bits and 0 is not used for a frame, so 65535 is followed by 1. A first id of 0
// starts at 1 as well.
TEST(Streamer, BlockIdsStartWhereToldAndSkipZeroAtTheWrap) {
  struct Case {
    uint16_t first;
    std::vector<uint16_t> blocks;
  } cases[] = {
      {0, {1, 2, 3, 4}},
      {1, {1, 2, 3, 4}},
      {65534, {65534, 65535, 1, 2}},
      {65535, {65535, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    Receiver r;
    StreamSettings s = Small(4);
    s.firstBlockId = c.first;
    Streamer streamer(s);
    streamer.start(TargetFor(r, LoopbackAddress(2)));
    ASSERT_TRUE(streamer.waitForFrames(4, milliseconds(5000)));
    // One leader per frame, in order of arrival, gives the sequence of block ids.
    std::vector<uint16_t> leaders;
    for (const auto& d : r.drain()) {
      const Packet p = Parse(d);
      if (p.format == gvsp::kFormatLeader) leaders.push_back(p.block);
    }
    EXPECT_EQ(leaders, c.blocks);
  }
}

TEST(Streamer, AnswersPacketResendFromTheFramesItKeeps) {
  Receiver r;
  StreamSettings s = Small(4);
  // With two frames kept, blocks 3 and 4 can still be sent again after the fourth frame, and block
  // 1 cannot.
  s.historyFrames = 2;
  // Loses exactly one packet, so the hole to be filled is known.
  s.faults.drop = [](uint16_t block, uint32_t id) { return block == 4 && id == 2; };
  Streamer streamer(s);
  streamer.start(TargetFor(r, LoopbackAddress(3)));
  ASSERT_TRUE(streamer.waitForFrames(4, milliseconds(5000)));
  Frames frames;
  for (const auto& d : r.drain()) frames.add(d);
  ASSERT_FALSE(frames.blocks.at(4).count(2));
  EXPECT_EQ(streamer.counters().dropped, 1u);

  // Builds the command as it would come off the wire and hands it straight to the streamer, with
  // no control channel in between.
  auto request = [&](uint16_t block, uint32_t first, uint32_t last, uint16_t channel = 0) {
    gvcp::PacketResendCommand m{};
    m.header = gvcp::MakeCommandHeader(gvcp::kFlagAckRequired, gvcp::Command::PacketResend, 12, 1);
    m.streamChannel.set(channel);
    m.blockId.set(block);
    m.firstPacketId.set(first);
    m.lastPacketId.set(last);
    std::vector<uint8_t> d(sizeof m);
    gvcp::StoreMessage(d.data(), m);
    streamer.handleResend(d.data(), d.size());
  };
  // Both ends of the range count, so packet 3 comes again although it had arrived.
  request(4, 2, 3);
  const auto resent = r.drain();
  ASSERT_EQ(resent.size(), 2u);
  for (const auto& d : resent) {
    const Packet p = Parse(d);
    EXPECT_EQ(p.status, gvsp::kStatusResent);
    EXPECT_EQ(p.block, 4u);
    frames.add(d);
  }
  EXPECT_TRUE(Streamer::IsIntact(frames.payload(4).data(), Streamer::ImageSize(s)));
  // Frames no longer kept, packets beyond the frame and other channels get nothing.
  request(1, 1, 1);
  request(4, 900, 901);
  request(4, 1, 1, 1);
  EXPECT_TRUE(r.drain(milliseconds(200)).empty());
  const StreamCounters c = streamer.counters();
  // Four requests were made, but the one for channel 1 is not counted. The three unavailable
  // packets are one of block 1 and two of the range 900 to 901.
  EXPECT_EQ(c.resendRequests, 3u);
  EXPECT_EQ(c.resentPackets, 2u);
  EXPECT_EQ(c.unavailable, 3u);
}

TEST(Streamer, InjectedFaultsAreDeterministicPerSeed) {
  // Each run has its own receiver and streamer, so nothing but the seed can make two runs differ.
  auto run = [](uint32_t seed) {
    Receiver r;
    StreamSettings s = Small(20);
    s.faults = {0.05, 0.05, 0.05, seed, true, {}};
    Streamer streamer(s);
    streamer.start(TargetFor(r, LoopbackAddress(4)));
    EXPECT_TRUE(streamer.waitForFrames(20, milliseconds(5000)));
    std::vector<std::pair<uint16_t, uint32_t>> order;
    for (const auto& d : r.drain()) {
      const Packet p = Parse(d);
      order.emplace_back(p.block, p.id);
    }
    return std::make_pair(order, streamer.counters());
  };
  const auto [a, ca] = run(7);
  const auto [b, cb] = run(7);
  EXPECT_EQ(a, b);
  const uint64_t sent = 20 * (3 + 2);  // 3000 bytes: 3 payload packets, leader, trailer
  // Reordering moves packets without changing their number, so only drops and duplicates enter the
  // sum.
  EXPECT_EQ(a.size(), sent - ca.dropped + ca.duplicated);
  EXPECT_GT(ca.dropped + ca.duplicated + ca.reordered, 0u);
  // The pairs sort by block and then packet id. Equal neighbours still count as sorted, so a
  // duplicate right after its original does not trip this check.
  EXPECT_FALSE(std::is_sorted(a.begin(), a.end())) << "some packets came after their successor";
  const auto [c, cc] = run(8);
  EXPECT_NE(a, c);
}

TEST(Streamer, FrameRateAndBandwidthPaceTheStream) {
  Receiver r;
  StreamSettings s = Small(6);
  s.frameRate = 50;
  Streamer streamer(s);
  const auto start = std::chrono::steady_clock::now();
  streamer.start(TargetFor(r, LoopbackAddress(5)));
  ASSERT_TRUE(streamer.waitForFrames(6, milliseconds(5000)));
  // The first frame needs no wait, so six frames at 50 per second span five intervals, 100 ms; the
  // limit leaves 5 ms of slack.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(95)) << "five frame intervals of 20 ms";
  streamer.stop();

  // Without a frame rate, the bandwidth alone sets the pace of the second stream.
  s.frameRate = 0;
  s.frameCount = 1;
  s.width = 1000;
  s.height = 200;  // 200 kB
  s.bandwidth = 1'000'000;
  streamer.setSettings(s);
  const auto again = std::chrono::steady_clock::now();
  streamer.start(TargetFor(r, LoopbackAddress(5)));
  ASSERT_TRUE(streamer.waitForFrames(1, milliseconds(5000)));
  // 200,000 bytes at 1,000,000 bytes per second take about 200 ms. The lower limit leaves room for
  // timing differences.
  EXPECT_GE(std::chrono::steady_clock::now() - again, milliseconds(150)) << "200 kB at 1 MB/s";
}

// The camera: stream channel registers, acquisition commands, PACKETRESEND
// over GVCP and test packets.
struct CameraStream : ::testing::Test {
  // The constructor body runs after all members are built, so the host and receiver sockets are
  // open before the camera starts.
  CameraStream() : camera(Config()) { camera.start(); }
  static CameraConfig Config() {
    CameraConfig c;
    c.placement.bindAddress = FormatIpv4(LoopbackAddress(10));
    c.placement.port = 0;
    c.stream.frameRate = 0;
    c.stream.frameCount = 3;
    return c;
  }
  Endpoint at() const { return camera.endpoint(); }
  // With its small s this is not GoogleTest's SetUp and does not run by itself; each test calls
  // it, and must do so before it starts the acquisition.
  void setUp(uint32_t packetSize = 1500) {
    // Value 2 asks for control access, without the exclusive access that 1 stands for.
    ASSERT_EQ(host.writeReg(at(), gvcp::reg::kControlChannelPrivilege, 2), gvcp::status::kSuccess);
    ASSERT_EQ(host.writeReg(at(), 0xA000, 64), gvcp::status::kSuccess);  // Width
    ASSERT_EQ(host.writeReg(at(), 0xA004, 48), gvcp::status::kSuccess);  // Height
    const uint32_t scp = gvcp::reg::StreamChannelRegister(0, 0);
    ASSERT_EQ(host.writeReg(at(), scp + gvcp::reg::kStreamChannelPacketSize, packetSize), gvcp::status::kSuccess);
    ASSERT_EQ(host.writeReg(at(), scp + gvcp::reg::kStreamChannelDestination, r.endpoint().address), 0);
    ASSERT_EQ(host.writeReg(at(), scp + gvcp::reg::kStreamChannelPort, r.endpoint().port), 0);
  }
  Camera camera;
  test::GvcpClient host{LoopbackAddress(1)};
  Receiver r;
};

TEST_F(CameraStream, AcquisitionStartStreamsWhatTheRegistersSay) {
  setUp();
  ASSERT_EQ(host.writeReg(at(), 0xA014, 1), gvcp::status::kSuccess);  // AcquisitionStart
  ASSERT_TRUE(camera.streamer().waitForFrames(3, milliseconds(5000)));
  Frames frames;
  for (const auto& d : r.drain()) frames.add(d);
  ASSERT_EQ(frames.blocks.size(), 3u);
  const auto leader = gvsp::Load<gvsp::ImageLeader>(frames.blocks.at(1).at(0).bytes.data());
  EXPECT_EQ(leader.sizeX.get(), 64u);
  EXPECT_EQ(leader.sizeY.get(), 48u);
  // 64 x 48 = 3072 bytes fill two packets of 1464 and leave 144 for a third; leader and trailer
  // make five.
  EXPECT_EQ(frames.blocks.at(1).size(), 5u) << "3072 bytes in packets of 1464";
  const StreamTarget t = camera.streamer().target();
  EXPECT_EQ(t.sourcePort, 20000u);
  EXPECT_EQ(t.sourceAddress, LoopbackAddress(10));

  // PACKETRESEND over GVCP: no acknowledge, the packet comes again.
  host.send(test::MakeCommand(gvcp::Command::PacketResend, test::Be32s({0x00000002, 2, 2}), 9), at());
  auto resent = r.next();
  ASSERT_TRUE(resent);
  EXPECT_EQ(Parse(*resent).status, gvsp::kStatusResent);
  EXPECT_EQ(Parse(*resent).id, 2u);
  EXPECT_FALSE(host.receive(milliseconds(200))) << "PACKETRESEND is not acknowledged";

  ASSERT_EQ(host.writeReg(at(), 0xA018, 1), gvcp::status::kSuccess);  // AcquisitionStop
  EXPECT_FALSE(camera.streamer().running());
}

TEST_F(CameraStream, ReleasingControlEndsTheStream) {
  // Replaces the settings from Config(), its limit of three frames included: a stream that ended
  // by itself would satisfy the last check too.
  camera.streamer().setSettings([] {
    StreamSettings s;
    s.frameRate = 100;
    return s;
  }());
  setUp();
  ASSERT_EQ(host.writeReg(at(), 0xA014, 1), gvcp::status::kSuccess);
  ASSERT_TRUE(camera.streamer().waitForFrames(1, milliseconds(5000)));
  ASSERT_EQ(host.writeReg(at(), gvcp::reg::kControlChannelPrivilege, 0), gvcp::status::kSuccess);
  EXPECT_FALSE(camera.streamer().running());
}

TEST_F(CameraStream, TestPacketHasTheAskedSize) {
  setUp();
  const uint32_t scps = gvcp::reg::StreamChannelRegister(0, gvcp::reg::kStreamChannelPacketSize);
  for (uint32_t size : {1500u, 9000u}) {
    // The top bit fires the test packet and the next one forbids fragmentation. For 1500 the value
    // written is 0xC00005DC, and 0x400005DC reads back.
    ASSERT_EQ(host.writeReg(at(), scps, 0xC0000000 | size), gvcp::status::kSuccess);
    auto d = r.next();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), size - 28);
    // Bytes 2 and 3 hold the block id. The test packet has 0 there, which no frame uses.
    EXPECT_EQ(gvcp::LoadBe16(d->data() + 2), 0u);
    EXPECT_EQ(camera.readRegister(scps), 0x40000000 | size) << "the fire bit clears";
  }
}

// Returns what the command wrote to standard output, or an empty string if it could not be
// started.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

// Writes datagrams as Ethernet/IPv4/UDP frames from port 20000 to `port`.
void WritePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& datagrams, uint16_t port) {
  std::ofstream out(path, std::ios::binary);
  // The pcap file header: magic number, version 2.4, two unused words, the largest packet length,
  // and link type 1 for Ethernet. Readers learn the byte order from the magic number.
  const uint32_t header[] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 1};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  for (const auto& d : datagrams) {
    // Room for the Ethernet (14), IPv4 (20) and UDP (8) headers. Fields not set below stay zero,
    // the UDP checksum among them, which in IPv4 means that there is none.
    std::vector<uint8_t> f(42);
    f[12] = 0x08;
    f[14] = 0x45;
    gvcp::StoreBe16(&f[16], uint16_t(28 + d.size()));
    f[22] = 64;
    f[23] = 17;
    gvcp::StoreBe32(&f[26], 0x7F000002);
    gvcp::StoreBe32(&f[30], 0x7F000001);
    gvcp::StoreBe16(&f[34], 20000);
    gvcp::StoreBe16(&f[36], port);
    gvcp::StoreBe16(&f[38], uint16_t(8 + d.size()));
    f.insert(f.end(), d.begin(), d.end());
    // Seconds and microseconds, both zero, then the stored and the original length, which are
    // equal because nothing is cut off.
    const uint32_t record[] = {0, 0, uint32_t(f.size()), uint32_t(f.size())};
    out.write(reinterpret_cast<const char*>(record), sizeof record);
    out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
  }
}

TEST(Streamer, TsharkDecodesItsPackets) {
  if (!test_support::have_program("tshark")) TEST_SKIP_MISSING("tshark");
  Receiver r;
  StreamSettings s = Small(1);
  s.width = 64;
  s.height = 40;
  Streamer streamer(s);
  streamer.start(TargetFor(r, LoopbackAddress(6)));
  ASSERT_TRUE(streamer.waitForFrames(1, milliseconds(5000)));
  const auto datagrams = r.drain();
  // 64 x 40 = 2560 bytes make two payload packets, 1464 and 1096, between leader and trailer.
  ASSERT_EQ(datagrams.size(), 4u);
  char dir[] = "/tmp/gigecamgvspXXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string file = std::string(dir) + "/gvsp.pcap";
  WritePcap(file, datagrams, r.endpoint().port);
  // The receiver's port is picked by the system, so tshark has to be told to decode it as GVSP.
  const std::string read = "tshark -r " + file + " -d udp.port==" + std::to_string(r.endpoint().port) + ",gvsp";
  // The filter lets only malformed packets through, so no output is the good result.
  EXPECT_EQ(Shell(read + " -Y _ws.malformed 2>/dev/null"), "");
  EXPECT_EQ(Shell(read + " -T fields -E separator=, -e gvsp.format -e gvsp.packetid24 -e gvsp.sizex -e gvsp.sizey"
                         " -e gvsp.pixel 2>/dev/null"),
            "0x01,0,64,40,0x01080001\n0x03,1,,,\n0x03,2,,,\n0x02,3,,40,\n");
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
}  // namespace gigecam
