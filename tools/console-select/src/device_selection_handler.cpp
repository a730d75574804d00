/*
 * Leads the user from discovery to one camera, to all of them or to none. RunSelectionPrompt
 * repeats discovery and prompt until there is an answer, ChooseDevice checks for an address
 * conflict, connects and prints the summary, and SelectDevice turns the result into the backend's
 * device pointer or fills allDevices. Init has to succeed before SelectDevice, because it runs the
 * binder and then fills the source that the other steps read from.
 */
#include "console_select/device_selection_handler.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console_select/console_io.h"

namespace {

// Offset and size end at byte 240, inside the 256-byte acknowledgement, so the copy below needs no
// length check.
constexpr std::size_t kSerialOffset = 224;
constexpr std::size_t kSerialSize = 16;

}  // namespace

std::uint64_t ParseAckSerialNumber(const std::array<std::uint8_t, 256>& ack) {
  // The extra zeroed byte terminates the text even when the serial number fills all 16 bytes.
  char text[kSerialSize + 1] = {};
  std::memcpy(text, ack.data() + kSerialOffset, kSerialSize);
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // strtoull would accept a minus sign and return the negated value, so the blanks are skipped by
  // hand to find the sign first.
  if (*p == '-') return 0;  // no unsigned serial number
  errno = 0;
  char* end = nullptr;
  // Read as hexadecimal up to the first other character: "12345" gives 74565 and "12G4" gives 18.
  // errno is cleared before because strtoull sets it only on overflow.
  const unsigned long long value = std::strtoull(p, &end, 16);
  if (end == p || errno == ERANGE) return 0;
  return value;
}

CDeviceSelectionHandler::CDeviceSelectionHandler(Binder binder, DeviceTableTexts texts)
    : binder_(std::move(binder)), texts_(std::move(texts)) {}

bool CDeviceSelectionHandler::Init(void* newBackend) {
  // A repeated call keeps the first backend and returns true; a null backend or an empty binder
  // leaves the handler uninitialised and returns false.
  if (initialized || newBackend == nullptr || !binder_) return initialized;
  backend = newBackend;
  // The binder has to run before the two assignments below, so that source receives the callables
  // it has bound.
  binder_(*this);
  source.DiscoverDevices = DiscoverDevices;
  source.GetDeviceAdapters = GetDeviceAdapters;
  initialized = true;
  allSelected = false;
  ipConflict = false;
  allDevices.clear();
  return true;
}

Olvara::DeviceAdapterList BuildDeviceAdapterList(const CDeviceSelectionHandler& handler, std::size_t count) {
  Olvara::DeviceAdapterList list;
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Olvara::DeviceAdapter a;
    // Assigns only the DeviceOperations part of the handler. The addresses below are stored as
    // they are now; CheckDuplicateIp compares these stored values.
    static_cast<Olvara::DeviceOperations&>(a) = handler;
    a.index = static_cast<std::uint32_t>(i);
    a.macAddress = handler.GetMacAddress(a.index);
    a.ipAddress = handler.GetIpAddress(a.index);
    a.valid = true;
    list.push_back(std::move(a));
  }
  return list;
}

bool RunSelectionPrompt(DeviceSource& source, std::int32_t& choice, const DeviceTableTexts& texts) {
  for (;;) {
    source.DiscoverDevices(3.0);
    const auto list = source.GetDeviceAdapters();
    if (list.empty()) {
      if (AskYesNo("No cameras found. Rescan?", true)) continue;
      return false;
    }
    // Declared inside the loop because the prompt only sets these flags: a rescan request must not
    // carry over into the next round.
    bool rescan = false, all = false, declined = false;
    const auto r = PromptDeviceIndex(list, rescan, all, declined, texts);
    if (declined) {
      ConsoleWrite("No camera chosen.\n");
      return false;
    }
    if (rescan) {
      ConsoleWrite("\n");
      ConsoleWrite("\n");
      continue;
    }
    if (all) {
      // -1 cannot collide with a camera, as the prompt returns only positions from 0 upwards.
      choice = -1;
      return true;
    }
    if (!r.second) {
      // At the end of input the dialogue is over; nothing was mistyped.
      if (!ConsoleInputEnded()) ConsoleWrite("Not a valid number\n");
      return false;
    }
    choice = r.first;
    return true;
  }
}

Olvara::DeviceAdapter ChooseDevice(DeviceSource& source, std::uint32_t& heartbeatOut, bool connect, bool showAsic,
                                   const DeviceTableTexts& texts) {
  Olvara::DeviceAdapter none;
  std::int32_t choice = 0;
  if (!RunSelectionPrompt(source, choice, texts)) return none;
  ConsoleWrite("\n");
  const auto list = source.GetDeviceAdapters();
  if (choice == -1) {
    none.allSelected = true;
    return none;
  }
  // The list was read without a discovery in between, but the backend's
  // receive threads may have changed it; a vanished position chooses nothing.
  if (static_cast<std::size_t>(choice) >= list.size()) return none;
  const Olvara::DeviceAdapter chosen = list[static_cast<std::size_t>(choice)];
  const auto index = static_cast<std::uint32_t>(choice);

  if (connect) {
    // Checked on a freshly read list and before connecting, since a shared address does not
    // identify one camera.
    if (!chosen.usb && ContainsIpAddress(CheckDuplicateIp(source.GetDeviceAdapters()), chosen.GetIpAddress(index))) {
      PrintIpConflictMessage(texts);
      none.ipConflict = true;
      return none;
    }
    // The camera's own time-out, before the connect puts the backend's
    // there; the tool keeps its heartbeat going and leaves the time-out
    // as it is, so that control comes free within it whatever ends the tool.
    std::uint32_t own = 0;
    const bool ownRead = chosen.GetHeartbeatTimeout(index, own);
    if (!chosen.Connect(index)) {
      ConsoleWrite("Can not connect to " + chosen.GetModelName(index) +
                   (chosen.usb ? " camera with serial number " + chosen.serialNumber
                               : " camera with IP address " + FormatIpAddress(chosen.GetIpAddress(index))) +
                   "\n");
      return none;
    }
    // Written only after a successful connect; otherwise the caller's value stays.
    if (ownRead) heartbeatOut = own;
    ConsoleWrite("Successfully connected to device: \n\n");
  }
  PrintDeviceSummary(chosen);
  if (showAsic) PrintAsicFirmwareInfo(chosen, index);
  return chosen;
}

void* CDeviceSelectionHandler::SelectDevice(std::uint32_t& heartbeatOut, bool connect, bool showAsic) {
  allDevices.clear();
  if (!initialized) {
    ConsoleWrite("ERROR! CDeviceSelectionHandler:SelectDevice, first execute CDeviceSelectionHandler::Init\n");
    return nullptr;
  }
  const Olvara::DeviceAdapter r = ChooseDevice(source, heartbeatOut, connect, showAsic, texts_);
  if (r.valid) return r.usb && FindDeviceBySerial ? FindDeviceBySerial(r.serialNumber) : FindDevice(r.macAddress);
  if (r.allSelected) {
    // One shared address already yields two entries, the first holder and the second, so this is
    // true for any duplicate.
    if (CheckDuplicateIp(source.GetDeviceAdapters()).size() >= 2) {
      ipConflict = true;
      PrintIpConflictMessage(texts_);
      return nullptr;
    }
    for (const auto& record : GetDiscoveryRecords()) {
      AllDeviceEntry e;
      e.discoveryAck = record.ack;
      e.hostAddress = record.hostAddress;
      e.hostAddressCopy = record.hostAddress;
      e.serialNumber = ParseAckSerialNumber(record.ack);
      allDevices.push_back(e);
    }
    // The return value is null here too, so the caller has to look at allSelected to tell "all"
    // from no choice.
    allSelected = true;
  }
  return nullptr;
}
