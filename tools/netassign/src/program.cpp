/*
 * Runs the tool either as a menu loop, when there are no arguments, or as one command-line action.
 * Arguments are checked first, so a refused command ends before the client exists. After that the
 * client starts, the handler is bound to it, and an interrupt callback is registered that can
 * disconnect held cameras. Both modes find a camera by MAC address in the client's records, wrap
 * it in a short-lived IpToolDevice and act through that. The shutdown at the end is shared by both
 * modes, and a query's answer is printed after it.
 */
#include "program.h"

#include <cstdio>
#include <string>

#include "command_line.h"
#include "console_select/console_io.h"
#include "console_select/device_selection_handler.h"
#include "console_select/interrupt_release.h"
#include "device_backend.h"
#include "gvcp_client.h"
#include "ip_tool_device.h"

namespace netassign {
namespace {

constexpr std::uint32_t kHeartbeatPeriodMs = 1000;
constexpr int kExitOk = 0, kExitFailed = 1, kExitEnabled = 2, kExitDisabled = 3;

// Two nested loops: the outer one picks a camera from the table, the inner one shows that camera's
// menu until the user leaves it. backToTable is cleared on each outer pass, so a plain break from
// the inner loop (option 8) ends both, while option 7, a vanished camera or a successful restart
// sets it and brings the table back.
void RunInteractive(GvcpClient& client, CDeviceSelectionHandler& handler) {
  PrintTitleBanner(kTitle, kVersion);
  for (bool backToTable = true; backToTable;) {
    backToTable = false;
    std::uint32_t heartbeat = 0;
    auto* chosen = static_cast<GvcpDevice*>(handler.SelectDevice(heartbeat, false, false));
    if (chosen == nullptr) break;
    // The MAC is copied out because it stays usable as a key after a discovery, which the chosen
    // pointer may not.
    const std::uint64_t mac = chosen->GetMacAddress();
    // Every discovery rebuilds the records: the camera is looked up afresh.
    for (;;) {
      GvcpDevice* device = client.FindDeviceByMac(mac);
      if (device == nullptr) {
        ConsoleWrite("\r\n");
        backToTable = true;
        break;
      }
      IpToolDevice tool(*device, client);
      const MenuChoice choice = tool.ShowDeviceMenu();
      if (choice.option == 8) break;
      if (choice.option == 7) {
        ConsoleWrite("\r\n");
        backToTable = true;
        break;
      }
      // Only a restart that succeeded leaves the menu. A failed one falls through to the discovery
      // below and shows the same camera's menu again.
      if (tool.RunMenuAction(choice) && choice.option == 5) {
        ConsoleWrite("\r\n");  // restarting: it has to be chosen again
        backToTable = true;
        break;
      }
      client.Discover(gvcp::kDiscoveryFlags);
    }
  }
  ConsoleWrite("\r\nPress Enter to continue ...");
  ReadConsoleChar();
  ConsoleWrite("\r\n");
}

// One action on the camera named by options.serialNumber.
int RunAction(const CommandLineOptions& o, GvcpClient& client, CDeviceSelectionHandler& handler, const char*& answer) {
  // The lookup below searches the client's records, so a discovery has to fill them first.
  handler.GetDeviceSource().DiscoverDevices(3.0);
  GvcpDevice* device = client.FindDeviceByMac(o.serialNumber);
  if (device == nullptr) {
    // Sixteen hex digits of a 64-bit value plus the NUL. The format pads to 12 digits, so
    // 0xF31000001 prints as 000F31000001.
    char id[17];
    std::snprintf(id, sizeof id, "%012llX", static_cast<unsigned long long>(o.serialNumber));
    ConsoleWrite(std::string("ERROR! No device with serial number ") + id + " answered.\r\n");
    return kExitFailed;
  }
  IpToolDevice tool(*device, client);
  auto status = [](bool ok) { return ok ? kExitOk : kExitFailed; };
  // The order of these tests decides between options that share a flag: persist with addresses
  // writes them, persist with toggle flips the switch, and persist alone falls through to the
  // query.
  if (o.temp && o.ipGiven) return status(tool.SetTemporaryIp(o.settings, false));
  if (o.persist && o.ipGiven) return status(tool.SetPersistentIp(o.settings, false));
  if (o.persist && o.toggle) return status(tool.ToggleIpConfigBit(gvcp::kIpConfigPersistent, 0, false));
  // A query only stores its text in answer, and RunNetassign prints it once the client has
  // stopped. The texts are literals, so the pointer outlives this call.
  auto query = [&answer](bool enabled) {
    answer = enabled ? "Enabled\r\n" : "Disabled\r\n";
    return enabled ? kExitEnabled : kExitDisabled;
  };
  if (o.persist) return query(tool.IsPersistentIpEnabled());
  if (o.dhcp && o.toggle) return status(tool.ToggleIpConfigBit(gvcp::kIpConfigDhcp, 1, false));
  if (o.dhcp) return query(tool.IsDhcpEnabled());
  if (o.restart) return status(tool.RestartDevice(false));
  return kExitOk;
}

// What is wrong with the arguments, answered before any socket opens: the
// usage where something is missing, then the line that says what, last.
// 0 when the arguments are usable.
int RefuseArguments(const CommandLineOptions& o) {
  auto refuse = [](bool usage, const std::string& why) {
    if (usage) {
      PrintUsage();
      ConsoleWrite("\r\n");
    }
    ConsoleWrite("ERROR! " + why + "\r\n");
    return kExitFailed;
  };
  if (!o.unknownOption.empty())
    return refuse(false, "Unknown option " + o.unknownOption + " (-help lists the options).");
  // Listing needs no camera, so it passes before the identifier and address checks, yet an unknown
  // option still refuses it.
  if (o.list) return kExitOk;
  if (o.identifierMissing) return refuse(true, o.optionWord + " needs the camera's MAC address.");
  // Zero stands for an identifier that gave no usable MAC address; the extra hint appears only
  // when there is a text to quote.
  if (o.serialNumber == 0) {
    ConsoleWrite("ERROR! Invalid serial number specified.\r\n");
    // A camera's own serial number is no MAC address: say what is wanted.
    if (!o.badIdentifier.empty())
      ConsoleWrite("\"" + o.badIdentifier +
                   "\" is not a MAC address: name the camera by its MAC address, as -list prints it "
                   "(00:0F:31:00:00:01 or 000F31000001).\r\n");
    ConsoleWrite("Prodecure terminated.\r\n");
    return kExitFailed;
  }
  if (o.addressesShort)
    return refuse(true, o.optionWord + " needs the new IP address, subnet mask and default gateway.");
  if (o.ipInvalid) {
    ConsoleWrite("ERROR! Invalid IP address specified.\r\n");
    ConsoleWrite("Prodecure terminated.\r\n");
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int RunNetassign(int argc, const char* const* argv) {
  CommandLineOptions options;
  if (argc > 1) {
    ParseCommandLine(options, argc, argv);
    // Help wins over every argument error, so it prints the usage and returns 0 even beside a bad
    // option.
    if (options.help) {
      PrintUsage();
      return kExitOk;
    }
    if (const int refused = RefuseArguments(options); refused != kExitOk) return refused;
  }

  InterruptRelease interrupts;  // before the client starts its threads
  GvcpClient client;
  CDeviceSelectionHandler handler(&BindDeviceAdapterBackend);
  client.Start(kHeartbeatPeriodMs);
  handler.Init(&client);
  // Some prompts wait while an action holds a camera's control channel
  // (the persistent-address check, an error report): an interrupt there
  // gives it up as the action would have.
  interrupts.Hold([&client] {
    bool gaveBack = false;
    for (GvcpDevice* device : client.GetDevices())
      if (device->IsConnected()) {
        client.Disconnect(device);
        gaveBack = true;
      }
    return gaveBack;
  });

  int status = kExitOk;
  const char* answer = nullptr;
  if (argc <= 1) {
    RunInteractive(client, handler);
  } else if (options.list) {
    auto& source = handler.GetDeviceSource();
    source.DiscoverDevices(3.0);
    const auto adapters = source.GetDeviceAdapters();
    if (adapters.empty()) {
      ConsoleWrite("ERROR! No camera answered the discovery.\r\n");
      status = kExitFailed;
    } else {
      PrintDeviceTable(adapters);
    }
  } else {
    status = RunAction(options, client, handler, answer);
  }
  // The callback walks the client's devices, so it is dropped before the client stops.
  interrupts.Drop();
  client.Stop();
  if (answer != nullptr) ConsoleWrite(answer);
  return status;
}

}  // namespace netassign
