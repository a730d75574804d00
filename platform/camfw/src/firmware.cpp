/*
 * Answers binary request packets from state held in memory: calibration tables with an active and
 * a gold copy, a custom data block, depth control settings and a volatile rectification. Handle
 * logs a packet, picks at most one injected fault and passes a well-formed command to Execute,
 * which builds the reply. Handle and the accessors lock mutex_ themselves, while Execute,
 * TakeReplyFault and BuildVersionBlock rely on the caller holding it. The mutex is not recursive,
 * so those helpers must not call a locking method. With a flash file configured, table writes and
 * gold restores also go to disk, and the constructor reads them back.
 */
#include "camfw/firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace camfw {
namespace {

using namespace wire;

std::vector<uint8_t> ErrorReply(FirmwareError error) {
  // The signed code travels as little-endian two's complement, so -2 would go out as FE FF FF FF.
  const uint32_t code = uint32_t(static_cast<int32_t>(error));
  return {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
}

std::vector<uint8_t> EchoReply(uint32_t opcode, const uint8_t* data = nullptr, size_t size = 0) {
  std::vector<uint8_t> reply(kReplyHeadSize + size);
  for (int i = 0; i < 4; ++i) reply[i] = uint8_t(opcode >> (8 * i));
  if (size) std::memcpy(reply.data() + kReplyHeadSize, data, size);
  return reply;
}

// A table the firmware accepts into flash: its own type, full size, valid CRC.
bool IsSignedTable(uint32_t type, const uint8_t* data, size_t size) {
  // KindOf gives the one size allowed for the type, so an unknown type or a size mismatch is
  // refused before the header is read.
  const table::Kind* kind = table::KindOf(type);
  if (!kind || size != kind->size) return false;
  return table::HeaderSigns(TableImage(data, size), 0, kind->type, uint32_t(kind->size - table::kHeaderSize));
}

bool IsSignedFeBlock(const uint8_t* data) {
  const TableImage block(data, table::kFeBlockSize);
  // The four headers nest in one block, and each must match its own type, body size and CRC; one
  // stale CRC refuses the whole block.
  for (const table::FeTable& n : table::kFeTables)
    if (!table::HeaderSigns(block, n.headerOffset, n.type, n.bodySize)) return false;
  return true;
}

}  // namespace

Firmware::Firmware(const FirmwareConfig& config) : config_(config) {
  // Factory tables go in first, because LoadFlashFile replaces them only after a complete, valid
  // read. Its result can be ignored: on failure the factory set simply stays.
  const CalibrationTableSet tables = MakeFactoryTables(config.model);
  coefficients_.active = coefficients_.gold = tables.coefficients.bytes();
  depth_.active = depth_.gold = tables.depth.bytes();
  rgb_.active = rgb_.gold = tables.rgb.bytes();
  feCustomData_ = MakeFactoryFeCustomData().bytes();
  if (!config_.flashFile.empty()) LoadFlashFile();
}

namespace {
// The flash file: this magic, then per table (coefficients, depth, RGB) its
// active and its gold copy, each a little-endian 32-bit size and the bytes.
constexpr char kFlashMagic[8] = {'K', 'V', 'F', 'L', 'A', 'S', 'H', '1'};
}  // namespace

bool Firmware::LoadFlashFile() {
  std::ifstream in(config_.flashFile, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < sizeof kFlashMagic || std::memcmp(bytes.data(), kFlashMagic, sizeof kFlashMagic) != 0) return false;
  size_t at = sizeof kFlashMagic;
  const uint32_t types[] = {table::kCoefficients.type, table::kDepth.type, table::kRgb.type};
  // All six copies are read and checked here before any slot changes, so a file that breaks off or
  // fails a check halfway leaves the slots untouched.
  std::vector<uint8_t> read[6];
  for (int i = 0; i < 6; ++i) {
    uint32_t size = 0;
    if (bytes.size() - at < 4) return false;
    for (int k = 0; k < 4; ++k) size |= static_cast<uint32_t>(bytes[at + k]) << (8 * k);
    at += 4;
    // at never exceeds bytes.size(), so this subtraction cannot wrap, whereas at + size could
    // where size_t has 32 bits.
    if (bytes.size() - at < size) return false;
    read[i].assign(bytes.begin() + at, bytes.begin() + at + size);
    at += size;
    // Copies come in pairs per table, so i / 2 picks the type: i = 2 and i = 3 are the active and
    // the gold depth table.
    if (!IsSignedTable(types[i / 2], read[i].data(), read[i].size())) return false;
  }
  TableSlot* slots[] = {&coefficients_, &depth_, &rgb_};
  for (int t = 0; t < 3; ++t) {
    slots[t]->active = std::move(read[2 * t]);
    slots[t]->gold = std::move(read[2 * t + 1]);
  }
  return true;
}

// Writes both copies of the three tables in the order LoadFlashFile expects; the two must change
// together. The custom data block and depth control are not part of the file.
void Firmware::SaveFlashFile() const {
  if (config_.flashFile.empty()) return;
  std::vector<uint8_t> out(kFlashMagic, kFlashMagic + sizeof kFlashMagic);
  for (const TableSlot* slot : {&coefficients_, &depth_, &rgb_})
    for (const std::vector<uint8_t>* copy : {&slot->active, &slot->gold}) {
      const uint32_t size = static_cast<uint32_t>(copy->size());
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(size >> (8 * k)));
      out.insert(out.end(), copy->begin(), copy->end());
    }
  // Written aside and renamed over, so a reader never sees half a flash.
  const std::string aside = config_.flashFile + ".new";
  {
    std::ofstream f(aside, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // On a failed write the previous flash file stays in place, since the rename is not reached.
    // The enclosing block closes the stream before the rename.
    if (!f.flush()) return;
  }
  std::rename(aside.c_str(), config_.flashFile.c_str());
}

Firmware::TableSlot* Firmware::SlotFor(uint32_t type) {
  // Casting const away is valid because this overload runs on a non-const object; the lookup
  // itself stays in one place.
  return const_cast<TableSlot*>(static_cast<const Firmware*>(this)->SlotFor(type));
}

const Firmware::TableSlot* Firmware::SlotFor(uint32_t type) const {
  switch (type) {
    case table::kCoefficients.type: return &coefficients_;
    case table::kDepth.type: return &depth_;
    case table::kRgb.type: return &rgb_;
    default: return nullptr;
  }
}

std::vector<uint8_t> Firmware::Handle(const uint8_t* request, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  LoggedRequest entry;
  entry.bytes.assign(request, request + size);
  const std::optional<Command> parsed = ParseCommand(request, size);
  // A packet too short for the command head is logged with its bytes alone and uses up no injected
  // fault, as there is no opcode to match.
  if (!parsed) {
    log_.push_back(std::move(entry));
    return ErrorReply(FirmwareError::kWrongLength);
  }
  const Command& cmd = *parsed;
  entry.opcode = cmd.opcode;
  entry.param1 = cmd.param[0];
  entry.param2 = cmd.param[1];
  // Logged before any check or fault, so refused requests appear in the log as well.
  log_.push_back(std::move(entry));

  size_t faultLength = 0;
  const std::optional<ReplyFault> fault = TakeReplyFault(cmd.opcode, faultLength);
  std::vector<uint8_t> reply;
  // A refused request skips Execute and changes nothing. The other faults below damage the reply
  // after Execute has run, so a write still takes effect although its answer is broken.
  if (fault == ReplyFault::kRefused) {
    reply = ErrorReply(FirmwareError::kBadData);
  } else if (cmd.magic != kMagic) {
    reply = ErrorReply(FirmwareError::kWrongCommand);
  } else if (cmd.length < kLengthWithoutPayload || size_t(cmd.length) + 4 > size) {
    // The length field names the bytes after the magic; a transport may
    // deliver a longer buffer, never a shorter one.
    reply = ErrorReply(FirmwareError::kWrongLength);
  } else {
    // The payload size comes from the length field, not from the buffer. A 256-byte table has
    // length 20 + 256 = 276 in a packet of 280 bytes; bytes beyond that are ignored.
    reply = Execute(cmd, request + kCommandSize, cmd.length - kLengthWithoutPayload);
  }
  if (fault == ReplyFault::kWrongEcho) {
    if (reply.empty()) reply.resize(kReplyHeadSize);
    reply[0] = uint8_t(cmd.opcode + 1);
  } else if (fault == ReplyFault::kEmpty) {
    reply.clear();
  } else if (fault == ReplyFault::kShort) {
    // The minimum keeps a long fault length from padding a short reply with zeros.
    reply.resize(std::min(reply.size(), faultLength));
  }
  return reply;
}

// Runs one command whose magic and length Handle has already checked. Each case validates its
// parameters before it changes state, so an error reply means that nothing was modified.
std::vector<uint8_t> Firmware::Execute(const Command& cmd, const uint8_t* payload,
                                       size_t payloadSize) {
  const uint32_t op = cmd.opcode;
  const uint32_t param1 = cmd.param[0], param2 = cmd.param[1];
  switch (op) {
    case kReadVersionBlock: {
      const std::vector<uint8_t> block = BuildVersionBlock();
      return EchoReply(op, block.data(), block.size());
    }
    case kReadTable: {
      const TableSlot* slot = SlotFor(param1);
      if (!slot) return ErrorReply(FirmwareError::kWrongParameter);
      return EchoReply(op, slot->active.data(), slot->active.size());
    }
    case kWriteTable: {
      TableSlot* slot = SlotFor(param1);
      if (!slot || (param2 != kWriteActive && param2 != kWriteActiveAndGold))
        return ErrorReply(FirmwareError::kWrongParameter);
      // KindOf cannot return null here: SlotFor accepted param1, and both know the same three
      // types.
      if (payloadSize != table::KindOf(param1)->size) return ErrorReply(FirmwareError::kWrongLength);
      if (!IsSignedTable(param1, payload, payloadSize)) return ErrorReply(FirmwareError::kBadData);
      slot->active.assign(payload, payload + payloadSize);
      // Gold is replaced only on request; after an active-only write, kRestoreGold still brings
      // back the earlier table.
      if (param2 == kWriteActiveAndGold) slot->gold = slot->active;
      SaveFlashFile();
      return EchoReply(op);
    }
    case kRestoreGold:
      for (TableSlot* slot : {&coefficients_, &depth_, &rgb_}) slot->active = slot->gold;
      SaveFlashFile();
      return EchoReply(op);
    case kPowerCycle:
      // Of the stored settings only the intermediate rectification is lost in a power cycle;
      // tables, custom data and depth control stay.
      intermediateRectification_.reset();
      ++powerCycles_;
      return EchoReply(op);
    case kReadDepthControl:
      if (param1 != kDepthControlGroup) return ErrorReply(FirmwareError::kWrongParameter);
    {
      const std::vector<uint8_t> block = EncodeDepthControl(depthControl_);
      return EchoReply(op, block.data(), block.size());
    }
    case kWriteDepthControl:
      if (param1 != kDepthControlGroup) return ErrorReply(FirmwareError::kWrongParameter);
      if (payloadSize != kDepthControlSize) return ErrorReply(FirmwareError::kWrongLength);
      depthControl_ = DecodeDepthControl(payload);
      return EchoReply(op);
    case kReadFeCustomData: {
      // param1: offset, param2: bytes to read.
      if (param1 > table::kFeBlockSize || param2 > table::kFeBlockSize - param1)
        return ErrorReply(FirmwareError::kWrongParameter);
      return EchoReply(op, feCustomData_.data() + param1, param2);
    }
    case kWriteFeCustomData:
      // Unlike in the read, param1 is the block size here, not an offset: the block can only be
      // replaced whole, since its nested CRCs must fit together.
      if (param1 != table::kFeBlockSize) return ErrorReply(FirmwareError::kWrongParameter);
      if (payloadSize != table::kFeBlockSize) return ErrorReply(FirmwareError::kWrongLength);
      if (!IsSignedFeBlock(payload)) return ErrorReply(FirmwareError::kBadData);
      feCustomData_.assign(payload, payload + payloadSize);
      return EchoReply(op);
    case kSetIntermediateRectification:
      if (payloadSize != kIntermediateRectificationSize) return ErrorReply(FirmwareError::kWrongLength);
      intermediateRectification_.emplace(payload, payload + payloadSize);
      return EchoReply(op);
    default:
      return ErrorReply(FirmwareError::kWrongCommand);
  }
}

// Finds the first rule that matches the opcode; a rule without an opcode matches any. With skip 2
// and count 1, two matching requests pass, the third gets the fault and the rule is removed. A
// negative count never runs out. length is set only when a fault is returned.
std::optional<ReplyFault> Firmware::TakeReplyFault(uint32_t opcode, size_t& length) {
  for (auto it = replyFaults_.begin(); it != replyFaults_.end(); ++it) {
    if (it->opcode && *it->opcode != opcode) continue;
    if (it->skip > 0) {
      --it->skip;
      // A rule that is still skipping ends the search, so later rules do not see this request.
      return std::nullopt;
    }
    // Copied out first, because erase destroys the rule and invalidates the iterator.
    const ReplyFault kind = it->kind;
    length = it->length;
    if (it->count > 0 && --it->count == 0) replyFaults_.erase(it);
    return kind;
  }
  return std::nullopt;
}

std::vector<uint8_t> Firmware::Table(uint16_t type, bool gold) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const TableSlot* slot = SlotFor(type);
  // An unknown type gives an empty vector rather than an error.
  if (!slot) return {};
  return gold ? slot->gold : slot->active;
}

std::vector<uint8_t> Firmware::FeCustomData() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return feCustomData_;
}

std::vector<uint8_t> Firmware::VersionBlock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return BuildVersionBlock();
}

std::vector<uint8_t> Firmware::BuildVersionBlock() const {
  std::vector<uint8_t> block(kVersionBlockSize, 0);
  std::memcpy(block.data() + kVersionFirmwareOffset, config_.firmwareVersion, 4);
  // Serial number as six BCD bytes, right-aligned.
  std::string digits = config_.serial.substr(0, 12);
  // Padding on the left keeps the number right-aligned: serial "1" becomes 000000000001 and ends
  // in byte 0x01. substr has cut the text to 12 characters, so the count cannot go below zero.
  digits.insert(0, 12 - digits.size(), '0');
  for (int i = 0; i < 6; ++i) {
    // A character that is not a digit counts as 0, so each nibble stays valid BCD.
    auto nibble = [](char c) { return uint8_t(c >= '0' && c <= '9' ? c - '0' : 0); };
    block[kVersionSerialOffset + i] = uint8_t(nibble(digits[2 * i]) << 4 | nibble(digits[2 * i + 1]));
  }
  block[kVersionLensOffset] = config_.lensType & 0x0F;
  if (config_.colourSensor) block[kVersionSensorOffset] |= 0x01;
  return block;
}

DepthControl Firmware::DepthControl() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return depthControl_;
}

std::optional<std::vector<uint8_t>> Firmware::IntermediateRectification() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return intermediateRectification_;
}

int Firmware::PowerCycles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return powerCycles_;
}

void Firmware::SetColourSensor(bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.colourSensor = present;
}

void Firmware::InjectReplyFault(const ReplyFaultRule& rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A rule with count 0 is dropped here, because TakeReplyFault would never count it down and
  // would apply it forever.
  if (rule.count != 0) replyFaults_.push_back(rule);
}

// Replaces an earlier injected error instead of queueing behind it. A negative count lasts until
// ClearFaults or the next call.
void Firmware::InjectSdkError(int exceptionType, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  sdkErrorType_ = exceptionType;
  sdkErrorCount_ = count;
}

std::optional<int> Firmware::TakeSdkError() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sdkErrorCount_ == 0) return std::nullopt;
  if (sdkErrorCount_ > 0) --sdkErrorCount_;
  return sdkErrorType_;
}

void Firmware::SetDebugExtension(bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  debugExtension_ = present;
}

bool Firmware::HasDebugExtension() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return debugExtension_;
}

void Firmware::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  replyFaults_.clear();
  // The type can keep its old value, since TakeSdkError does not read it while the count is 0.
  sdkErrorCount_ = 0;
  debugExtension_ = true;
}

std::vector<LoggedRequest> Firmware::RequestLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void Firmware::ClearRequestLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

}  // namespace camfw
