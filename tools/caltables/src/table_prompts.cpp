// The console prompts of the table actions and the table-file check.
#include "caltables/table_files.h"
#include "calibration_tables.h"
#include "console_select/console_io.h"
#include "table_check.h"

// Judges a file by its extension first: a table file is read whole and checked against its kind,
// with other extensions than the two known ones reported here.
bool CCalibrationTables::CheckTableFile(uint16_t type, const std::string& path) {
  const std::string extension = GetFileExtension(GetFileName(path));
  if (extension == "bin") {
    // Only table files: an XML file is never sent as table bytes.
    const TableKind* kind = FindTableKind(type);
    std::vector<uint8_t> bytes;
    return kind && ReadWholeFile(path, bytes) && IsWholeTable(*kind, bytes.data(), bytes.size());
  }
  // Only readability is tested for XML; its contents are first looked at when CalibTableXml2Bin
  // converts them.
  if (extension == "xml") return type == kCalibrationXmlType && FileIsReadable(path);
  PrintConsole("ERROR! Unsupported file format\n", false);
  return false;
}

// Asks until the answer is usable. No value means that no line could be read and the action should
// end, while an empty string is a valid answer, so callers must test the two apart.
std::optional<std::string> CCalibrationTables::AskTablePath(const std::string& label, int32_t type) {
  PrintConsole("\n", false);
  for (;;) {
    PrintConsole(" " + label + " table path: ", false);
    std::string line;
    if (!ReadConsoleLine(line)) return std::nullopt;
    // Returned before any file check; the caller decides whether an empty path is a skip or an
    // error.
    if (line.empty()) return line;
    if (!FileIsReadable(line)) {
      PrintConsole("ERROR! File not found.\n\n", false);
    } else if (CheckTableFile(uint16_t(type), line)) {
      return line;
    } else {
      PrintConsole("ERROR! The given file is not " + label + " table or file is not accessible.\n\n", false);
    }
  }
}

// Gives the folder as typed, without a trailing slash; an empty answer stands for the current
// directory.
std::optional<std::string> CCalibrationTables::AskOutputPath() {
  for (;;) {
    PrintConsole(" Output path: ", false);
    std::string line;
    if (!ReadConsoleLine(line)) return std::nullopt;
    if (line.empty() || DirectoryExists(line)) return line;
    PrintConsole("ERROR! Directory not found or not accessible.\n\n", false);
  }
}

// Asks again until one folder holds a good file for every kind. On true, `folder` is empty or ends
// in a slash, so a file name can be appended directly.
bool CCalibrationTables::FindInputTables(std::string& folder) {
  for (;;) {
    PrintConsole(" Input files directory path: ", false);
    std::string line;
    if (!ReadConsoleLine(line)) return false;
    if (line.empty()) {
      // Drops the folder of an earlier round, which would otherwise still be used.
      folder.clear();
    } else if (DirectoryExists(line)) {
      // The answer "tables" becomes "tables/", and a file path is then "tables/" plus the kind's
      // file name.
      folder = line + "/";
    } else {
      PrintConsole("ERROR! Directory not found or not accessible.\n\n", false);
      continue;
    }
    // Every file is looked at and reported, first with a blank line before
    // it, last with one after it.
    bool allGood = true;
    for (std::size_t i = 0; i < kTableKinds.size(); ++i) {
      const TableKind& kind = kTableKinds[i];
      const std::string name = kind.fileName, path = folder + name;
      const std::string before = i == 0 ? "\n" : "", after = i + 1 == kTableKinds.size() ? "\n" : "";
      std::string message;
      if (!FileIsReadable(path)) {
        message = "ERROR! File " + name + " not found.\n";
        allGood = false;
      } else if (!CheckTableFile(uint16_t(kind.type), path)) {
        message = "ERROR! " + name + " is not a table or file is not accessible.\n";
        allGood = false;
      } else {
        message = name + " good\n";
      }
      PrintConsole(before + message + after, false);
    }
    // One bad file sends the user back to the folder prompt, and the next round checks all files
    // again.
    if (allGood) return true;
  }
}
