// The five menu actions on the camera's tables and the local table files.
#include "caltables/calibration_xml.h"
#include "caltables/table_files.h"
#include "calibration_tables.h"
#include "console_select/console_io.h"
#include "hw_monitor_packet.h"
#include "table_check.h"

namespace {

const char* const kTablePathPrompt =
    "\r\n**specify calibration table path (leave it empty to skip specific calibration table)**\r\n";
const char* const kOutputPathPrompt =
    "\r\n**specify output directory path (leave it empty to use current directory)**\r\n";

void Print(const std::string& text) { PrintConsole(text, false); }

}  // namespace

void CCalibrationTables::ReadTablesFromDevice(tsx::IDeviceInterface device) {
  Print(kOutputPathPrompt);
  const std::optional<std::string> folder = AskOutputPath();
  if (!folder) return;
  std::vector<TableFileEntry> list;
  for (const TableKind& kind : kTableKinds) list.push_back({kind.type, kind.fileName, *folder, {}});
  Print("\r\n");

  for (TableFileEntry& entry : list) {
    const TableKind& kind = *FindTableKind(entry.type);
    if (!SendHwMonitorCommand(device, hwm::ReadTablePacket(uint32_t(entry.type)), true)) {
      Print("ERROR! While requesting " + entry.name + " from device!\r\n");
      continue;
    }
    if (!ReceiveHwMonitorReply(device, entry.data)) {
      Print("ERROR! While receiving " + entry.name + " from device!\r\n");
      continue;
    }
    switch (CheckTableReply(kind, entry.data)) {
      case TableReply::kSizeOutOfRange:
        Print("ERROR! While receiving " + entry.name + " from device (data missing #1)!\r\n");
        break;
      case TableReply::kNoWholeTable:
        Print("ERROR! While receiving " + entry.name + " from device (data missing #2)!\r\n");
        break;
      case TableReply::kGood:
        SaveFile(entry.data.data() + hwm::kReplyHeadSize, kind.size, true, entry.name, entry.path);
        break;
    }
  }
  CalibTableBin2Xml(*m_library, list, *folder);
}

void CCalibrationTables::WriteTablesToDevice(tsx::IDeviceInterface device, int target) {
  Print("\r\nCalibration table format?\r\n");
  Print(" [type 1 for \"bin\"] or [type 2 for \"xml\"]: ");
  std::string line;
  if (!ReadConsoleLine(line)) return;
  std::vector<TableFileEntry> list;
  switch (ParseChoice(line)) {
    case 1:
      Print(kTablePathPrompt);
      for (const TableKind& kind : kTableKinds) {
        const std::optional<std::string> path = AskTablePath(kind.label, kind.type);
        if (!path) return;
        list.push_back({kind.type, path->empty() ? std::string() : GetFileName(*path), *path, {}});
      }
      WriteTable(device, target, list);
      break;
    case 2: {
      Print(kTablePathPrompt);
      const std::optional<std::string> path = AskTablePath(kCalibrationXmlLabel, kCalibrationXmlType);
      if (!path) return;
      if (CalibTableXml2Bin(*m_library, *path, list)) WriteTable(device, target, list);
      break;
    }
    default:
      Print("ERROR! Invalid entry!\r\n");
      break;
  }
}

void CCalibrationTables::WriteTable(tsx::IDeviceInterface device, int target, const std::vector<TableFileEntry>& list) {
  Print("\r\n");
  for (const TableFileEntry& entry : list) {
    std::vector<uint8_t> bytes = entry.data;
    if (bytes.empty() && !ReadWholeFile(entry.path, bytes)) continue;  // skipped, also for an empty path
    if (bytes.size() > hwm::kMaxData) {
      Print("ERROR - " + entry.name + " size\r\n");
      continue;
    }
    if (Execute(device, hwm::WriteTablePacket(uint32_t(entry.type), uint32_t(target), bytes)))
      Print(entry.name + " SUCCESSFULLY written to device.\r\n");
    else
      Print("ERROR - Writting " + entry.name + " to device!\r\n");
  }
}

void CCalibrationTables::ResetToGold(tsx::IDeviceInterface device) {
  if (Execute(device, hwm::RestoreGoldPacket()))
    Print("\r\nCalibration on device successfully reset to default gold factory settings.\r\n");
  else
    Print("\r\nERROR! Reset to default gold factory settings failed.\r\n");
}

void CCalibrationTables::ConvertBinToXml() {
  Print("\r\n**specify calibration table path (leave it empty to use current directory)**\r\n");
  std::string folder;
  if (!FindInputTables(folder)) return;
  std::vector<TableFileEntry> list;
  for (const TableKind& kind : kTableKinds) {
    const std::string path = folder + kind.fileName;
    TableFileEntry entry{kind.type, GetFileName(path), path, std::vector<uint8_t>(hwm::kReplyHeadSize, 0)};
    std::vector<uint8_t> file;
    ReadWholeFile(path, file);
    AppendBytes(entry.data, file.data(), file.size());
    list.push_back(std::move(entry));
  }
  Print(kOutputPathPrompt);
  const std::optional<std::string> out = AskOutputPath();
  if (!out) return;
  CalibTableBin2Xml(*m_library, list, *out);
}
