#pragma once
// A bare GVCP client for the camera's tests: one UDP socket, one command at
// a time, raw acknowledges back.
#include <chrono>
#include <cstdint>
#include <optional>
#include <sys/socket.h>
#include <vector>

#include "gigecam/Camera.h"
#include "tessaron/gvcp/GvcpMessages.h"

namespace gigecam::test {

struct Ack {
  std::vector<uint8_t> bytes;
  tsx::gvcp::AckHeader header() const { return tsx::gvcp::LoadMessage<tsx::gvcp::AckHeader>(bytes.data()); }
  uint16_t status() const { return header().status.get(); }
};

class GvcpClient {
 public:
  explicit GvcpClient(uint32_t localAddress = 0x7F000001);
  ~GvcpClient();
  GvcpClient(const GvcpClient&) = delete;
  GvcpClient& operator=(const GvcpClient&) = delete;

  Endpoint local() const { return local_; }
  int fd() const { return fd_; }
  void send(const std::vector<uint8_t>& datagram, Endpoint to);
  std::optional<Ack> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

  // One command and its acknowledge (none on timeout).
  std::optional<Ack> exchange(tsx::gvcp::Command command, const std::vector<uint8_t>& payload, Endpoint to,
                              uint8_t flags = tsx::gvcp::kFlagAckRequired,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
  uint16_t lastReqId() const { return reqId_; }

  // Single-register helpers: the status, and the value of a read.
  uint16_t readReg(Endpoint to, uint32_t address, uint32_t* value = nullptr);
  uint16_t writeReg(Endpoint to, uint32_t address, uint32_t value);

 private:
  int fd_ = -1;
  Endpoint local_;
  uint16_t reqId_ = 0;
};

std::vector<uint8_t> MakeCommand(tsx::gvcp::Command command, const std::vector<uint8_t>& payload, uint16_t reqId,
                             uint8_t flags = tsx::gvcp::kFlagAckRequired);
std::vector<uint8_t> Be32s(std::initializer_list<uint32_t> words);

}  // namespace gigecam::test
