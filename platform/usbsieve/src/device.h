#pragma once
// One simulated camera inside the driver: its register model, its stream
// buffers and queues, the thread that fills them, its event waits and its
// removal. One mutex guards everything; the producer and the event waits
// wait on its condition variable.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gigecam/RegisterModel.h"
#include "usbsieve/camera.h"
#include "usbsieve/driver.h"

namespace usbsieve {

using Buffer = std::shared_ptr<std::vector<uint8_t>>;

// An open handle of a device file.
struct HandleState {
  std::shared_ptr<Device> device;
  uint32_t access = 0;
  bool closed = false;           // under the device's mutex
  bool removalReported = false;  // under the device's mutex
  std::vector<Buffer> mapped;    // stream buffers mapped for the handle's process
};

class Device {
 public:
  explicit Device(const CameraConfig& config);
  ~Device();

  void attach(const std::string& path);
  DeviceEntry entry() const;
  // Carries out one request; an error code of driver.h.
  uint32_t control(HandleState& h, uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                   uint32_t outLength, uint32_t& returned);
  void closed(HandleState& h);
  void remove();

  bool streaming() const;
  Counters counters() const;
  bool waitFor(const std::function<bool(const Counters&)>& done, std::chrono::milliseconds timeout) const;
  uint32_t readRegister(uint32_t address) const;

 private:
  struct Frame {
    uint32_t blockId = 0;
    uint32_t size = 0;
    uint32_t lineSize = 0;
    uint64_t timestamp = 0;
    uint64_t hostTime = 0;
    gigecam::StreamSettings settings;
  };

  uint32_t transfer(const uint8_t* in, uint8_t* out);
  uint32_t transferInterface(bool write, uint64_t address, uint32_t length, uint8_t* data);
  uint32_t manifest(const uint8_t* in, uint8_t* out);
  uint32_t prepare(HandleState& h, uint32_t count);
  void closeStream();
  uint32_t waitEvent(std::unique_lock<std::mutex>& lock, HandleState& h, uint8_t* out);
  void writeRecord(uint32_t index, uint8_t* out, bool held) const;
  bool producing() const;
  void produce();
  void run();

  CameraConfig config_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  gigecam::RegisterModel model_;
  std::string path_;
  bool removed_ = false;
  bool stop_ = false;

  // Stream: prepared by one handle, opened, enabled through the streaming
  // interface control register and started by the acquisition command.
  const HandleState* streamOwner_ = nullptr;
  bool prepared_ = false;
  bool open_ = false;
  bool enabled_ = false;
  bool acquiring_ = false;
  uint32_t payloadTransferSize_;
  std::vector<Buffer> buffers_;
  std::vector<Frame> frames_;       // per buffer, the frame it holds
  std::deque<uint32_t> free_;       // buffer indices in the order they are filled
  std::deque<uint32_t> completed_;  // oldest first
  std::set<uint32_t> held_;
  uint64_t frameNumber_ = 0;
  uint64_t statistics_[4] = {};     // lost images, leaders, payload transfers, trailers
  std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();

  // Event waits: a wait ends with the removal (once per handle), when its
  // handle closes, or by an end request (which ends the waits pending then).
  uint64_t endEpoch_ = 0;
  uint32_t eventNumber_ = 0;

  Counters counters_;
  std::thread producer_;
};

// The driver's registry (driver.cpp): a camera attached under a new device
// path, and detached again (its device then reports the removal).
std::string Attach(const std::shared_ptr<Device>& device);
void Detach(const std::shared_ptr<Device>& device);

}  // namespace usbsieve
