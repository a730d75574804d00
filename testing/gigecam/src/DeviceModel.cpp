/*
 * Keeps the simulated camera's registers as one array of big-endian bytes, with the description
 * file mapped at an address of its own, and turns GVCP commands into acknowledges. handle() checks
 * the header and passes the command to one method per kind, which reaches memory word by word
 * through readWord() and writeWord(). Those two add the control-channel rules to the checks of
 * localRead() and writable(); localRead() and localWrite() do without them. Both ways of writing
 * end in applyWrite(), where registers with side effects are treated. Nothing here locks, so the
 * owner has to serialise the calls.
 */
#include "DeviceModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Description.h"
#include "ZipWriter.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace gigecam {

using namespace tsx::gvcp;

namespace {

// Register space held as bytes: the bootstrap block and the registers of
// the depth series.
constexpr uint32_t kRegisterSpaceEnd = 0xB000;
// Float features are kept as their IEEE 754 bit pattern: 10000.f becomes 0x461C4000.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Access and start value of one register. The start value is stored only for addresses below
// reg::kDeviceRestart.
struct FeatureRegister {
  uint32_t address;
  bool readable, writable;
  uint32_t initial;
};

// Registers of the depth series beyond the bootstrap block; the built-in
// description names them.
const FeatureRegister kFeatureRegisters[] = {
    {0xA000, true, true, 640},                // Width
    {0xA004, true, true, 480},                // Height
    {0xA008, true, true, 0x01080001},         // PixelFormat: Mono8
    {0xA010, true, true, 0},                  // AcquisitionMode: Continuous
    {0xA014, false, true, 0},                 // AcquisitionStart
    {0xA018, false, true, 0},                 // AcquisitionStop
    {0xA01C, true, true, 0},                  // TLParamsLocked
    {0xA020, true, true, FloatBits(10000.f)},  // ExposureTime, us
    {0xA024, true, true, 0},                  // GainRaw, tenths of a dB
    {0xA028, true, true, 0},                  // SourceControlSelector
    {0xA02C, true, true, 0},                  // RegionSelector
    {0xA030, true, true, 0},                  // RegionMode
    {0xA034, true, true, 2},                  // Resolution: Res_640x480
    {0xA038, true, true, 30},                 // FrameRate: FPS_30
    {0xA03C, true, false, FloatBits(42.5f)},  // DeviceTemperature, C
    {0xA040, true, true, 0},                  // ReverseX
    {reg::kDeviceRestart, false, true, 0},
    {reg::kFirmwareUpdateCounter, true, false, 0},
    {reg::kCurrentFirmware, true, false, 0},
    {reg::kNewestFirmware, true, false, 0},
};

const FeatureRegister* FindFeature(uint32_t address) {
  for (const auto& f : kFeatureRegisters)
    if (f.address == address) return &f;
  return nullptr;
}

bool SameSubnet(uint32_t a, uint32_t b, uint32_t mask) { return mask != 0 && (a & mask) == (b & mask); }

std::vector<uint8_t> Bytes(const void* p, std::size_t n) {
  auto b = static_cast<const uint8_t*>(p);
  return {b, b + n};
}

// Upper-case hexadecimal without a prefix, as the description URL needs it: 49152 gives C000.
std::string HexText(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

// The search goes on behind the inserted value, so a value that contains the key cannot make the
// loop endless.
void ReplaceAll(std::string& text, const std::string& key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
}

}  // namespace

DeviceModel::DeviceModel(const CameraConfig& config)
    : config_(config),
      registers_(kRegisterSpaceEnd, 0),
      descriptionAddress_(config.descriptionAddress),
      hwMonitor_(config.hardwareMonitor),
      timestampEpoch_(Clock::now()) {
  xml_ = config_.xml.empty() ? std::string(BuiltInDescription()) : config_.xml;
  // file_ holds the bytes mapped into device memory, zipped or plain, while xml_ stays the
  // readable text in both cases.
  if (config_.zipXml) {
    fileName_ = "gigecam.zip";
    file_ = MakeZipArchive("gigecam.xml", xml_);
  } else {
    fileName_ = "gigecam.xml";
    file_.assign(xml_.begin(), xml_.end());
  }

  const Identity& id = config_.identity;
  // Major version in the upper half, minor in the lower: 1.2 is stored as 0x00010002.
  store(reg::kVersion, uint32_t(id.specVersionMajor) << 16 | id.specVersionMinor);
  store(reg::kDeviceMode, bits::kDeviceModeBigEndian | 1);  // big-endian registers, UTF-8 text
  // The upper 16 bits of the MAC go into one register and the lower 32 into the next:
  // 00:11:22:33:44:55 gives 0x0011 and 0x22334455.
  store(reg::kMacHigh, uint32_t(id.mac >> 32) & 0xFFFF);
  store(reg::kMacLow, uint32_t(id.mac));
  store(reg::kSupportedIpConfig, id.supportedIpConfig);
  storeText(reg::kManufacturerName, 32, id.manufacturerName);
  storeText(reg::kModelName, 32, id.modelName);
  storeText(reg::kDeviceVersion, 32, id.deviceVersion);
  storeText(reg::kManufacturerInfo, 48, id.manufacturerInfo);
  storeText(reg::kSerialNumber, 16, id.serialNumber);
  storeText(reg::kUserDefinedName, 16, id.userDefinedName);
  // The placeholders need the finished file for its name and length. A plain file of 8000 bytes at
  // 0xC000 gives Local:gigecam.xml;C000;1F40?SchemaVersion=1.1.0.
  std::string url = config_.firstUrl.empty() ? "Local:{file};{address};{length}?SchemaVersion=1.1.0" : config_.firstUrl;
  ReplaceAll(url, "{file}", fileName_);
  ReplaceAll(url, "{address}", HexText(descriptionAddress_));
  ReplaceAll(url, "{length}", HexText(uint32_t(file_.size())));
  storeText(reg::kFirstUrl, reg::kUrlSize, url);
  std::string second = config_.secondUrl;
  ReplaceAll(second, "{file}", fileName_);
  ReplaceAll(second, "{address}", HexText(descriptionAddress_));
  ReplaceAll(second, "{length}", HexText(uint32_t(file_.size())));
  storeText(reg::kSecondUrl, reg::kUrlSize, second);
  store(reg::kNetworkInterfaceCount, 1);
  store(reg::kPersistentIp, id.persistentIp);
  store(reg::kPersistentSubnetMask, id.persistentSubnetMask);
  store(reg::kPersistentGateway, id.persistentGateway);
  store(reg::kLinkSpeed, 1000);
  store(reg::kMessageChannelCount, config_.messageChannels);
  store(reg::kStreamChannelCount, config_.streamChannels);
  store(reg::kGvcpCapability, config_.gvcpCapability);
  store(reg::kTimestampTickFrequencyHigh, 0);
  store(reg::kTimestampTickFrequencyLow, 1000000000);  // nanosecond ticks
  store(reg::kFirmwareUpdateCounter, id.firmwareUpdateCounter);
  store(reg::kCurrentFirmware, id.currentFirmware);
  store(reg::kNewestFirmware, id.newestFirmware);
  // Link-local is added whatever the identity says, and methods outside the supported set are
  // dropped.
  store(reg::kCurrentIpConfig, (id.currentIpConfig | bits::kIpConfigLinkLocal) & (id.supportedIpConfig | 0x4));
  resetVolatile();
  setIpConfiguration(id.ip, id.subnetMask, id.gateway);
}

// Sets what a restart puts back to defaults. The identity texts, the URLs, the persistent IP
// settings and the IP configuration choice are not touched, so a user-defined name written earlier
// survives.
void DeviceModel::resetVolatile() {
  store(reg::kHeartbeatTimeout, config_.heartbeatTimeoutMs);
  store(reg::kDiscoveryAckDelay, 0);
  store(reg::kGvcpConfiguration, 0);
  store(reg::kControlChannelPrivilege, 0);
  for (uint32_t a = reg::kMessageChannelPort; a <= reg::kMessageChannelSourcePort; a += 4) store(a, 0);
  for (uint32_t c = 0; c < config_.streamChannels; ++c) {
    // The channel's whole block is cleared first, then the registers with other defaults are set;
    // channel 2 gets source port 20002.
    for (uint32_t o = 0; o < reg::kStreamChannelStride; o += 4) store(reg::StreamChannelRegister(c, o), 0);
    store(reg::StreamChannelRegister(c, reg::kStreamChannelPacketSize), 1500);
    store(reg::StreamChannelRegister(c, reg::kStreamChannelSourcePort), 20000 + c);
    store(reg::StreamChannelRegister(c, reg::kStreamChannelCapability), 0x80000000);  // big-endian packets
  }
  // The registers from kDeviceRestart on are left out, so the firmware values stored from the
  // identity stay.
  for (const auto& f : kFeatureRegisters)
    if (f.address < reg::kDeviceRestart) store(f.address, f.initial);
  // Goes together with the cleared privilege register above; both must say that nobody has
  // control.
  controller_.reset();
}

void DeviceModel::setIpConfiguration(uint32_t ip, uint32_t mask, uint32_t gateway) {
  store(reg::kCurrentIp, ip);
  store(reg::kCurrentSubnetMask, mask);
  store(reg::kCurrentGateway, gateway);
}

void DeviceModel::restart() {
  resetVolatile();
  const Identity& id = config_.identity;
  // A persistent address is used only when it is enabled and not 0; otherwise the configured
  // identity applies. An address set by FORCEIP is given up either way.
  const uint32_t persistentIp = load(reg::kPersistentIp);
  if ((load(reg::kCurrentIpConfig) & bits::kIpConfigPersistent) && persistentIp != 0)
    setIpConfiguration(persistentIp, load(reg::kPersistentSubnetMask), load(reg::kPersistentGateway));
  else
    setIpConfiguration(id.ip, id.subnetMask, id.gateway);
}

uint32_t DeviceModel::ip() const { return load(reg::kCurrentIp); }
uint32_t DeviceModel::subnetMask() const { return load(reg::kCurrentSubnetMask); }
uint32_t DeviceModel::gateway() const { return load(reg::kCurrentGateway); }

std::string DeviceModel::firstUrl() const {
  auto p = reinterpret_cast<const char*>(&registers_[reg::kFirstUrl]);
  // The length is bounded by the field, so a text without a terminating zero ends there.
  return std::string(p, strnlen(p, reg::kUrlSize));
}

bool DeviceModel::inDescription(uint32_t address) const {
  // Compares the offset instead of an end address, which could wrap past 32 bits.
  return address >= descriptionAddress_ && address - descriptionAddress_ < file_.size();
}

uint16_t DeviceModel::forcedStatus(uint32_t address) const {
  // The first entry for an address wins. kSuccess means that nothing is forced, and the callers go
  // on with their normal checks.
  for (const auto& [a, s] : registerStatus_)
    if (a == address) return s;
  return status::kSuccess;
}

// Reads without any access check. An address that nothing covers gives 0, so refusing it is left
// to accessOf().
uint32_t DeviceModel::load(uint32_t address) const {
  if (inDescription(address)) {
    uint8_t b[4] = {};
    const std::size_t off = address - descriptionAddress_;
    // Bytes past the end of the file read as zero: in a file of 10 bytes, the word at offset 8 is
    // bytes 8 and 9 followed by two zeros.
    for (std::size_t i = 0; i < 4 && off + i < file_.size(); ++i) b[i] = file_[off + i];
    return LoadBe32(b);
  }
  if (hwMonitor_.contains(address)) return hwMonitor_.load(address);
  return address + 4 <= registers_.size() ? LoadBe32(&registers_[address]) : 0;
}

void DeviceModel::store(uint32_t address, uint32_t value) {
  if (hwMonitor_.contains(address)) return hwMonitor_.store(address, value);
  // A write beyond the register space is dropped without a sign.
  if (address + 4 <= registers_.size()) StoreBe32(&registers_[address], value);
}

void DeviceModel::storeText(uint32_t address, uint32_t size, const std::string& text) {
  std::memset(&registers_[address], 0, size);
  // One byte is kept for the terminating zero, so a 16-byte field holds at most 15 characters and
  // a longer text is cut.
  std::memcpy(&registers_[address], text.data(), std::min<std::size_t>(text.size(), size - 1));
}

uint32_t DeviceModel::readRegister(uint32_t address) const { return load(address); }

std::vector<uint8_t> DeviceModel::readMemory(uint32_t address, uint32_t count) const {
  std::vector<uint8_t> out(count);
  for (uint32_t i = 0; i < count; i += 4) {
    uint8_t b[4];
    StoreBe32(b, load(address + i));
    // A count that is no multiple of 4 takes only part of the last word: 6 bytes are one whole
    // word and two bytes of the next.
    std::memcpy(&out[i], b, std::min<uint32_t>(4, count - i));
  }
  return out;
}

void DeviceModel::pokeRegister(uint32_t address, uint32_t value) { store(address, value); }

// Decides the access of a word by its address. The description and the hardware monitor are asked
// first, before the limit of the register space applies; an address that no rule names ends as
// None, which callers report as an invalid address.
DeviceModel::Access DeviceModel::accessOf(uint32_t a) const {
  if (inDescription(a)) return Access::RO;
  if (hwMonitor_.contains(a))
    return hwMonitor_.writable(a) ? (hwMonitor_.readable(a) ? Access::RW : Access::WO) : Access::RO;
  if (a >= kRegisterSpaceEnd) return Access::None;
  // Below the user-defined name the identity block is read-only, except for the choice of the IP
  // configuration.
  if (a < reg::kUserDefinedName) return a == reg::kCurrentIpConfig ? Access::RW : Access::RO;
  if (a < reg::kIdentityEnd) return Access::RW;
  // The two URL fields lie back to back, hence twice the size.
  if (a >= reg::kFirstUrl && a < reg::kFirstUrl + 2 * reg::kUrlSize) return Access::RO;
  switch (a) {
    case reg::kNetworkInterfaceCount:
    case reg::kLinkSpeed:
    case reg::kMessageChannelCount:
    case reg::kStreamChannelCount:
    case reg::kActionSignalCount:
    case reg::kGvcpCapability:
    case reg::kTimestampTickFrequencyHigh:
    case reg::kTimestampTickFrequencyLow:
    case reg::kTimestampValueHigh:
    case reg::kTimestampValueLow:
      return Access::RO;
    case reg::kPersistentIp:
    case reg::kPersistentSubnetMask:
    case reg::kPersistentGateway:
    case reg::kHeartbeatTimeout:
    case reg::kDiscoveryAckDelay:
    case reg::kGvcpConfiguration:
    case reg::kControlChannelPrivilege:
      return Access::RW;
    case reg::kTimestampControl:
      return Access::WO;
    default:
      break;
  }
  // Without message channels this range is skipped and its registers do not exist. Inside it, the
  // gap between port and destination is refused too.
  if (config_.messageChannels > 0 && a >= reg::kMessageChannelPort && a <= reg::kMessageChannelSourcePort) {
    if (a == reg::kMessageChannelSourcePort) return Access::RO;
    if (a == reg::kMessageChannelPort || a >= reg::kMessageChannelDestination) return Access::RW;
    return Access::None;
  }
  if (a >= reg::kStreamChannelBase && a < reg::kStreamChannelBase + config_.streamChannels * reg::kStreamChannelStride) {
    // The remainder is the offset within a channel, so one table serves all of them. Channels from
    // config_.streamChannels on do not get here.
    switch ((a - reg::kStreamChannelBase) % reg::kStreamChannelStride) {
      case reg::kStreamChannelPort:
      case reg::kStreamChannelPacketSize:
      case reg::kStreamChannelPacketDelay:
      case reg::kStreamChannelDestination:
      case reg::kStreamChannelConfiguration:
        return Access::RW;
      case reg::kStreamChannelSourcePort:
      case reg::kStreamChannelCapability:
        return Access::RO;
      default:
        return Access::None;
    }
  }
  if (const FeatureRegister* f = FindFeature(a))
    return f->readable && f->writable ? Access::RW : f->readable ? Access::RO : Access::WO;
  return Access::None;
}

// Anyone may read while nobody has control or the controller did not ask for exclusive access;
// otherwise only the controller may.
bool DeviceModel::mayRead(Endpoint from) const {
  return !controller_ || *controller_ == from ||
         !(load(reg::kControlChannelPrivilege) & bits::kCcpExclusiveAccess);
}

// The order of the checks decides the status: alignment, then a forced status, then the access.
// `value` is left alone on failure.
uint16_t DeviceModel::localRead(uint32_t address, uint32_t& value) const {
  if (address % 4) return status::kBadAlignment;
  if (const uint16_t forced = forcedStatus(address)) return forced;
  const Access access = accessOf(address);
  if (access == Access::None) return status::kInvalidAddress;
  if (access == Access::WO) return status::kAccessDenied;
  value = load(address);
  return status::kSuccess;
}

uint16_t DeviceModel::readWord(uint32_t address, Endpoint from, uint32_t& value) const {
  uint32_t v = 0;
  if (const uint16_t s = localRead(address, v)) return s;
  // Asked after the address checks, so a reader shut out by exclusive access still gets the
  // address's own error for a bad address.
  if (!mayRead(from)) return status::kAccessDenied;
  value = v;
  return status::kSuccess;
}

// Returns kSuccess for write-only registers as well; only missing and read-only ones are refused.
uint16_t DeviceModel::writable(uint32_t address) const {
  if (address % 4) return status::kBadAlignment;
  if (const uint16_t forced = forcedStatus(address)) return forced;
  const Access access = accessOf(address);
  if (access == Access::None) return status::kInvalidAddress;
  if (access == Access::RO) return status::kWriteProtect;
  return status::kSuccess;
}

uint16_t DeviceModel::localWrite(uint32_t address, uint32_t value, Clock::time_point now, bool& restart) {
  if (const uint16_t s = writable(address)) return s;
  if (address == reg::kControlChannelPrivilege) {
    // Stores the privilege without setting controller_, so no heartbeat deadline arises on this
    // path.
    store(address, value & 0x7);
    return status::kSuccess;
  }
  return applyWrite(address, value, now, restart);
}

uint16_t DeviceModel::writeWord(uint32_t address, uint32_t value, Endpoint from, Clock::time_point now,
                                Answer& answer) {
  if (const uint16_t s = writable(address)) return s;

  if (address == reg::kControlChannelPrivilege) {
    // While one endpoint has control, any other is refused here, even when it writes 0.
    if (controller_ && !(*controller_ == from)) return status::kAccessDenied;
    if (value & (bits::kCcpExclusiveAccess | bits::kCcpControlAccess)) {
      // The sender is identified by address and port together. A repeated write from the same
      // endpoint is accepted and renews the heartbeat.
      controller_ = from;
      lastControllerActivity_ = now;
    } else {
      controller_.reset();
    }
    store(address, value & 0x7);
    return status::kSuccess;
  }
  // Other registers need control: while nobody has it, each write is refused.
  if (!controller_ || !(*controller_ == from)) return status::kAccessDenied;
  return applyWrite(address, value, now, answer.restart);
}

uint16_t DeviceModel::applyWrite(uint32_t address, uint32_t value, Clock::time_point now, bool& restart) {
  switch (address) {
    case reg::kCurrentIpConfig:
      // Unsupported methods are masked out, and link-local cannot be switched off.
      value = (value & load(reg::kSupportedIpConfig)) | bits::kIpConfigLinkLocal;
      break;
    case reg::kHeartbeatTimeout:
      // Shorter timeouts are raised, not refused: 100 is stored as 500.
      value = std::max<uint32_t>(value, 500);
      break;
    case reg::kTimestampControl: {
      // Reset comes before latch, so writing 3 latches a time of 0. The value registers keep the
      // latched time until the next latch.
      if (value & 0x1) timestampEpoch_ = now;
      if (value & 0x2) {
        const auto ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - timestampEpoch_).count());
        store(reg::kTimestampValueHigh, uint32_t(ns >> 32));
        store(reg::kTimestampValueLow, uint32_t(ns));
      }
      return status::kSuccess;
    }
    case reg::kDeviceRestart:
      // Only reports the wish; the owner decides when restart() runs. Other values are accepted
      // without effect, and nothing is stored.
      if (value == 1) restart = true;
      return status::kSuccess;
    default:
      break;
  }
  store(address, value);
  return status::kSuccess;
}

bool DeviceModel::expireHeartbeat(Clock::time_point now) {
  auto deadline = heartbeatDeadline();
  if (!deadline || now < *deadline) return false;
  // Without a controller there is no deadline, so one expiry is reported once. The privilege is
  // cleared with it, which lets another endpoint take control.
  controller_.reset();
  store(reg::kControlChannelPrivilege, 0);
  return true;
}

std::optional<Clock::time_point> DeviceModel::heartbeatDeadline() const {
  if (!controller_ || (load(reg::kGvcpConfiguration) & bits::kConfigHeartbeatDisable)) return std::nullopt;
  return lastControllerActivity_ + std::chrono::milliseconds(load(reg::kHeartbeatTimeout));
}

std::vector<uint8_t> DeviceModel::errorAck(const uint8_t* data, std::size_t size, uint16_t statusWord) {
  if (size < sizeof(CommandHeader)) return {};
  const auto h = LoadMessage<CommandHeader>(data);
  const auto command = Command(h.command.get());
  std::vector<uint8_t> out(sizeof(AckHeader));
  uint16_t length = 0;
  // Acknowledges of writes carry a four-byte index even on error, left at 0 here; the others
  // consist of the bare header.
  if (command == Command::WriteReg || command == Command::WriteMem) {
    out.resize(sizeof(WriteRegAck));
    length = 4;
  }
  StoreMessage(out.data(), MakeAckHeader(statusWord, Command(AckCodeOf(command)), length, h.reqId.get()));
  return out;
}

Answer DeviceModel::handle(const uint8_t* data, std::size_t size, Endpoint from, Clock::time_point now,
                           bool* malformed) {
  if (malformed) *malformed = false;
  // A datagram that is too short or lacks the key is not answered at all, only reported as
  // malformed.
  if (size < sizeof(CommandHeader) || data[0] != kCommandKey) {
    if (malformed) *malformed = true;
    return {};
  }
  const auto h = LoadMessage<CommandHeader>(data);
  const bool ack = h.flags & kFlagAckRequired;
  const uint16_t reqId = h.reqId.get();
  // Any message with a valid key from the controller counts as a sign of life, also one that is
  // refused below.
  if (controller_ && *controller_ == from) lastControllerActivity_ = now;

  Answer answer;
  // The length field must cover exactly what follows the 8-byte header: length 4 fits only a
  // datagram of 12 bytes.
  if (sizeof(CommandHeader) + h.length.get() != size) {
    answer.status = status::kInvalidHeader;
    answer.bytes = errorAck(data, size, answer.status);
  } else {
    switch (Command(h.command.get())) {
      case Command::Discovery: answer = discovery(reqId, from); break;
      case Command::ForceIp: answer = forceIp(data, size, reqId, ack, from); break;
      case Command::ReadReg: answer = readReg(data, size, reqId, from); break;
      case Command::WriteReg: answer = writeReg(data, size, reqId, from, now); break;
      case Command::ReadMem: answer = readMem(data, size, reqId, from); break;
      case Command::WriteMem: answer = writeMem(data, size, reqId, from, now); break;
      default:
        answer.status = status::kNotImplemented;
        answer.bytes = errorAck(data, size, answer.status);
        break;
    }
    // A broadcast answer needs both the sender's flag and a sender outside the camera's subnet,
    // whom a unicast answer might not reach.
    if (Command(h.command.get()) == Command::Discovery && (h.flags & kFlagBroadcastAck) &&
        !SameSubnet(from.address, ip(), subnetMask()))
      answer.broadcast = true;
  }
  // Without the acknowledge flag the command has still been carried out; only the answer is thrown
  // away.
  if (!ack) answer.bytes.clear();
  return answer;
}

Answer DeviceModel::discovery(uint16_t reqId, Endpoint) const {
  DiscoveryAck m{};
  m.header = MakeAckHeader(status::kSuccess, Command::DiscoveryAck, sizeof(DeviceInfo), reqId);
  // The register space starts with the identity block in the layout of DeviceInfo, so the
  // acknowledge shows the registers as they are now, a changed address or name included.
  std::memcpy(&m.info, registers_.data(), sizeof(DeviceInfo));
  Answer a;
  a.bytes = Bytes(&m, sizeof m);
  return a;
}

Answer DeviceModel::forceIp(const uint8_t* data, std::size_t size, uint16_t reqId, bool, Endpoint from) {
  Answer a;
  if (size != sizeof(ForceIpCommand)) {
    a.status = status::kInvalidParameter;
    a.bytes = errorAck(data, size, a.status);
    return a;
  }
  const auto m = LoadMessage<ForceIpCommand>(data);
  const uint64_t mac = MacFromParts(m.macHigh.get(), m.macLow.get());
  if (mac != config_.identity.mac) return a;  // for another camera: silence
  // While another endpoint has control the address stays as it is, and the sender is told so.
  if (controller_ && !(*controller_ == from)) {
    a.status = status::kAccessDenied;
  } else if (m.staticIp.get() == 0) {
    // Address 0: take the IP configuration anew, unanswered.
    restart();
    a.addressChanged = true;
    return a;
  } else {
    setIpConfiguration(m.staticIp.get(), m.staticSubnetMask.get(), m.staticGateway.get());
    a.addressChanged = true;
  }
  const AckHeader h = MakeAckHeader(a.status, Command::ForceIpAck, 0, reqId);
  a.bytes = Bytes(&h, sizeof h);
  // Asked after the change, so the new address and mask decide whether the answer is broadcast.
  a.broadcast = !SameSubnet(from.address, ip(), subnetMask());
  return a;
}

Answer DeviceModel::readReg(const uint8_t* data, std::size_t size, uint16_t reqId, Endpoint from) const {
  const std::size_t n = (size - sizeof(CommandHeader)) / 4;
  Answer a;
  if ((size - sizeof(CommandHeader)) % 4 || n == 0 || n > kMaxReadRegCount) {
    a.status = status::kInvalidParameter;
    a.bytes = errorAck(data, size, a.status);
    return a;
  }
  a.bytes.resize(sizeof(AckHeader));
  std::size_t done = 0;
  // Stops at the first refused address but returns the values read so far: when the second of
  // three fails, the acknowledge carries one value, length 4 and the error status.
  for (; done < n; ++done) {
    uint32_t value = 0;
    a.status = readWord(LoadBe32(data + sizeof(CommandHeader) + 4 * done), from, value);
    if (a.status != status::kSuccess) break;
    uint8_t b[4];
    StoreBe32(b, value);
    a.bytes.insert(a.bytes.end(), b, b + 4);
  }
  // The header is written last, when status and length are known.
  StoreMessage(a.bytes.data(), MakeAckHeader(a.status, Command::ReadRegAck, uint16_t(4 * done), reqId));
  return a;
}

Answer DeviceModel::writeReg(const uint8_t* data, std::size_t size, uint16_t reqId, Endpoint from,
                             Clock::time_point now) {
  const std::size_t n = (size - sizeof(CommandHeader)) / sizeof(RegisterWrite);
  Answer a;
  if ((size - sizeof(CommandHeader)) % sizeof(RegisterWrite) || n == 0 || n > kMaxWriteRegCount) {
    a.status = status::kInvalidParameter;
    a.bytes = errorAck(data, size, a.status);
    return a;
  }
  std::size_t done = 0;
  // Writes in order without undoing anything: when the third of five is refused, the first two
  // stay written and the index is 2. After full success the index equals the number of writes.
  for (; done < n; ++done) {
    const auto w = LoadMessage<RegisterWrite>(data + sizeof(CommandHeader) + sizeof(RegisterWrite) * done);
    a.status = writeWord(w.address.get(), w.value.get(), from, now, a);
    if (a.status != status::kSuccess) break;
  }
  WriteRegAck m{};
  m.header = MakeAckHeader(a.status, Command::WriteRegAck, 4, reqId);
  m.index.set(uint16_t(done));
  a.bytes = Bytes(&m, sizeof m);
  return a;
}

Answer DeviceModel::readMem(const uint8_t* data, std::size_t size, uint16_t reqId, Endpoint from) const {
  Answer a;
  if (size != sizeof(ReadMemCommand)) {
    a.status = status::kInvalidParameter;
    a.bytes = errorAck(data, size, a.status);
    return a;
  }
  const auto m = LoadMessage<ReadMemCommand>(data);
  const uint32_t address = m.address.get();
  const uint16_t count = m.count.get();
  // The answer repeats the address in front of the data, so that space is reserved first, and it
  // is sent on errors too.
  a.bytes.resize(sizeof(AckHeader) + sizeof(MemoryPrefix));
  if (count == 0 || count % 4 || count > kMaxMemoryCount) {
    a.status = status::kInvalidParameter;
  } else if (address % 4) {
    a.status = status::kBadAlignment;
  } else {
    for (uint32_t i = 0; i < count && a.status == status::kSuccess; i += 4) {
      uint32_t value = 0;
      a.status = readWord(address + i, from, value);
      uint8_t b[4];
      StoreBe32(b, value);
      if (a.status == status::kSuccess) a.bytes.insert(a.bytes.end(), b, b + 4);
    }
    // All or nothing, unlike readReg(): after a refused word the data gathered so far is cut off
    // and only the address remains.
    if (a.status != status::kSuccess) a.bytes.resize(sizeof(AckHeader) + sizeof(MemoryPrefix));
  }
  const uint16_t length = uint16_t(a.bytes.size() - sizeof(AckHeader));
  StoreMessage(a.bytes.data(), MakeAckHeader(a.status, Command::ReadMemAck, length, reqId));
  StoreBe32(a.bytes.data() + sizeof(AckHeader), address);
  return a;
}

Answer DeviceModel::writeMem(const uint8_t* data, std::size_t size, uint16_t reqId, Endpoint from,
                             Clock::time_point now) {
  Answer a;
  const std::size_t prefix = sizeof(CommandHeader) + sizeof(MemoryPrefix);
  std::size_t written = 0;
  // Needs at least one whole word after the address.
  if (size < prefix + 4 || (size - prefix) % 4 || size - prefix > kMaxMemoryCount) {
    a.status = status::kInvalidParameter;
  } else {
    const uint32_t address = LoadBe32(data + sizeof(CommandHeader));
    // The index counts bytes, not words: a refused third word gives 8, and the two words before it
    // stay written.
    for (; written < size - prefix; written += 4) {
      a.status = writeWord(address + uint32_t(written), LoadBe32(data + prefix + written), from, now, a);
      if (a.status != status::kSuccess) break;
    }
  }
  WriteMemAck m{};
  m.header = MakeAckHeader(a.status, Command::WriteMemAck, 4, reqId);
  m.index.set(uint16_t(written));
  a.bytes = Bytes(&m, sizeof m);
  return a;
}

}  // namespace gigecam
