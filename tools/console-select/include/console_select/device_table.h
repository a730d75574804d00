#pragma once
// The device table, the duplicate-address warning, the chosen camera's
// summary and ASIC firmware lines, and the index prompt.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console_select/device_adapter.h"

// One row of the duplicate-address warning.
struct DuplicateIpEntry {
  std::uint32_t ipAddress = 0;
  std::uint64_t macAddress = 0;
  std::int32_t index = -1;    // position in the unsorted adapter list, -1 when none
  std::string ipConfigText;   // FormatIpConfigFlags of that adapter
};

// The texts in which two tools' tables differ.
struct DeviceTableTexts {
  std::string reachableHeader = "Accessible";
  std::string conflictMiddleLine = "Firmware Update procedure terminated.\r\n";
};

// "   (L,D,P)" with each flag present only when set: "   (,D)", "   ()".
std::string FormatIpConfigFlags(const Olvara::DeviceAdapter& adapter, std::uint32_t index);
std::int32_t FindAdapterByMac(const Olvara::DeviceAdapterList& list, std::uint64_t mac);
// One entry per adapter that shares its address with another, ordered by
// address.
std::vector<DuplicateIpEntry> CheckDuplicateIp(const Olvara::DeviceAdapterList& list);
bool ContainsIpAddress(const std::vector<DuplicateIpEntry>& entries, std::uint32_t address);

void PrintDuplicateIpWarning(const std::vector<DuplicateIpEntry>& entries);
void PrintIpConflictMessage(const DeviceTableTexts& texts = {});
// The table (lines end in a bare "\n"), then the warning when addresses repeat.
// A USB3 Vision camera's row shows "USB3 Vision" and its serial number in
// place of its address, configuration and MAC.
void PrintDeviceTable(const Olvara::DeviceAdapterList& list, const DeviceTableTexts& texts = {});
void PrintDeviceSummary(const Olvara::DeviceAdapter& adapter);
void PrintAsicFirmwareInfo(const Olvara::DeviceAdapter& adapter, std::uint32_t index);

// Reads an answer: R, r, Y, y or an empty line set `rescan`; all, ALL, All
// set `all`; otherwise a leading decimal number. The result's second member
// is false for input without a number in the int range and at end of input.
std::pair<std::int32_t, bool> ReadIndexInput(bool& rescan, bool& all);
// As above; N or n (no rescan, and no camera) sets `declined`, with false.
std::pair<std::int32_t, bool> ReadIndexInput(bool& rescan, bool& all, bool& declined);
// The table, the prompt, and an answer that is a valid position (or a
// rescan / all request) in `list`.
std::pair<std::int32_t, bool> PromptDeviceIndex(const Olvara::DeviceAdapterList& list, bool& rescan, bool& all,
                                                const DeviceTableTexts& texts = {});
std::pair<std::int32_t, bool> PromptDeviceIndex(const Olvara::DeviceAdapterList& list, bool& rescan, bool& all,
                                                bool& declined, const DeviceTableTexts& texts = {});
