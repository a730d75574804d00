// The five menu actions on the camera's tables and the local table files.
#include <exception>

#include "caltables/calibration_check.h"
#include "caltables/calibration_xml.h"
#include "caltables/table_files.h"
#include "calibration_tables.h"
#include "console_select/console_io.h"
#include "hw_monitor_packet.h"
#include "table_check.h"

namespace {

const char* const kTablePathPrompt =
    "\n**specify calibration table path (leave it empty to skip specific calibration table)**\n";
const char* const kOutputPathPrompt =
    "\n**specify output directory path (leave it empty to use current directory)**\n";

void Print(const std::string& text) { PrintConsole(text, false); }

// Works only for a reference into kTableKinds itself: the index is a pointer difference, so a
// copied TableKind would give a meaningless one.
std::size_t KindIndex(const TableKind& kind) { return std::size_t(&kind - kTableKinds.data()); }

// A table on its way to the camera, checked.
struct PendingTable {
  // Points into kTableKinds, because CheckTableSet compares it by address and KindIndex subtracts
  // from it.
  const TableKind* kind;
  std::string name;
  std::vector<uint8_t> bytes;
};

// What is wrong with the calibration the camera would hold with `pending`
// in place of its own `current` tables; none when it is plausible. The
// tables are decoded by a library object of their own.
std::optional<std::string> CheckTableSet(const std::vector<std::vector<uint8_t>>& current,
                                         const std::vector<PendingTable>& pending) {
  try {
    FieldtuneAPI::ZQFieldtune library;
    if (library.Initialize(nullptr, FieldtuneAPI::ZQFieldtune::CalibrationModeTablesOnly, 1280, 720, false, nullptr,
                           nullptr, nullptr) != 0)
      return std::string("the calibration library cannot start");
    for (const TableKind& kind : kTableKinds) {
      // Starts from the camera's own table, so a kind the user skipped is still part of the set
      // that is judged.
      const std::vector<uint8_t>* bytes = &current[KindIndex(kind)];
      std::string name = std::string("the camera's ") + kind.fileName;
      // With two pending tables of one kind the later one counts, which is also the one the camera
      // would hold after the writes in list order.
      for (const PendingTable& p : pending)
        if (p.kind == &kind) bytes = &p.bytes, name = p.name;
      // The status is nonzero on refusal, and the message names the file or the camera's table
      // that caused it.
      if (const int status = library.WriteCalibrationRawData(bytes->data(), kind.libraryType))
        return name + " is refused by the calibration library (status " + std::to_string(status) + ")";
    }
    CalibrationParameters parameters{};
    if (const int status = ReadCalibrationParameters(library, parameters))
      return "the tables do not make a calibration (status " + std::to_string(status) + ")";
    if (std::optional<std::string> bad = FindImplausibleField(parameters))
      return "the calibration would not be plausible: " + *bad;
  } catch (const std::exception& e) {
    return std::string("the tables cannot be decoded: ") + e.what();
  }
  return std::nullopt;
}

}  // namespace

// Requests one table and checks the reply, keeping apart the steps that can fail so that callers
// can report them. On kGood the table starts at byte kReplyHeadSize of `reply`, and bytes may
// follow it.
CCalibrationTables::TableRead CCalibrationTables::ReadTable(tsx::IDeviceInterface device, const TableKind& kind,
                                                           std::vector<uint8_t>& reply) {
  if (!SendHwMonitorCommand(device, hwm::ReadTablePacket(uint32_t(kind.type)), true)) return TableRead::kRequestFailed;
  switch (ReceiveReply(device, reply)) {
    case Receive::kFailed: return TableRead::kReceiveFailed;
    // A receive buffer over the limit and a reply of a wrong size end in the same result, though
    // the first is found before any memory is read.
    case Receive::kTooLong: return TableRead::kSizeOutOfRange;
    case Receive::kDone: break;
  }
  switch (CheckTableReply(kind, reply)) {
    case TableReply::kSizeOutOfRange: return TableRead::kSizeOutOfRange;
    case TableReply::kNoWholeTable: return TableRead::kNoWholeTable;
    case TableReply::kGood: break;
  }
  return TableRead::kGood;
}

// Fills `tables` in the order of kTableKinds, which is what lets KindIndex address them. After a
// failure it holds only the kinds read so far, so the callers use it only on true.
bool CCalibrationTables::ReadActiveTables(tsx::IDeviceInterface device, std::vector<std::vector<uint8_t>>& tables) {
  tables.clear();
  for (const TableKind& kind : kTableKinds) {
    std::vector<uint8_t> reply;
    if (ReadTable(device, kind, reply) != TableRead::kGood) {
      Print("ERROR! While reading " + std::string(kind.fileName) + " from device!\n");
      return false;
    }
    // Cuts off the reply head and whatever follows the table: a kind of 512 bytes would be taken
    // from bytes 4 to 515.
    const auto table = reply.begin() + long(hwm::kReplyHeadSize);
    tables.emplace_back(table, table + long(kind.size));
  }
  return true;
}

// Asks for the folder before the camera is touched, then tries every table even after one has
// failed, so that one run reports all the errors and saves each table that did arrive.
bool CCalibrationTables::ReadTablesFromDevice(tsx::IDeviceInterface device) {
  Print(kOutputPathPrompt);
  const std::optional<std::string> folder = AskOutputPath();
  if (!folder) return false;
  std::vector<TableFileEntry> list;
  for (const TableKind& kind : kTableKinds) list.push_back({kind.type, kind.fileName, *folder, {}});
  Print("\n");

  bool allRead = true, allSaved = true;
  for (TableFileEntry& entry : list) {
    const TableKind& kind = *FindTableKind(entry.type);
    // The raw reply goes into the entry, head included; the saving below steps over the head,
    // while the XML conversion gets the entry as it is.
    const TableRead read = ReadTable(device, kind, entry.data);
    switch (read) {
      case TableRead::kRequestFailed: Print("ERROR! While requesting " + entry.name + " from device!\n"); break;
      case TableRead::kReceiveFailed: Print("ERROR! While receiving " + entry.name + " from device!\n"); break;
      case TableRead::kSizeOutOfRange:
        Print("ERROR! While receiving " + entry.name + " from device (data missing #1)!\n");
        break;
      case TableRead::kNoWholeTable:
        Print("ERROR! While receiving " + entry.name + " from device (data missing #2)!\n");
        break;
      case TableRead::kGood:
        // A failed save does not stop the loop or the XML file; it only makes the action fail at
        // the end.
        allSaved &= SaveFile(entry.data.data() + hwm::kReplyHeadSize, kind.size, true, entry.name, entry.path);
        break;
    }
    allRead &= read == TableRead::kGood;
  }
  // The XML file describes the camera only when every table came.
  if (!allRead) {
    Print("ERROR! Reading the tables from the device failed: " + std::string(kCalibrationXmlFileName) +
          " not written.\n");
    return false;
  }
  // The conversion stands first so that it runs even when a table file could not be saved.
  return CalibTableBin2Xml(*m_library, list, *folder) && allSaved;
}

// Gathers the tables from single files or from one XML file and leaves all checking against the
// camera to WriteTable. Each early return comes before anything is sent.
bool CCalibrationTables::WriteTablesToDevice(tsx::IDeviceInterface device, int target) {
  Print("\nCalibration table format?\n");
  Print(" [type 1 for \"bin\"] or [type 2 for \"xml\"]: ");
  std::string line;
  if (!ReadConsoleLine(line)) return false;
  std::vector<TableFileEntry> list;
  switch (ParseChoice(line)) {
    case 1:
      Print(kTablePathPrompt);
      for (const TableKind& kind : kTableKinds) {
        const std::optional<std::string> path = AskTablePath(kind.label, kind.type);
        if (!path) return false;
        // A skipped table stays in the list with an empty path and no data, which WriteTable takes
        // as the sign to pass over it. The file's bytes are not loaded here.
        list.push_back({kind.type, path->empty() ? std::string() : GetFileName(*path), *path, {}});
      }
      return WriteTable(device, target, list);
    case 2: {
      Print(kTablePathPrompt);
      const std::optional<std::string> path = AskTablePath(kCalibrationXmlLabel, kCalibrationXmlType);
      if (!path) return false;
      // An empty path skips one table in the other format, but here the single file is all the
      // input there is.
      if (path->empty()) {
        Print("ERROR! No XML file given (the path was left empty): nothing written to device.\n");
        return false;
      }
      return CalibTableXml2Bin(*m_library, *path, list) && WriteTable(device, target, list);
    }
    default:
      Print("ERROR! Invalid entry!\n");
      return false;
  }
}

// Works in stages: load and check the new tables, read the camera's active ones, judge the
// combined set, save the gold set if it is a target, then write. The first failed write ends the
// writing and starts the putting back. `active` and `gold` must be complete before the first new
// table is sent, as they are the only copies to restore from.
bool CCalibrationTables::WriteTable(tsx::IDeviceInterface device, int target, const std::vector<TableFileEntry>& list) {
  Print("\n");
  // Every table is read once and checked before anything is sent; the
  // bytes checked are the bytes written.
  std::vector<PendingTable> pending;
  // Remembered instead of returning at once, so that every bad table is reported in one run.
  bool refused = false;
  for (const TableFileEntry& entry : list) {
    // Tables converted from XML already have their bytes here; an entry for a table file has only
    // its path and is loaded below.
    std::vector<uint8_t> bytes = entry.data;
    if (bytes.empty()) {
      if (entry.path.empty()) continue;  // skipped
      if (!ReadWholeFile(entry.path, bytes)) {
        Print("ERROR - " + entry.name + " cannot be read\n");
        refused = true;
        continue;
      }
    }
    // One packet carries the whole table, so its data limit is the limit for a table too.
    if (bytes.size() > hwm::kMaxData) {
      Print("ERROR - " + entry.name + " size\n");
      refused = true;
      continue;
    }
    const TableKind* kind = FindTableKind(entry.type);
    // Repeats the check made at the prompt, because the file has been read anew since then and XML
    // tables have not passed that prompt check.
    if (!kind || !IsWholeTable(*kind, bytes.data(), bytes.size())) {
      Print("ERROR - " + entry.name + " is not a whole " + (kind ? kind->label : "calibration") + " table\n");
      refused = true;
      continue;
    }
    pending.push_back({kind, entry.name, std::move(bytes)});
  }
  const char* const kNothingWritten = "Nothing written to device.\n";
  if (refused) {
    Print(kNothingWritten);
    return false;
  }
  if (pending.empty()) {
    Print("ERROR! Every table was skipped: nothing written to device.\n");
    return false;
  }

  // The camera's tables as they are: with the new ones in their place they
  // must make a plausible calibration, and they are what a failure puts back.
  std::vector<std::vector<uint8_t>> active, gold;
  if (!ReadActiveTables(device, active)) {
    Print(kNothingWritten);
    return false;
  }
  // Tables that are each whole can still make a bad calibration together, so the set is judged as
  // the camera would hold it.
  if (const std::optional<std::string> bad = CheckTableSet(active, pending)) {
    Print("ERROR - " + *bad + "\n" + kNothingWritten);
    return false;
  }
  const bool toGold = uint32_t(target) == hwm::kTargetActiveAndGold;
  if (toGold) {
    // The gold set reads only as the active set after a reset to it; the
    // active tables go back at once.
    const bool reset = Execute(device, hwm::RestoreGoldPacket());
    // The gold tables are read only after a good reset, but the active ones are written back in
    // either case: a reset whose reply was lost may still have taken effect.
    const bool read = reset && ReadActiveTables(device, gold);
    bool back = true;
    // Goes on after a failed write so that as many active tables as possible return.
    for (const TableKind& kind : kTableKinds)
      back &= Execute(device, hwm::WriteTablePacket(uint32_t(kind.type), hwm::kTargetActive, active[KindIndex(kind)]));
    if (!read || !back) {
      Print("ERROR! The gold tables on device could not be read.\n");
      if (!back) Print("ERROR! The active tables on device could not be put back: they may be the gold ones.\n");
      Print(kNothingWritten);
      return false;
    }
  }

  // Declared outside the loop because its final value tells success from failure and is the index
  // of the table that failed.
  std::size_t sent = 0;
  for (; sent < pending.size(); ++sent) {
    const PendingTable& p = pending[sent];
    // Success means that the packet was verified, sent and answered with its own opcode; the table
    // itself is not read back from the camera.
    if (!Execute(device, hwm::WriteTablePacket(uint32_t(p.kind->type), uint32_t(target), p.bytes))) break;
    Print(p.name + " SUCCESSFULLY written to device.\n");
  }
  if (sent == pending.size()) return true;

  // The failed write may have landed too: everything tried goes back.
  Print("ERROR - Writting " + pending[sent].name + " to device!\n");
  Print("Putting back the tables on device as they were ...\n");
  // Includes the failed table itself. With three tables and a failure at the second, `sent` is 1:
  // tables 0 and 1 go back, and table 2 was never sent.
  for (std::size_t i = 0; i <= sent; ++i) {
    const PendingTable& p = pending[i];
    const auto type = uint32_t(p.kind->type);
    const std::size_t k = KindIndex(*p.kind);
    // This target also puts the gold bytes in the active set, so the active table has to be
    // written after it; the other order would leave gold data active.
    const bool goldBack = !toGold || Execute(device, hwm::WriteTablePacket(type, hwm::kTargetActiveAndGold, gold[k]));
    // Kept as a separate step so that the active table is tried even when the gold one failed.
    const bool activeBack = Execute(device, hwm::WriteTablePacket(type, hwm::kTargetActive, active[k]));
    if (goldBack && activeBack)
      Print(p.name + " put back.\n");
    else
      Print("ERROR! " + p.name + " could not be put back in the " +
            (!goldBack && !activeBack ? "active and gold sets" : !goldBack ? "gold set" : "active set") +
            " on device!\n");
  }
  return false;
}

// Keeps no copy of the active tables first, unlike the gold read in WriteTable, so nothing here
// can undo the reset.
bool CCalibrationTables::ResetToGold(tsx::IDeviceInterface device) {
  if (Execute(device, hwm::RestoreGoldPacket())) {
    Print("\nCalibration on device successfully reset to default gold factory settings.\n");
    return true;
  }
  Print("\nERROR! Reset to default gold factory settings failed.\n");
  return false;
}

// Works on local files only and needs no device. FindInputTables returns true only when every
// table file has passed its check.
bool CCalibrationTables::ConvertBinToXml() {
  Print("\n**specify calibration table path (leave it empty to use current directory)**\n");
  std::string folder;
  if (!FindInputTables(folder)) return false;
  std::vector<TableFileEntry> list;
  for (const TableKind& kind : kTableKinds) {
    const std::string path = folder + kind.fileName;
    // Starts each entry with as many zero bytes as a reply head has, so that the table sits at the
    // same offset as in the replies ReadTablesFromDevice hands to the conversion.
    TableFileEntry entry{kind.type, GetFileName(path), path, std::vector<uint8_t>(hwm::kReplyHeadSize, 0)};
    std::vector<uint8_t> file;
    ReadWholeFile(path, file);
    AppendBytes(entry.data, file.data(), file.size());
    list.push_back(std::move(entry));
  }
  Print(kOutputPathPrompt);
  const std::optional<std::string> out = AskOutputPath();
  if (!out) return false;
  return CalibTableBin2Xml(*m_library, list, *out);
}
