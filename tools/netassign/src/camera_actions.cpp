// The camera actions of IpToolDevice.
#include "console_select/console_io.h"
#include "ip_tool_device.h"

namespace netassign {
namespace {

// Seconds to wait for a register answer. SetTemporaryIp passes it on too, but GvcpClient::ForceIp
// leaves its timeout parameter unused and waits kForceIpWait instead.
constexpr double kRegisterTimeoutS = 5.0;
constexpr std::uint8_t kAck = gvcp::kFlagAckRequired;

}  // namespace

// Needs an open control channel: GvcpClient::WriteRegister refuses a device that is not connected,
// so the actions below connect before they write.
bool IpToolDevice::Write(std::uint32_t address, std::uint32_t value) {
  return device_.WriteRegister(address, value, nullptr, kRegisterTimeoutS, kAck);
}

// The final false means that an error answer counts as a failed read, just like no answer.
bool IpToolDevice::Read(std::uint32_t address, std::uint32_t& value) {
  return device_.ReadRegister(address, value, nullptr, kRegisterTimeoutS, kAck, false);
}

// Carries out what ShowDeviceMenu collected. An aborted address prompt leaves default settings,
// which IsSet tells apart from entered ones, so nothing is sent then. Options 6 to 8 change
// nothing on the camera and return false.
bool IpToolDevice::RunMenuAction(const MenuChoice& choice) {
  switch (choice.option) {
    case 1:
      if (choice.temporary.IsSet()) return SetTemporaryIp(choice.temporary, true);
      ConsoleWrite("Aborted setting of temporary IP\r\n\r\n");
      return false;
    case 2:
      if (choice.persistent.IsSet()) return SetPersistentIp(choice.persistent, true);
      ConsoleWrite("Aborted setting of persistent IP\r\n\r\n");
      return false;
    case 3: return ToggleIpConfigBit(gvcp::kIpConfigDhcp, 1, true);
    case 4: return ToggleIpConfigBit(gvcp::kIpConfigPersistent, 0, true);
    case 5: return RestartDevice(true);
    default: return false;
  }
}

// Needs no control channel: ForceIp broadcasts the command and names the camera by its MAC
// address, so this also works for a camera on another subnet.
bool IpToolDevice::SetTemporaryIp(const IpSettings& settings, bool interactive) {
  const bool ok = client_.ForceIp(&device_, settings.address, settings.subnetMask, settings.gateway, kAck,
                                  kRegisterTimeoutS);
  if (interactive) {
    if (ok)
      ReportOperationDone("Temporary IP", true);
    else
      ReportOperationError(true, "Set temporary IP!");
  } else {
    ConsoleWrite(ok ? "INFO! Temporary IP address successfully changed!\r\n" : "ERROR! Address could not be changed!\r\n");
  }
  return ok;
}

// Stores the three addresses first and sets the persistent bit last, so a failed address write
// leaves the configuration register as it was.
bool IpToolDevice::SetPersistentIp(const IpSettings& settings, bool interactive) {
  if (!device_.Connect()) {
    ReportConnectFailure(interactive, "ERROR! Cannot connect to device!");
    return false;
  }
  // All three are written even when one fails.
  bool written = Write(gvcp::kPersistentIp, settings.address);
  // Write stands to the left of && so that it runs even when written is already false.
  written = Write(gvcp::kPersistentSubnetMask, settings.subnetMask) && written;
  written = Write(gvcp::kPersistentGateway, settings.gateway) && written;

  std::string error;
  if (!written) {
    error = "Set Persistent IP - SetRegister #1!";
  } else {
    // The register holds the other IP configuration bits too, so it is read first and the new bit
    // is or-ed in; writing the mask alone would switch DHCP off.
    std::uint32_t config = 0;
    if (!Read(gvcp::kNetworkInterfaceConfig, config))
      error = "Set Persistent IP - GetRegister!";
    else if (!Write(gvcp::kNetworkInterfaceConfig, config | gvcp::kIpConfigPersistent))
      error = "Set Persistent IP - SetRegister #2!";
  }
  // Success and failure both pass through the Disconnect below. Interactively the error waits for
  // Enter first, so the control channel stays open until then.
  if (!error.empty()) ReportOperationError(interactive, error);
  device_.Disconnect();
  if (!error.empty()) return false;
  if (interactive)
    ReportOperationDone("Persistent IP", true);
  else
    ConsoleWrite("INFO! Persistent IP address successfully changed!\r\n");
  return true;
}

// Flips one bit of the configuration register by reading, changing and writing it back. The shift
// only serves the test of the current state; the change itself uses the mask.
bool IpToolDevice::ToggleIpConfigBit(std::uint32_t mask, std::uint32_t shift, bool interactive) {
  const bool persistentBit = mask == gvcp::kIpConfigPersistent;
  // The check opens and closes a connection of its own, which is why Connect follows it. It also
  // applies when the bit is about to be switched off.
  if (persistentBit && !CheckPersistentIpValid(interactive)) return false;
  if (!device_.Connect()) {
    ReportConnectFailure(interactive, "ERROR! Unable to connect to the device!");
    return false;
  }
  std::string error;
  std::string state;
  std::uint32_t config = 0;
  if (!Read(gvcp::kNetworkInterfaceConfig, config)) {
    error = "Toggle IP Config - GetRegister!";
  } else {
    // With mask 2, shift 1 and a register of 6, (6 & 2) >> 1 is 1, so the bit is cleared and 4 is
    // written; a register of 4 would become 6.
    if (((config & mask) >> shift) != 0) {
      config &= ~mask;
      state = "Off";
    } else {
      config |= mask;
      state = "On";
    }
    if (!Write(gvcp::kNetworkInterfaceConfig, config)) error = "Toggle IP Config - SetRegister!";
  }
  if (!error.empty()) ReportOperationError(interactive, error);
  device_.Disconnect();
  if (!error.empty()) return false;
  if (interactive)
    ReportOperationDone(std::string(persistentBit ? "Toggle Persistent IP" : "Toggle DHCP") + " [" + state + "]", true);
  else
    ConsoleWrite(state == "On" ? "INFO! Option enabled!\r\n" : "INFO! Option disabled!\r\n");
  return true;
}

// Judges the connection by the device's state after Connect, not by the return value. The channel
// is given back only when the restart command fails.
bool IpToolDevice::RestartDevice(bool interactive) {
  device_.Connect();
  if (!device_.IsConnected()) {
    ReportConnectFailure(interactive, "ERROR! Unable to connect to the device!");
    return false;
  }
  if (!Write(gvcp::kDeviceRestart, 1)) {
    ReportOperationError(interactive, "Restart Device - SetRegister!");
    device_.Disconnect();
    return false;
  }
  // The camera is restarting: the control channel is not given back.
  if (interactive)
    ReportOperationDone("Restart Device", false);
  else
    ConsoleWrite("INFO! Device successfully restarted!\r\n");
  return true;
}

bool IpToolDevice::IsDhcpEnabled() const { return device_.IsIpConfigEnabled(gvcp::kIpConfigDhcp); }
bool IpToolDevice::IsPersistentIpEnabled() const { return device_.IsIpConfigEnabled(gvcp::kIpConfigPersistent); }

// Tells whether the address stored on the camera is usable, so that persistent IP is not switched
// on with a bad one. A failed connect or read counts as not valid.
bool IpToolDevice::CheckPersistentIpValid(bool interactive) {
  // From the command line the check reports its error line and returns
  // without waiting for Enter.
  if (!device_.Connect()) {
    ReportConnectFailure(interactive, "ERROR! Unable to connect to the device!");
    return false;
  }
  bool valid = false;
  std::uint32_t persistent = 0;
  if (!Read(gvcp::kPersistentIp, persistent)) {
    ReportOperationError(interactive, "Is persistent allowed - GetRegister!");
  } else {
    std::uint32_t parsed = 0;
    // Formatting the number and parsing it again puts the stored address through the same test as
    // typed input; true asks for the stricter check used for device addresses, not for masks and
    // gateways.
    valid = ParseIpAddress(FormatIpAddress(persistent), parsed, true);
    if (!valid) {
      ConsoleWrite("ERROR! Invalid persistent IP address on device.\r\n");
      if (interactive) {
        ConsoleWrite(std::string(" (select option \"") + "2" + "\" to update persistent IP address)\r\n");
        WaitForEnter();
      }
    }
  }
  device_.Disconnect();
  return valid;
}

// The given text is used for the command line only and must bring its own "ERROR! " prefix, unlike
// the text for ReportOperationError. The interactive wording is fixed.
void IpToolDevice::ReportConnectFailure(bool interactive, const std::string& commandLineText) {
  if (!interactive) {
    ConsoleWrite(commandLineText + "\r\n");
    return;
  }
  ConsoleWrite("\r\nERROR! Cannot connect to device.\r\n");
  ConsoleWrite(" Ensure that device is not used by some other application or ensure that device is on the same "
               "network subnet.\r\n");
  ConsoleWrite(std::string(" (select option \"") + "1" + "\" to update IP address)\r\n");
  WaitForEnter();
}

void IpToolDevice::ReportOperationError(bool interactive, const std::string& text) {
  if (!interactive) {
    ConsoleWrite("ERROR! " + text + "\r\n");
    return;
  }
  ConsoleWrite("\r\nERROR! " + text + "\r\n");
  WaitForEnter();
}

// RestartDevice passes false for wait, so its message returns at once; the other actions here hold
// the screen until Enter.
void IpToolDevice::ReportOperationDone(const std::string& text, bool wait) {
  ConsoleWrite(text.empty() ? std::string("INFO! Operation done.\r\n") : "INFO! Operation done (" + text + ").\r\n");
  if (wait) WaitForEnter();
}

}  // namespace netassign
