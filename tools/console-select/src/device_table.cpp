/*
 * Prints the camera table, its duplicate-address warning and the details of a chosen camera, and
 * reads the index answer. PromptDeviceIndex ties these together: it prints the table, reads one
 * line through ReadIndexInput and accepts only a position inside the list. The position of a row
 * is both the number the user types and the index passed to the adapter's operations, so the list
 * must keep its order between table and answer. Rescan, all and declined travel in flags beside
 * the returned pair; they are only ever set here, so callers must start them at false.
 */
#include "console_select/device_table.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "console_select/console_io.h"

namespace {

// Fixed minimum widths: a longer value is written whole.
struct Left {
  int width;
  // A reference, often to a temporary string, so a Left must be used up within the expression that
  // creates it.
  const std::string& text;
};
// A column's width: its usual width, or wide enough for its longest text
// and two blanks before the next column.
int ColumnWidth(int usual, const std::vector<std::string>& texts) {
  // With a usual width of 10, a text of 8 characters keeps 10, while one of 12 widens the column
  // to 14.
  int width = usual;
  for (const auto& t : texts) width = std::max(width, static_cast<int>(t.size()) + 2);
  return width;
}
std::ostream& operator<<(std::ostream& out, const Left& field) {
  return out << std::left << std::setw(field.width) << field.text;
}
struct Right {
  int width;
  long long value;
};
std::ostream& operator<<(std::ostream& out, const Right& field) {
  return out << std::right << std::setw(field.width) << field.value;
}

std::string Flags(const Olvara::DeviceAdapter& adapter, std::uint32_t index) {
  std::string text = "(";
  if (adapter.IsLlaEnabled(index)) text += "L";
  // The comma belongs to the flag and not to a separator, so D without L reads "(,D)". With all
  // flags set the text has 7 characters and fits the table's column of 10.
  if (adapter.IsDhcpEnabled(index)) text += ",D";
  if (adapter.IsPersistentIpEnabled(index)) text += ",P";
  return text + ")";
}

}  // namespace

std::string FormatIpConfigFlags(const Olvara::DeviceAdapter& adapter, std::uint32_t index) {
  return "   " + Flags(adapter, index);
}

std::int32_t FindAdapterByMac(const Olvara::DeviceAdapterList& list, std::uint64_t mac) {
  // The first match wins when a MAC occurs more than once.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].macAddress == mac) return static_cast<std::int32_t>(i);
  return -1;
}

std::vector<DuplicateIpEntry> CheckDuplicateIp(const Olvara::DeviceAdapterList& list) {
  std::vector<DuplicateIpEntry> entries;
  if (list.size() < 2) return entries;
  // Sort positions rather than adapters: copies of fifteen callables each are
  // not needed to compare addresses. Equal addresses keep discovery order.
  // USB3 Vision cameras have no address to share.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!list[i].usb) order.push_back(i);
  // Sorting puts equal addresses next to each other, which the single pass below depends on.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return list[a].ipAddress < list[b].ipAddress; });

  auto add = [&](const Olvara::DeviceAdapter& adapter) {
    DuplicateIpEntry e;
    e.ipAddress = adapter.ipAddress;
    e.macAddress = adapter.macAddress;
    // The adapter comes from this same list, so the lookup finds a position and the cast below
    // never receives -1.
    e.index = FindAdapterByMac(list, adapter.macAddress);
    e.ipConfigText = FormatIpConfigFlags(adapter, static_cast<std::uint32_t>(e.index));
    entries.push_back(std::move(e));
  };
  std::size_t first = 0, further = 0;  // the current run of equal addresses
  // Compares each camera with the head of its run. For sorted addresses A, A, B, B, q=1 adds the
  // first two; q=2 differs and moves first to 2; q=3 adds the last two. With fewer than two
  // network cameras the loop does not run.
  for (std::size_t q = 1; q < order.size(); ++q) {
    const auto& runHead = list[order[first]];
    const auto& candidate = list[order[q]];
    if (candidate.ipAddress == runHead.ipAddress) {
      // The head is added only with its first duplicate, so an address used once leaves no entry
      // and a run of three gives three.
      if (further == 0) add(runHead);
      add(candidate);
      ++further;
    } else {
      // Skips the whole finished run and lands on q: after A, A, A the next address at q=3 gives 0
      // + 2 + 1 = 3.
      first += further + 1;
      further = 0;
    }
  }
  return entries;
}

bool ContainsIpAddress(const std::vector<DuplicateIpEntry>& entries, std::uint32_t address) {
  return std::any_of(entries.begin(), entries.end(), [&](const DuplicateIpEntry& e) { return e.ipAddress == address; });
}

void PrintDuplicateIpWarning(const std::vector<DuplicateIpEntry>& entries) {
  ConsoleWrite("WARNING! Multiple devices with identical IP address detected:\n\n");
  std::ostringstream head;
  head << "Index" << "    " << Left{26, "IP Configuration"} << Left{17, "MAC"};
  const std::string header = head.str();
  // The underline takes the padded header's length, 5 + 4 + 26 + 17 = 52 characters.
  ConsoleWrite(header + "\n" + std::string(header.size(), '='));
  ConsoleWrite("\n");
  for (const auto& e : entries) {
    std::ostringstream row;
    row << Right{5, e.index} << "    " << Left{26, FormatIpAddress(e.ipAddress) + e.ipConfigText}
        << Left{17, FormatMacAddress(e.macAddress)} << "\n";
    ConsoleWrite(row.str());
  }
  ConsoleWrite("\n\n");
}

void PrintIpConflictMessage(const DeviceTableTexts& texts) {
  ConsoleWrite("Selected device has IP address in conflict.\n");
  // This text brings its own line end; its default "\r\n" reaches the console as "\n".
  ConsoleWrite(texts.conflictMiddleLine);
  ConsoleWrite("Please use netassign tool to resolve conflict.\n");
}

void PrintDeviceTable(const Olvara::DeviceAdapterList& list, const DeviceTableTexts& texts) {
  const auto entries = CheckDuplicateIp(list);
  std::vector<std::string> vendors, models, versions;
  // The texts are collected before anything is formatted, because the widths of the header depend
  // on the longest entry of each column.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    vendors.push_back(list[i].GetManufacturerName(index));
    models.push_back(list[i].GetModelName(index));
    versions.push_back(list[i].GetDeviceVersion(index));
  }
  const int vendorWidth = ColumnWidth(10, vendors), modelWidth = ColumnWidth(16, models);
  const int versionWidth = ColumnWidth(22, versions);
  std::ostringstream out;
  out << "Index" << "    " << Left{vendorWidth, "Vendor"} << Left{modelWidth, "Model"} << Left{26, "IP Configuration"}
      << Left{20, "MAC"} << Left{versionWidth, "Version"} << Left{15, texts.reachableHeader} << "\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& a = list[i];
    const auto index = static_cast<std::uint32_t>(i);
    out << Right{5, static_cast<long long>(i)} << "    " << Left{vendorWidth, vendors[i]} << Left{modelWidth, models[i]};
    // Both branches fill 46 characters, 26 + 20 or 16 + 10 + 20, so the version column lines up
    // for either kind of camera.
    if (a.usb)
      out << Left{26, "USB3 Vision"} << Left{20, a.serialNumber};
    else
      out << Left{16, FormatIpAddress(a.GetIpAddress(index))} << Left{10, Flags(a, index)}
          << Left{20, FormatMacAddress(a.GetMacAddress(index))};
    out << Left{versionWidth, versions[i]}
        << Left{15, a.IsReachable(index, true) ? "Yes" : "No"} << "\n";
  }
  out << "\n";
  // Written in one call, so that output from another thread cannot land between the rows.
  ConsoleWrite(out.str());
  if (!entries.empty()) PrintDuplicateIpWarning(entries);
}

void PrintDeviceSummary(const Olvara::DeviceAdapter& adapter) {
  // Uses the position stored in the adapter, so the adapter must come from a list that filled its
  // index.
  const auto i = adapter.index;
  const std::string vendor = adapter.GetManufacturerName(i), model = adapter.GetModelName(i);
  const std::string version = adapter.GetDeviceVersion(i);
  const int vendorWidth = ColumnWidth(12, {vendor}), modelWidth = ColumnWidth(12, {model});
  std::ostringstream out;
  const std::string where = adapter.usb ? adapter.serialNumber : FormatIpAddress(adapter.GetIpAddress(i));
  const int whereWidth = ColumnWidth(16, {where});
  out << Left{vendorWidth, "Vendor"} << Left{modelWidth, "Model"} << Left{whereWidth, adapter.usb ? "Serial" : "IP"}
      << Left{16, "Version"} << "\n"
      << Left{vendorWidth, vendor} << Left{modelWidth, model} << Left{whereWidth, where} << Left{16, version} << "\n\n";
  ConsoleWrite(out.str());
}

void PrintAsicFirmwareInfo(const Olvara::DeviceAdapter& adapter, std::uint32_t index) {
  std::uint32_t counter = 0, current = 0, newest = 0;
  // The reads stop at the first failure. All three lines then show "-", as they do when either
  // firmware value is zero, even if the counter was read.
  const bool read = adapter.ReadRegister(index, 0xA180, counter) && adapter.ReadRegister(index, 0xA184, current) &&
                    adapter.ReadRegister(index, 0xA188, newest);
  // The leading blanks align the colons: each label has 21 characters, more than the field width
  // of 15, so setw adds nothing.
  const std::string labels[3] = {"AsicFwUpdateCounter: ", "      AsicCurrentFw: ", "       AsicNewestFw: "};
  std::ostringstream out;
  if (read && current != 0 && newest != 0) {
    out << Left{15, labels[0]} << counter << "\n"
        << Left{15, labels[1]} << FormatIpAddress(current) << "\n"
        << Left{15, labels[2]} << FormatIpAddress(newest) << "\n";
  } else {
    for (const auto& label : labels) out << Left{15, label} << "-" << "\n";
  }
  out << "\n";
  ConsoleWrite(out.str());
}

std::pair<std::int32_t, bool> ReadIndexInput(bool& rescan, bool& all) {
  bool declined = false;
  // Without the flag, a declined answer looks like an invalid one to the caller: both give {0,
  // false}.
  return ReadIndexInput(rescan, all, declined);
}

std::pair<std::int32_t, bool> ReadIndexInput(bool& rescan, bool& all, bool& declined) {
  std::string line;
  if (!ReadConsoleLine(line)) return {0, false};
  if (line == "n" || line == "N") {  // the answer to "Rescan? [Y/n]"
    declined = true;
    return {0, false};
  }
  if (line.empty() || line == "y" || line == "Y" || line == "r" || line == "R") {
    rescan = true;
    return {0, true};
  }
  if (line == "all" || line == "ALL" || line == "All") {
    all = true;
    return {0, true};
  }
  // As a standard string-to-int conversion: blanks, a sign, digits, and
  // whatever follows ignored.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(line.c_str(), &end, 10);
  // Three refusals: no digits at all, beyond long, and beyond int where long is wider. " 7abc"
  // gives 7, and "-1" is accepted here but refused by PromptDeviceIndex.
  if (end == line.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) return {0, false};
  return {static_cast<std::int32_t>(value), true};
}

std::pair<std::int32_t, bool> PromptDeviceIndex(const Olvara::DeviceAdapterList& list, bool& rescan, bool& all,
                                                const DeviceTableTexts& texts) {
  bool declined = false;
  return PromptDeviceIndex(list, rescan, all, declined, texts);
}

std::pair<std::int32_t, bool> PromptDeviceIndex(const Olvara::DeviceAdapterList& list, bool& rescan, bool& all,
                                                bool& declined, const DeviceTableTexts& texts) {
  PrintDeviceTable(list, texts);
  ConsoleWrite("Connect on camera by entering index number. Rescan? [Y/n]\n");
  ConsoleWrite("Index: ");
  const auto r = ReadIndexInput(rescan, all, declined);
  // With three cameras 2 passes and 3 does not. Rescan and all arrive as {0, true} and become
  // false for an empty list, so callers should test the flags before the pair.
  if (r.second && r.first >= 0 && static_cast<std::size_t>(r.first) < list.size()) return r;
  return {0, false};
}
