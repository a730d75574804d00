#pragma once
// The protocol side of the simulated camera: bootstrap registers, device
// memory, the control channel privilege and the IP configuration, and the
// answer to every GVCP command. No sockets and no threads: the camera's
// network loop feeds it datagrams and sends what it returns.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HardwareMonitor.h"
#include "gigecam/Camera.h"
#include "gigecam/CameraConfig.h"

namespace gigecam {

using Clock = std::chrono::steady_clock;

struct Answer {
  std::vector<uint8_t> bytes;  // the acknowledge; empty: none is sent
  uint16_t status = 0;
  bool broadcast = false;      // to 255.255.255.255 at the sender's port
  bool addressChanged = false;  // the camera's IP configuration changed (force IP)
  bool restart = false;         // the camera restarts once the answer is out
};

class DeviceModel {
 public:
  explicit DeviceModel(const CameraConfig& config);

  // Answers one datagram from `from`. Datagrams that are no GVCP command
  // give an answer without bytes and set `malformed`.
  Answer handle(const uint8_t* data, std::size_t size, Endpoint from, Clock::time_point now,
                bool* malformed = nullptr);
  // The acknowledge of a refused command, without carrying it out.
  static std::vector<uint8_t> errorAck(const uint8_t* command, std::size_t size, uint16_t status);

  // Ends the control privilege when the controller's heartbeat is overdue;
  // true when it did.
  bool expireHeartbeat(Clock::time_point now);
  std::optional<Clock::time_point> heartbeatDeadline() const;

  // The restart: privilege gone, volatile registers back to their defaults,
  // and the IP configuration taken anew (persistent when enabled and set).
  void restart();

  // One register word without the GVCP control privilege, for a transport
  // that keeps its own access control: the access rights, the forced
  // statuses and the firmware's side effects of a write apply. A write of 1
  // to the restart register sets `restart`.
  uint16_t localRead(uint32_t address, uint32_t& value) const;
  uint16_t localWrite(uint32_t address, uint32_t value, Clock::time_point now, bool& restart);

  uint32_t readRegister(uint32_t address) const;
  std::vector<uint8_t> readMemory(uint32_t address, uint32_t count) const;
  void pokeRegister(uint32_t address, uint32_t value);
  // Registers that answer every access with a status of their own.
  void setRegisterStatus(std::vector<std::pair<uint32_t, uint16_t>> statuses) { registerStatus_ = std::move(statuses); }
  uint32_t ip() const;
  uint32_t subnetMask() const;
  uint32_t gateway() const;
  std::optional<Endpoint> controller() const { return controller_; }
  const std::string& xml() const { return xml_; }
  // The description as served, and where it lies in device memory.
  const std::vector<uint8_t>& descriptionFile() const { return file_; }
  uint32_t descriptionAddress() const { return descriptionAddress_; }
  std::string firstUrl() const;
  std::shared_ptr<camfw::Firmware> firmware() const { return hwMonitor_.firmware(); }

 private:
  enum class Access { None, RO, RW, WO };

  Access accessOf(uint32_t address) const;
  bool inDescription(uint32_t address) const;
  uint16_t forcedStatus(uint32_t address) const;
  uint32_t load(uint32_t address) const;
  void store(uint32_t address, uint32_t value);
  void storeText(uint32_t address, uint32_t size, const std::string& text);
  void resetVolatile();
  void setIpConfiguration(uint32_t ip, uint32_t mask, uint32_t gateway);

  bool mayRead(Endpoint from) const;
  uint16_t readWord(uint32_t address, Endpoint from, uint32_t& value) const;
  uint16_t writeWord(uint32_t address, uint32_t value, Endpoint from, Clock::time_point now, Answer& answer);
  uint16_t writable(uint32_t address) const;
  uint16_t applyWrite(uint32_t address, uint32_t value, Clock::time_point now, bool& restart);

  Answer discovery(uint16_t reqId, Endpoint from) const;
  Answer forceIp(const uint8_t* data, std::size_t size, uint16_t reqId, bool ack, Endpoint from);
  Answer readReg(const uint8_t* data, std::size_t size, uint16_t reqId, Endpoint from) const;
  Answer writeReg(const uint8_t* data, std::size_t size, uint16_t reqId, Endpoint from, Clock::time_point now);
  Answer readMem(const uint8_t* data, std::size_t size, uint16_t reqId, Endpoint from) const;
  Answer writeMem(const uint8_t* data, std::size_t size, uint16_t reqId, Endpoint from, Clock::time_point now);

  CameraConfig config_;
  std::vector<uint8_t> registers_;  // 0x0000 to kRegisterSpaceEnd
  std::string xml_;
  std::vector<uint8_t> file_;       // the description as served: XML text or ZIP archive
  std::string fileName_;
  uint32_t descriptionAddress_;
  std::vector<std::pair<uint32_t, uint16_t>> registerStatus_;
  HardwareMonitor hwMonitor_;
  std::optional<Endpoint> controller_;
  Clock::time_point lastControllerActivity_{};
  Clock::time_point timestampEpoch_;
};

}  // namespace gigecam
