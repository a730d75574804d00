#pragma once
// The simulated camera's GVSP streamer: one stream channel. It sends frames
// (leader, payload packets, trailer) of an image or chunk-data payload at a
// frame rate and a bandwidth of its own, with a chosen packet size, and
// answers PACKETRESEND from the frames it still keeps. Loss, reordering and
// duplication are injected on demand.
//
// Every frame's bytes follow from its frame number (FillImage), and the
// first eight bytes of the image hold that number, so a receiver can check
// each byte of what arrived. Frames of an 8-bit Bayer format carry the
// colour scene of ColourScene.h instead.
//
//   gigecam::Streamer s(settings);
//   s.start({cameraIp, 20000, hostIp, hostPort, 1500});  // socket in the caller's namespace
//   ...
//   s.stop();
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace gigecam {

struct StreamFaults {
  double loss = 0.0;       // share of packets not sent (first sends and resends alike)
  double reorder = 0.0;    // share of packets sent after the one behind them
  double duplicate = 0.0;  // share of packets sent twice
  uint32_t seed = 1;
  bool answerResend = true;
  // Withholds the first send of chosen packets (resends are not asked).
  std::function<bool(uint16_t block, uint32_t packetId)> drop;
  // Sends chosen packets after the one behind them, as `reorder` does.
  std::function<bool(uint16_t block, uint32_t packetId)> late;
};

struct StreamSettings {
  uint32_t width = 640;
  uint32_t height = 480;
  uint32_t pixelFormat = 0x01080001;  // Mono8
  uint32_t offsetX = 0, offsetY = 0;
  uint16_t paddingX = 0, paddingY = 0;
  bool chunkData = false;     // the image and a geometry chunk as chunk data
  double frameRate = 30.0;    // frames per second; 0: as fast as the bandwidth allows
  uint64_t bandwidth = 125'000'000;  // bytes per second of datagrams (1 GbE); 0: unlimited
  uint64_t frameCount = 0;    // frames to send; 0: until stopped
  uint16_t firstBlockId = 1;  // block id of every start's first frame (0 counts as 1)
  std::size_t historyFrames = 16;  // frames kept to answer PACKETRESEND
  StreamFaults faults;
};

struct StreamTarget {
  uint32_t sourceAddress = 0;  // host order; 0: any
  uint16_t sourcePort = 0;     // 0: any
  uint32_t destination = 0;
  uint16_t port = 0;
  uint32_t packetSize = 1500;  // bytes a packet on the wire, IPv4 and UDP headers included
  uint32_t packetDelayNs = 0;  // pause after every packet
  uint16_t channel = 0;        // the stream channel index in PACKETRESEND
};

struct StreamCounters {
  uint64_t frames = 0;          // frames whose every packet was sent once (faults aside)
  uint64_t packets = 0;         // datagrams that left
  uint64_t dropped = 0;         // packets withheld (loss and drop())
  uint64_t duplicated = 0;
  uint64_t reordered = 0;
  uint64_t resendRequests = 0;  // PACKETRESEND commands taken
  uint64_t resentPackets = 0;
  uint64_t unavailable = 0;     // packets asked for that the history no longer holds
};

// Chunk ids of the chunk-data payload: the image chunk, then a geometry
// chunk of six big-endian words (width, height, offset x, offset y, pixel
// format, line pitch).
inline constexpr uint32_t kChunkIdImage = 0x00000001;
inline constexpr uint32_t kChunkIdGeometry = 0x0000A001;
inline constexpr std::size_t kGeometryChunkSize = 24;

class Streamer {
 public:
  explicit Streamer(StreamSettings settings = {});
  ~Streamer();
  Streamer(const Streamer&) = delete;
  Streamer& operator=(const Streamer&) = delete;

  // Opens the socket (in the calling thread's network namespace) and starts
  // sending; a running stream is stopped first. Throws std::system_error
  // when the socket cannot be bound.
  void start(const StreamTarget& target);
  void stop();
  bool running() const;
  // Waits until `frames` frames have been sent or the stream ended.
  bool waitForFrames(uint64_t frames, std::chrono::milliseconds timeout) const;

  // Taken at the next start (faults at once).
  void setSettings(const StreamSettings& settings);
  StreamSettings settings() const;
  void setFaults(const StreamFaults& faults);
  StreamTarget target() const;
  StreamCounters counters() const;

  // Answers one PACKETRESEND command (the whole GVCP datagram) from the
  // frames kept: the packets asked for go out again with the resent status.
  void handleResend(const uint8_t* command, std::size_t size);
  // A test packet of the target's packet size (don't fragment): true when
  // it left. Uses the stream's socket, or a short-lived one when stopped.
  bool fireTestPacket(const StreamTarget& target);

  // Bytes of a frame's payload: the image, or the whole chunk data.
  static std::size_t PayloadSize(const StreamSettings& settings);
  static std::size_t ImageSize(const StreamSettings& settings);
  // The image bytes of frame `frameNumber`; its first 8 bytes are the number.
  static void FillImage(uint64_t frameNumber, uint8_t* data, std::size_t size);
  // The frame number of an image filled by FillImage, and whether every byte
  // is the one FillImage gives.
  static uint64_t FrameNumberOf(const uint8_t* data, std::size_t size);
  static bool IsIntact(const uint8_t* data, std::size_t size);
  // Block ids run from the first one to 65535, then from 1 again: 0 is
  // never a block.
  static uint16_t BlockIdOf(uint64_t frameNumber, uint16_t firstBlockId = 1) {
    const uint64_t first = firstBlockId == 0 ? 0 : firstBlockId - 1u;
    return uint16_t((frameNumber + first) % 0xFFFF + 1);
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gigecam
