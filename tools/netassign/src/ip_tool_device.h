#pragma once
// What netassign does to one camera (temporary and persistent IP, DHCP and
// persistent-IP switches, restart) and the interactive screens around it.
// Each action speaks in one of two voices: the menu's (reports, then waits
// for Enter) or the command line's (one INFO! or ERROR! line, no wait).
#include <cstdint>
#include <string>

#include "gvcp_client.h"
#include "gvcp_device.h"

namespace netassign {

struct IpSettings {
  std::uint32_t address = 0;
  std::uint32_t subnetMask = 0;
  std::uint32_t gateway = 0;
  bool IsSet() const { return address != 0 || subnetMask != 0 || gateway != 0; }
};

struct MenuChoice {
  int option = 255;  // 1 to 8 once the menu ran
  bool toggleDhcp = false;
  bool togglePersistentIp = false;
  bool restart = false;
  IpSettings temporary;
  IpSettings persistent;
};

class IpToolDevice {
 public:
  IpToolDevice(GvcpDevice& device, GvcpClient& client) : device_(device), client_(client) {}

  // Camera actions.
  bool RunMenuAction(const MenuChoice& choice);
  bool SetTemporaryIp(const IpSettings& settings, bool interactive);
  bool SetPersistentIp(const IpSettings& settings, bool interactive);
  bool ToggleIpConfigBit(std::uint32_t mask, std::uint32_t shift, bool interactive);
  bool RestartDevice(bool interactive);
  bool IsDhcpEnabled() const;
  bool IsPersistentIpEnabled() const;
  // Connects, reads the persistent address and checks it is a host address.
  bool CheckPersistentIpValid(bool interactive);
  // Interactive reports wait for Enter; from the command line only the
  // given error line is printed.
  void ReportConnectFailure(bool interactive, const std::string& commandLineText);
  void ReportOperationError(bool interactive, const std::string& text);
  void ReportOperationDone(const std::string& text, bool wait);

  // Interactive screens.
  MenuChoice ShowDeviceMenu();
  void PrintDeviceHeader();
  IpSettings ReadIpSettings();
  std::uint32_t ReadAddressInput(const std::string& prompt, const std::string& defaultText, bool& aborted,
                                 bool checkHost);
  void ShowNetworkInterfaces();

  GvcpDevice& device() { return device_; }
  GvcpClient& client() { return client_; }

 private:
  bool Write(std::uint32_t address, std::uint32_t value);
  bool Read(std::uint32_t address, std::uint32_t& value);

  GvcpDevice& device_;
  GvcpClient& client_;
};

// The eight-entry menu; returns the option (1 to 8). At the end of input the
// answer is 8 (Exit).
int RunMainMenu(IpToolDevice& device);

}  // namespace netassign
