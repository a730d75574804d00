// The interactive screens of IpToolDevice: the camera header, the menu, the
// address prompts and the adapter list.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "console_select/console_io.h"
#include "console_select/device_selection_handler.h"
#include "device_backend.h"
#include "ip_tool_device.h"

namespace netassign {
namespace {

const std::string kSeparator(33, '-');
// The position gives the option number: entry i is shown as i + 1. The order must match the cases
// in ShowDeviceMenu and RunMenuAction, and Exit must stay at kExitOption.
const char* const kMenuEntries[8] = {"Temporary IP",   "Persistent IP",           "Toggle DHCP", "Toggle Persistent IP",
                                     "Restart Device", "Show Network Interfaces", "Main Menu",   "Exit"};
constexpr int kExitOption = 8;

void Separator() { ConsoleWrite(kSeparator + "\r\n"); }

// A leading decimal int as a standard string-to-int conversion reads it;
// false without digits or out of the int range.
bool LeadingInt(const std::string& text, int& value) {
  // Cleared first because strtol sets errno only on failure. Text after the digits is ignored, so
  // "3x" gives 3. Where long is wider than int, 3000000000 passes strtol without ERANGE and is
  // caught by the INT_MAX test.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Prints the menu once and asks until a number from 1 to 8 is entered, so callers need no range
// check. Ended input counts as Exit; asking again would loop forever.
int RunMainMenu(IpToolDevice&) {
  Separator();
  for (int i = 0; i < 8; ++i) {
    // The first two entries are bare nouns and need the word "Set"; the others read as they stand.
    const std::string verb = i < 2 ? "\" to Set " : "\" to ";
    ConsoleWrite("| (enter \"" + std::to_string(i + 1) + verb + kMenuEntries[i] + ")\r\n");
  }
  for (;;) {
    ConsoleWrite("> ");
    std::string line;
    if (!ReadConsoleLine(line)) return kExitOption;  // input has ended: leave
    int option = 0;
    if (LeadingInt(line, option) && option >= 1 && option <= 8) return option;
    ConsoleWrite("ERROR! Invalid Input!\r\n");
  }
}

// Collects the user's choice without changing the camera; RunMenuAction does that later from the
// returned record. Showing the network interfaces is the exception and is done right here.
MenuChoice IpToolDevice::ShowDeviceMenu() {
  MenuChoice choice;
  PrintDeviceHeader();
  choice.option = RunMainMenu(*this);
  switch (choice.option) {
    case 1: choice.temporary = ReadIpSettings(); break;
    case 2: choice.persistent = ReadIpSettings(); break;
    case 3: choice.toggleDhcp = true; break;
    case 4: choice.togglePersistentIp = true; break;
    case 5: choice.restart = true; break;
    case 6: ShowNetworkInterfaces(); break;
    default: break;
  }
  return choice;
}

// Prints the camera's state and, where possible, connects briefly to read the persistent
// addresses, which are kept in registers on the camera.
void IpToolDevice::PrintDeviceHeader() {
  Separator();
  ConsoleWrite("| " + Upper(device_.GetManufacturerName()) + " " + device_.GetModelName() + " [" +
               device_.GetSerialNumber() + "]\r\n");
  Separator();

  bool connectable = false;
  IpSettings persistent;
  {
    // A temporary handler over the same client supplies the adapter list for the duplicate check.
    // The binding function goes in first, then Init supplies the client.
    CDeviceSelectionHandler handler(&BindDeviceAdapterBackend);
    handler.Init(&client_);
    const auto duplicates = CheckDuplicateIp(handler.GetDeviceAdapters());
    // With a duplicate address a command could reach the wrong camera, so no connection is tried.
    // A camera that is already connected is skipped as well, so the Disconnect below closes only a
    // channel opened here.
    if (!ContainsIpAddress(duplicates, device_.GetIpAddress()) && device_.IsReachable(true) && !device_.IsConnected()) {
      device_.Connect();
      if (device_.IsConnected()) {
        connectable = true;
        if (device_.IsIpConfigEnabled(gvcp::kIpConfigPersistent)) {
          Read(gvcp::kPersistentIp, persistent.address);
          Read(gvcp::kPersistentSubnetMask, persistent.subnetMask);
          Read(gvcp::kPersistentGateway, persistent.gateway);
        }
        // Gives control back before the menu appears; the menu actions open connections of their
        // own.
        device_.Disconnect();
      }
    }
  }
  ConsoleWrite(std::string("| Connectable: ") + (connectable ? "Yes" : "No") + "\r\n");

  Separator();
  ConsoleWrite("| Device current IP configuration\r\n");
  PrintCheckboxLine("LLA", device_.IsIpConfigEnabled(gvcp::kIpConfigLla));
  PrintCheckboxLine("DHCP", device_.IsIpConfigEnabled(gvcp::kIpConfigDhcp));
  PrintCheckboxLine("PersistentIp", device_.IsIpConfigEnabled(gvcp::kIpConfigPersistent));

  Separator();
  ConsoleWrite(device_.IsReachable(false) ? "| Device current IP\r\n"
                                          : "| Device current IP [WARNING! Not on the same network subnet!]\r\n");
  PrintIpSettings(device_.GetIpAddress(), device_.GetSubnetMask(), device_.GetGateway());

  if (device_.IsIpConfigEnabled(gvcp::kIpConfigPersistent)) {
    Separator();
    ConsoleWrite("| Device persistent IP\r\n");
    // These values were read during the short connection above. Without one, persistent still has
    // its default values.
    PrintIpSettings(persistent.address, persistent.subnetMask, persistent.gateway);
  }
}

// An abort at any of the three prompts drops what was entered before and returns default settings,
// which RunMenuAction recognises as not set. The camera's current values are offered as defaults.
IpSettings IpToolDevice::ReadIpSettings() {
  IpSettings s;
  bool aborted = false;
  s.address = ReadAddressInput("Enter IP Address ", FormatIpAddress(device_.GetIpAddress()), aborted, true);
  if (aborted) return {};
  s.subnetMask = ReadAddressInput("Enter Subnet Mask ", FormatIpAddress(device_.GetSubnetMask()), aborted, false);
  if (aborted) return {};
  s.gateway = ReadAddressInput("Enter Default Gateway ", FormatIpAddress(device_.GetGateway()), aborted, false);
  if (aborted) return {};
  return s;
}

// Asks until an address parses or the user aborts. The 0 returned on abort is no answer in itself:
// the caller must look at aborted, which is only ever set to true here and so has to start as
// false.
std::uint32_t IpToolDevice::ReadAddressInput(const std::string& prompt, const std::string& defaultText, bool& aborted,
                                             bool checkHost) {
  ConsoleWrite(prompt + "[" + defaultText + "] [a - Abort operation]" + "\n\r");
  for (;;) {
    std::string line;
    if (!ReadConsoleLine(line)) {  // input has ended: abort
      aborted = true;
      return 0;
    }
    line = Lower(line);
    if (line == "abort" || line == "a") {
      aborted = true;
      return 0;
    }
    // Enter alone takes the default, which then passes the same parsing as typed text, so an
    // unsuitable default is refused too.
    if (line.empty()) line = defaultText;
    std::uint32_t address = 0;
    if (ParseIpAddress(line, address, checkHost)) return address;
    ConsoleWrite("Invaild IP format!\n\r");
  }
}

// Only displays the host's adapters, numbered from 1; the numbers are not used for a choice. The
// query is static and needs no started client.
void IpToolDevice::ShowNetworkInterfaces() {
  const auto adapters = GvcpClient::GetNetworkInterfaces();
  ConsoleWrite("\r\n");
  int n = 0;
  for (const auto& a : adapters) {
    ConsoleWrite("[" + std::to_string(++n) + "] " + a.description + "\r\n");
    ConsoleWrite(" IP Address: " + a.ipAddress + "\r\n");
    ConsoleWrite(" Subnet Mask: " + a.ipMask + "\r\n");
    ConsoleWrite("---\r\n");
  }
  WaitForEnter();
}

}  // namespace netassign
