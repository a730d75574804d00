#pragma once
// One simulated camera inside the driver's host: its register model, its
// stream buffers and queues, the thread that fills them, its event waits
// and its removal. One mutex guards everything; the producer and the event
// waits wait on its condition variable. And the host's registry of
// attached devices, handles and sessions.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gigecam/RegisterModel.h"
#include "usbsieve/camera.h"
#include "usbsieve/driver.h"

namespace usbsieve {

// The buffers of one prepared stream: shared memory (a memfd) of `count`
// slots of kSlotBytes, mapped here and passed to the client, which maps it
// too. Pages are taken as frames fill them.
class StreamMemory {
 public:
  static constexpr uint64_t kSlotBytes = 64ull << 20;
  static std::shared_ptr<StreamMemory> Create(uint64_t id, uint32_t count);
  ~StreamMemory();
  uint64_t id() const { return id_; }
  int fd() const { return fd_; }
  uint64_t bytes() const { return uint64_t(count_) * kSlotBytes; }
  uint32_t count() const { return count_; }
  uint8_t* slot(uint32_t index) const { return base_ + uint64_t(index) * kSlotBytes; }

 private:
  StreamMemory() = default;
  uint64_t id_ = 0;
  uint32_t count_ = 0;
  int fd_ = -1;
  uint8_t* base_ = nullptr;
};

// An open handle of a device file, held by the session of the process that
// opened it.
struct HandleState {
  std::shared_ptr<Device> device;
  uint64_t session = 0;
  uint32_t access = 0;
  bool closed = false;           // under the device's mutex
  bool removalReported = false;  // under the device's mutex
};

// What a request gives back beside its output: the stream whose memory a
// written record names (its id) or, after a prepare, the memory to pass.
struct Answer {
  uint32_t returned = 0;
  std::shared_ptr<StreamMemory> stream;
  bool passMemory = false;
};

class Device {
 public:
  explicit Device(const CameraConfig& config);
  ~Device();

  void attach(const std::string& path);
  DeviceEntry entry() const;
  // Carries out one request; an error code of driver.h.
  uint32_t control(HandleState& h, uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                   uint32_t outLength, Answer& answer);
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
  uint32_t prepare(HandleState& h, uint32_t count, Answer& answer);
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
  std::shared_ptr<StreamMemory> stream_;  // while prepared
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

// The host's registry: attached devices by path, open handles, the
// sessions that hold them, and the installed driver file.
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::shared_ptr<Device>>> attached;  // in attach order
  std::map<uint64_t, std::shared_ptr<HandleState>> handles;
  struct Session {
    int pid = 0;
    std::set<uint64_t> handles;
  };
  std::map<uint64_t, Session> sessions;
  uint64_t nextHandle = 0x100;
  uint64_t nextSession = 1;
  uint32_t nextInstance = 0;
  std::optional<std::array<uint16_t, 4>> driverFile = std::array<uint16_t, 4>{1, 4, 0, 12};

  // A camera attached under a new device path, and detached again (its
  // device then reports the removal).
  std::string attach(const std::shared_ptr<Device>& device);
  void detach(const std::shared_ptr<Device>& device);
  std::vector<DeviceEntry> entries();
  // A handle of the session on that path's device, or an error.
  uint32_t open(uint64_t session, const std::string& path, uint32_t access, uint32_t disposition, uint64_t& handle);
  std::shared_ptr<HandleState> find(uint64_t session, uint64_t handle);
  bool close(uint64_t session, uint64_t handle);
  // Every handle of the session closes.
  void endSession(uint64_t session);
};

}  // namespace usbsieve
