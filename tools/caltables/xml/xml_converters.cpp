// The two converters between binary tables and the calibration XML file.
#include <fstream>
#include <iterator>

#include "caltables/calibration_xml.h"
#include "caltables/table_files.h"
#include "console_select/console_io.h"

bool CalibTableBin2Xml(FieldtuneAPI::ZQFieldtune& library, const std::vector<TableFileEntry>& tables,
                       const std::string& folder) {
  constexpr std::size_t kReplyHead = 4;
  bool hasRgb = false;
  for (const TableFileEntry& entry : tables) {
    // The library reads a whole table from the bytes it is given: an entry
    // that holds less (a failed read) never reaches it.
    const TableKind* kind = FindTableKind(entry.type);
    const bool whole = kind && entry.data.size() >= kReplyHead + kind->size;
    if (!whole || library.WriteCalibrationRawData(entry.data.data() + kReplyHead, kind->libraryType) != 0) {
      PrintConsole("ERROR! CalibTableBin2Xml - ZQFieldtune - WriteCalibrationRawData (" + entry.name + ")\r\n", false);
      continue;
    }
    if (kind->libraryType == FieldtuneAPI::ZQFieldtune::CalibrationTableRgb) hasRgb = true;
  }

  CalibrationParameters parameters{};
  parameters.hasRgb = hasRgb;  // the library's answer replaces it
  if (ReadCalibrationParameters(library, parameters) != 0) {
    PrintConsole("ERROR! CalibTableBin2Xml - ZQFieldtune - ReadCalibrationParameters\r\n", false);
    return false;
  }
  const std::string text = FormatCalibrationXml(parameters);
  return SaveFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, kCalibrationXmlFileName, folder);
}

bool CalibTableXml2Bin(FieldtuneAPI::ZQFieldtune& library, const std::string& path, std::vector<TableFileEntry>& out) {
  std::ifstream file;
  if (FileIsReadable(path)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    PrintConsole("ERROR - Opening file: " + path + "\r\n", false);
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  file.close();

  CalibrationParameters parameters{};
  if (!ParseCalibrationXml(text, parameters)) {
    PrintConsole("ERROR! CalibTableXml2Bin - " + path + " is incomplete or holds a value that is no number\r\n", false);
    return false;
  }
  if (WriteCustomCalibrationParameters(library, parameters) != 0) {
    PrintConsole("ERROR! CalibTableXml2Bin - ZQFieldtune - WriteCustomCalibrationParameters\r\n", false);
    return false;
  }
  bool made = false;
  for (const TableKind& kind : kTableKinds) {
    std::vector<uint8_t> table(kind.size, 0);
    if (library.ReadCalibrationRawData(table.data(), kind.libraryType) != 0) {
      PrintConsole("ERROR! CalibTableXml2Bin - ZQFieldtune - ReadCalibrationRawData - " + std::string(kind.libraryName) +
                       "\r\n",
                   false);
      continue;
    }
    out.push_back({kind.type, kind.fileName, path, std::move(table)});
    made = true;
  }
  return made;
}
