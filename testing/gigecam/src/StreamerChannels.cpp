#include "StreamerChannels.h"

#include <system_error>

#include "FeatureRegisters.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace gigecam {

using namespace tsx::gvcp;

namespace {

using namespace feature;

// Stream channel packet size register bits.
constexpr uint32_t kFireTestPacket = 0x80000000;
constexpr uint32_t kPacketSizeMask = 0xFFFF;

}  // namespace

StreamerChannels::StreamerChannels(const CameraConfig& config) : config_(config) {
  for (uint32_t c = 0; c < std::max<uint32_t>(config.streamChannels, 1); ++c)
    streamers_.push_back(std::make_unique<Streamer>(config.stream));
}

Streamer& StreamerChannels::channel(uint32_t index) { return *streamers_.at(index); }

StreamTarget StreamerChannels::targetOf(const DeviceModel& model, uint32_t c) const {
  StreamTarget t;
  t.sourceAddress = model.ip();
  t.sourcePort = uint16_t(model.readRegister(reg::StreamChannelRegister(c, reg::kStreamChannelSourcePort)));
  t.destination = model.readRegister(reg::StreamChannelRegister(c, reg::kStreamChannelDestination));
  t.port = uint16_t(model.readRegister(reg::StreamChannelRegister(c, reg::kStreamChannelPort)));
  t.packetSize = model.readRegister(reg::StreamChannelRegister(c, reg::kStreamChannelPacketSize)) & kPacketSizeMask;
  t.packetDelayNs = model.readRegister(reg::StreamChannelRegister(c, reg::kStreamChannelPacketDelay));  // 1 GHz ticks
  t.channel = uint16_t(c);
  return t;
}

void StreamerChannels::sync(DeviceModel& model) {
  const uint32_t channels = std::min<uint32_t>(config_.streamChannels, uint32_t(streamers_.size()));
  for (uint32_t c = 0; c < channels; ++c) {
    const uint32_t sizeRegister = reg::StreamChannelRegister(c, reg::kStreamChannelPacketSize);
    const uint32_t packetSize = model.readRegister(sizeRegister);
    if (packetSize & kFireTestPacket) {
      model.pokeRegister(sizeRegister, packetSize & ~kFireTestPacket);
      const StreamTarget t = targetOf(model, c);
      if (t.destination && t.port) streamers_[c]->fireTestPacket(t);
    }
  }

  // Without a controller (released, heartbeat missed, restart) nobody
  // listens: the streams end.
  if (!model.controller()) {
    stopAll();
    model.pokeRegister(kAcquisitionStart, 0);
    model.pokeRegister(kAcquisitionStop, 0);
    return;
  }
  if (model.readRegister(kAcquisitionStop)) {
    model.pokeRegister(kAcquisitionStop, 0);
    stopAll();
  }
  if (model.readRegister(kAcquisitionStart)) {
    model.pokeRegister(kAcquisitionStart, 0);
    for (uint32_t c = 0; c < channels; ++c) {
      const StreamTarget t = targetOf(model, c);
      if (!t.destination || !t.port) continue;
      StreamSettings s = streamers_[c]->settings();
      s.width = model.readRegister(kWidth);
      s.height = model.readRegister(kHeight);
      s.pixelFormat = model.readRegister(kPixelFormat);
      streamers_[c]->setSettings(s);
      try {
        streamers_[c]->start(t);
      } catch (const std::system_error&) {
        // The stream's source address is not (yet) the camera's: no stream.
      }
    }
  }
  for (uint32_t c = 0; c < channels; ++c)
    if (!model.readRegister(reg::StreamChannelRegister(c, reg::kStreamChannelPort))) streamers_[c]->stop();
}

void StreamerChannels::resend(const uint8_t* command, std::size_t size) {
  for (auto& s : streamers_) s->handleResend(command, size);
}

void StreamerChannels::stopAll() {
  for (auto& s : streamers_) s->stop();
}

}  // namespace gigecam
