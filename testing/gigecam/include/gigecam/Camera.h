#pragma once
// A simulated GigE Vision camera: a GVCP server on its own thread that
// answers DISCOVERY, FORCEIP, READREG, WRITEREG, READMEM and WRITEMEM from
// its bootstrap registers and device memory, keeps the control channel
// privilege with its heartbeat, serves its GenICam description from memory
// (first URL "Local:..."), restarts on register 0xA170 and misbehaves on
// demand (Faults). Any number run side by side, each on its own address or
// in its own network namespace.
//
//   gigecam::CameraConfig config;
//   config.placement.bindAddress = "127.0.0.2";
//   gigecam::Camera camera(config);
//   camera.start();            // throws std::system_error when it cannot bind
//   ... talk GVCP to 127.0.0.2:3956 ...
//   camera.stop();             // also done by the destructor
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gigecam/CameraConfig.h"

namespace gigecam {

struct Endpoint {
  uint32_t address = 0;  // host order
  uint16_t port = 0;
  bool operator==(const Endpoint& o) const { return address == o.address && port == o.port; }
};

// One command as the camera received it, in arrival order.
struct CommandRecord {
  std::chrono::steady_clock::time_point at;
  Endpoint from;
  uint16_t command = 0;
  uint16_t reqId = 0;
  uint8_t flags = 0;
  std::vector<uint8_t> bytes;  // the whole datagram
  bool answered = false;       // an acknowledge was sent (or scheduled)
  uint16_t status = 0;         // status of that acknowledge
};

struct Counters {
  uint64_t received = 0;   // datagrams heard
  uint64_t malformed = 0;  // datagrams that were no GVCP command
  uint64_t lost = 0;       // commands dropped by Faults::commandLoss
  uint64_t answered = 0;   // acknowledges sent
  uint64_t restarts = 0;
  uint64_t heartbeatExpiries = 0;  // control privileges ended by a missed heartbeat
};

class Camera {
 public:
  explicit Camera(CameraConfig config = {});
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Enters the namespace, takes the interface address and binds the socket
  // on the camera's own thread; returns once it answers. Throws
  // std::system_error (with the step that failed) when that is impossible.
  void start();
  void stop();
  bool running() const;

  // The GVCP endpoint (the bound port is known after start()).
  Endpoint endpoint() const;

  void setFaults(const Faults& faults);
  Faults faults() const;

  // The camera's state, read directly (no traffic).
  uint32_t readRegister(uint32_t address) const;
  std::vector<uint8_t> readMemory(uint32_t address, uint32_t count) const;
  // Sets a register as the firmware would (bypasses access rights).
  void pokeRegister(uint32_t address, uint32_t value);
  uint32_t currentIp() const;
  uint32_t currentSubnetMask() const;
  uint32_t currentGateway() const;
  // The holder of the control channel privilege, if any.
  std::optional<Endpoint> controller() const;
  const std::string& xml() const;
  std::string firstUrl() const;

  std::vector<CommandRecord> history() const;
  std::size_t count(tsx::gvcp::Command command) const;
  void clearHistory();
  Counters counters() const;

  // The firmware behind the hardware-monitor registers (null when they are
  // disabled): its flash holds the calibration tables.
  std::shared_ptr<camfw::Firmware> firmware() const;

  // The GVSP streamer of a stream channel (settings, faults, counters).
  Streamer& streamer(uint32_t channel = 0);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gigecam
