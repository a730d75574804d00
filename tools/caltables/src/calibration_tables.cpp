// The worker's set-up and its menu.
#include "calibration_tables.h"

#include <cctype>
#include <climits>
#include <exception>

#include "console_select/console_io.h"
#include "hw_monitor_packet.h"

int32_t ParseChoice(const std::string& line) {
  std::size_t at = 0;
  while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
  bool negative = false;
  // At most one sign is taken, so "+-3" meets a '-' where a digit must stand and gives 0.
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
  if (at >= line.size() || !std::isdigit(static_cast<unsigned char>(line[at]))) return 0;
  int64_t value = 0;
  for (; at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])); ++at) {
    value = value * 10 + (line[at] - '0');
    // Tested after each digit, so the 64-bit sum cannot overflow however long the line is. One
    // more than INT32_MAX passes here because "-2147483648" fits once negated; the same digits
    // without the minus are turned to 0 by the last line.
    if (value > int64_t(INT32_MAX) + 1) return 0;  // too large for any choice
  }
  if (negative) value = -value;
  return value < INT32_MIN || value > INT32_MAX ? 0 : int32_t(value);
}

bool CCalibrationTables::Init(tsx::IDeviceInterface device) {
  m_library = std::make_unique<FieldtuneAPI::ZQFieldtune>();
  const int status = m_library->Initialize(nullptr, FieldtuneAPI::ZQFieldtune::CalibrationModeTablesOnly, 1280, 720,
                                           false, nullptr, nullptr, nullptr);
  if (status != 0) {
    PrintConsole("ERROR! FieldtuneAPI initialization failed.\n", false);
    // Dropped so that no object whose set-up failed stays behind; m_device is not touched on this
    // path.
    m_library.reset();
    return false;
  }
  m_device = device;
  return !m_device.IsNull();
}

int CCalibrationTables::ShowMenu() {
  // The position decides the number to type: item i is shown as i + 1 and must match the case of
  // that number in RunMenu, and the loop below counts on six entries.
  static const char* const kItems[] = {
      " Read calibration tables from device.\n",
      " Write calibration tables to device (active).\n",
      " Write calibration tables to device (active + gold).\n",
      " Reset calibration tables on device to default gold factory settings.\n",
      " Convert local binary table files to XML file.\n",
      " Exit program.\n",
  };
  std::string menu = "OPTION\n======\n";
  for (int i = 0; i < 6; ++i) menu += "  " + std::to_string(i + 1) + kItems[i];
  PrintConsole(menu + "\n Input: ", false);
  std::string line;
  if (!ReadConsoleLine(line)) return 0;
  return ParseChoice(line);
}

bool CCalibrationTables::RunMenu() {
  if (m_device.IsNull()) return false;
  const int choice = ShowMenu();
  // ShowMenu has run before the try, so only exceptions from the chosen action are caught; both
  // handlers then fall through to the final false.
  try {
    switch (choice) {
      case 1: return ReadTablesFromDevice(m_device);
      case 2: return WriteTablesToDevice(m_device, hwm::kTargetActive);
      case 3: return WriteTablesToDevice(m_device, hwm::kTargetActiveAndGold);
      case 4: return ResetToGold(m_device);
      case 5: return ConvertBinToXml();
      case 6: return true;
      default: PrintConsole("ERROR! Invalid input. Tool will exit now.\n", false); return false;
    }
  } catch (const std::exception& e) {
    PrintConsole(std::string("\nERROR! ") + e.what() + "\n", false);
  } catch (...) {
    PrintConsole("\nERROR! The action failed.\n", false);
  }
  return false;
}
