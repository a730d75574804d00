#pragma once
// The GVCP client's record of one camera, built from its DISCOVERY_ACK.
// Records belong to the client; a pointer to one stays valid until the next
// discovery. A late acknowledge may refresh a record on a receive thread
// while the program reads it, so every field is read under the record's lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace netassign {

class GvcpClient;

class GvcpDevice {
 public:
  GvcpDevice(const std::uint8_t* ack, GvcpClient* client, std::uint32_t hostAddress);

  bool Connect();
  void Disconnect();
  bool IsConnected() const { return connected_; }
  // A host interface on which the camera was heard lies in its subnet.
  bool IsReachable(bool useHostMask) const;
  bool ReadRegister(std::uint32_t address, std::uint32_t& value, std::int32_t* status = nullptr, double timeoutS = 5.0,
                    std::uint8_t flags = 0x01, bool acceptError = false);
  // False without traffic while not connected.
  bool WriteRegister(std::uint32_t address, std::uint32_t value, std::int32_t* status = nullptr, double timeoutS = 5.0,
                     std::uint8_t flags = 0x01);

  std::uint64_t GetMacAddress() const;
  std::uint32_t GetIpAddress() const;
  std::uint32_t GetSubnetMask() const;
  std::uint32_t GetGateway() const;
  std::string GetManufacturerName() const;
  std::string GetModelName() const;
  std::string GetDeviceVersion() const;
  std::string GetManufacturerInfo() const;
  std::string GetSerialNumber() const;
  std::string GetUserDefinedName() const;
  // mask 1 persistent IP, 2 DHCP, 4 link-local; any other mask: false.
  bool IsIpConfigEnabled(std::uint32_t mask) const;
  void GetDiscoveryAck(std::array<std::uint8_t, 256>& out) const;
  std::uint32_t GetHostAddress() const;

  // Kept up by the client only.
  void UpdateFromAck(const std::uint8_t* ack, std::uint32_t hostAddress);
  void SetIpConfiguration(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway);
  void SetConnected(bool connected) { connected_ = connected; }
  std::int32_t GetHeartbeatBudget() const { return budget_; }
  void SetHeartbeatBudget(std::int32_t budget) { budget_ = budget; }

 private:
  void Fill(const std::uint8_t* ack, std::uint32_t hostAddress);

  mutable std::mutex lock_;
  std::uint16_t macHigh_ = 0;
  std::uint32_t macLow_ = 0;
  std::uint32_t ipConfigCurrent_ = 0;
  std::uint32_t ip_ = 0, mask_ = 0, gateway_ = 0;
  std::string manufacturer_, model_, version_, manufacturerInfo_, serial_, userName_;
  std::array<std::uint8_t, 256> rawAck_{};
  GvcpClient* client_;
  std::atomic<std::int32_t> budget_{0};
  std::atomic<bool> connected_{false};
  std::uint32_t hostAddress_ = 0;
};

}  // namespace netassign
