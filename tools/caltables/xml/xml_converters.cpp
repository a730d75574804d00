// The two converters between binary tables and the calibration XML file.
#include <fstream>
#include <iterator>

#include <exception>

#include "caltables/calibration_check.h"
#include "caltables/calibration_xml.h"
#include "caltables/table_files.h"
#include "console_select/console_io.h"

namespace {

// A library call's status; an exception it throws is reported as `what`
// with its text and counts as a failure.
template <typename Call>
int Guarded(const std::string& what, Call call) {
  try {
    return call();
  } catch (const std::exception& e) {
    PrintConsole("ERROR! " + what + " failed: " + e.what() + "\n", false);
  } catch (...) {
    PrintConsole("ERROR! " + what + " failed\n", false);
  }
  return -1;
}

}  // namespace

bool CalibTableBin2Xml(FieldtuneAPI::ZQFieldtune& library, const std::vector<TableFileEntry>& tables,
                       const std::string& folder) {
  constexpr std::size_t kReplyHead = 4;
  bool hasRgb = false, allTables = true;
  for (const TableFileEntry& entry : tables) {
    // The library reads a whole table from the bytes it is given: an entry
    // that holds less (a failed read) never reaches it.
    const TableKind* kind = FindTableKind(entry.type);
    const bool whole = kind && entry.data.size() >= kReplyHead + kind->size;
    const std::string call = "CalibTableBin2Xml - ZQFieldtune - WriteCalibrationRawData (" + entry.name + ")";
    if (!whole || Guarded(call, [&] {
          return library.WriteCalibrationRawData(entry.data.data() + kReplyHead, kind->libraryType);
        }) != 0) {
      PrintConsole("ERROR! " + call + "\n", false);
      allTables = false;
      continue;
    }
    if (kind->libraryType == FieldtuneAPI::ZQFieldtune::CalibrationTableRgb) hasRgb = true;
  }
  // A table left out would be stood in for by whatever the library held
  // before (its built-in defaults at first): no file rather than a wrong one.
  if (!allTables) {
    PrintConsole("ERROR! CalibTableBin2Xml - not every table was read: " + std::string(kCalibrationXmlFileName) +
                     " not written\n",
                 false);
    return false;
  }

  CalibrationParameters parameters{};
  parameters.hasRgb = hasRgb;  // the library's answer replaces it
  if (Guarded("CalibTableBin2Xml - ZQFieldtune - ReadCalibrationParameters",
              [&] { return ReadCalibrationParameters(library, parameters); }) != 0) {
    PrintConsole("ERROR! CalibTableBin2Xml - ZQFieldtune - ReadCalibrationParameters\n", false);
    return false;
  }
  const std::string text = FormatCalibrationXml(parameters);
  return SaveFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, kCalibrationXmlFileName, folder);
}

bool CalibTableXml2Bin(FieldtuneAPI::ZQFieldtune& library, const std::string& path, std::vector<TableFileEntry>& out) {
  std::ifstream file;
  if (FileIsReadable(path)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    PrintConsole("ERROR - Opening file: " + path + "\n", false);
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  file.close();

  CalibrationParameters parameters{};
  if (!ParseCalibrationXml(text, parameters)) {
    PrintConsole("ERROR! CalibTableXml2Bin - " + path + " is incomplete or holds a value that is no number\n", false);
    return false;
  }
  // The library is given only what a camera could hold.
  if (const std::optional<std::string> bad = FindImplausibleField(parameters)) {
    PrintConsole("ERROR! CalibTableXml2Bin - " + *bad + "\n", false);
    return false;
  }
  if (Guarded("CalibTableXml2Bin - ZQFieldtune - WriteCustomCalibrationParameters",
              [&] { return WriteCustomCalibrationParameters(library, parameters); }) != 0) {
    PrintConsole("ERROR! CalibTableXml2Bin - ZQFieldtune - WriteCustomCalibrationParameters\n", false);
    return false;
  }
  bool made = false;
  for (const TableKind& kind : kTableKinds) {
    std::vector<uint8_t> table(kind.size, 0);
    const std::string call = "CalibTableXml2Bin - ZQFieldtune - ReadCalibrationRawData - " + std::string(kind.libraryName);
    if (Guarded(call, [&] { return library.ReadCalibrationRawData(table.data(), kind.libraryType); }) != 0) {
      PrintConsole("ERROR! CalibTableXml2Bin - ZQFieldtune - ReadCalibrationRawData - " + std::string(kind.libraryName) +
                       "\n",
                   false);
      continue;
    }
    out.push_back({kind.type, kind.fileName, path, std::move(table)});
    made = true;
  }
  return made;
}
