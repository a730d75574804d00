// The simulated camera firmware's hardware-monitor responder: takes one
// request (the 24-byte command packet and its payload) and returns the reply
// bytes, over simulated flash that holds an active and a gold set of the
// three calibration tables. Any transport can carry it: the depth camera
// SDK's raw-data debug channel, or a GigE camera's hardware-monitor registers.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camfw/camera_model.h"
#include "camfw/factory_calibration.h"
#include "camfw/hw_monitor_wire.h"

namespace camfw {

struct FirmwareConfig {
  StereoCameraModel model;
  std::string serial = "000000000001";   // up to 12 decimal digits
  uint8_t firmwareVersion[4] = {5, 16, 0, 1};
  bool colourSensor = true;
  uint8_t lensType = 0;                  // 2 marks a wide-angle lens
  // A file that keeps the calibration tables (active and gold) beyond the
  // firmware object: read at construction when it holds valid tables,
  // rewritten after every table write or restore. Empty: none.
  std::string flashFile;
};

// Error codes the firmware puts in the first four reply bytes instead of the
// opcode echo.
enum class FirmwareError : int32_t {
  kWrongCommand = -1,
  kWrongParameter = -2,
  kWrongLength = -3,
  kBadData = -4,
};

// Faults the firmware applies to its own replies.
enum class ReplyFault {
  kWrongEcho,  // first reply byte differs from the opcode
  kEmpty,      // no bytes at all
  kShort,      // cut to `length` bytes
  kRefused,    // the command is not carried out: an error reply (bad data)
};
struct ReplyFaultRule {
  ReplyFaultRule(ReplyFault kind, size_t length = 0, std::optional<uint32_t> opcode = std::nullopt, int count = 1,
                 int skip = 0)
      : kind(kind), length(length), opcode(opcode), count(count), skip(skip) {}
  ReplyFault kind;
  size_t length = 0;                // kShort only
  std::optional<uint32_t> opcode;   // only requests with this opcode; all if unset
  int count = 1;                    // replies affected; negative = until cleared
  int skip = 0;                     // matching replies left alone before the first affected
};

struct LoggedRequest {
  uint32_t opcode = 0;
  uint32_t param1 = 0;
  uint32_t param2 = 0;
  std::vector<uint8_t> bytes;  // the request exactly as received
};

class Firmware {
 public:
  explicit Firmware(const FirmwareConfig& config = {});

  // One hardware-monitor exchange.
  std::vector<uint8_t> Handle(const uint8_t* request, size_t size);
  std::vector<uint8_t> Handle(const std::vector<uint8_t>& request) {
    return Handle(request.data(), request.size());
  }

  // Flash contents. `gold` selects the factory copy.
  std::vector<uint8_t> Table(uint16_t type, bool gold = false) const;
  std::vector<uint8_t> FeCustomData() const;
  std::vector<uint8_t> VersionBlock() const;
  wire::DepthControl DepthControl() const;
  // Volatile state, lost on a power cycle.
  std::optional<std::vector<uint8_t>> IntermediateRectification() const;
  int PowerCycles() const;

  void SetColourSensor(bool present);

  // Fault injection. Reply faults are applied here; the SDK-layer faults are
  // kept here for the transport to consult, so a test reaches one object.
  void InjectReplyFault(const ReplyFaultRule& rule);
  void InjectSdkError(int exceptionType, int count = 1);
  // The SDK layer calls this once per raw-data request: the exception type
  // of an injected error to raise instead of delivering the request.
  std::optional<int> TakeSdkError();
  void SetDebugExtension(bool present);
  bool HasDebugExtension() const;
  void ClearFaults();

  std::vector<LoggedRequest> RequestLog() const;
  void ClearRequestLog();

 private:
  struct TableSlot {
    std::vector<uint8_t> active;
    std::vector<uint8_t> gold;
  };
  TableSlot* SlotFor(uint32_t type);
  const TableSlot* SlotFor(uint32_t type) const;
  std::vector<uint8_t> Execute(const wire::Command& cmd, const uint8_t* payload,
                               size_t payloadSize);
  std::vector<uint8_t> BuildVersionBlock() const;
  // The tables of config_.flashFile; false (nothing changed) when it holds none.
  bool LoadFlashFile();
  void SaveFlashFile() const;
  // The first fault rule for `opcode`, used up by this request; none when
  // no rule applies (or it skips this one).
  std::optional<ReplyFault> TakeReplyFault(uint32_t opcode, size_t& length);

  mutable std::mutex mutex_;
  FirmwareConfig config_;
  TableSlot coefficients_, depth_, rgb_;
  std::vector<uint8_t> feCustomData_;
  wire::DepthControl depthControl_;
  std::optional<std::vector<uint8_t>> intermediateRectification_;
  int powerCycles_ = 0;
  std::vector<ReplyFaultRule> replyFaults_;
  int sdkErrorType_ = 0;
  int sdkErrorCount_ = 0;
  bool debugExtension_ = true;
  std::vector<LoggedRequest> log_;
};

}  // namespace camfw
