#pragma once
// The tables tool's worker: one camera, the calibration library object that
// converts tables (it never talks to the camera), the menu and its five
// actions, and the hardware-monitor transport over the camera's transfer
// nodes. Console texts end in "\n" as the tool prints them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "caltables/table_kinds.h"
#include "fieldtune/ZQFieldtune.h"
#include "tsx_interfaces.h"

// A menu or format choice as a decimal integer conversion reads it: leading
// blanks, an optional sign, the digits; the rest of the line is ignored. 0
// for a line that starts with no number or whose number does not fit.
int32_t ParseChoice(const std::string& line);

class CCalibrationTables {
 public:
  CCalibrationTables() = default;
  CCalibrationTables(const CCalibrationTables&) = delete;
  CCalibrationTables& operator=(const CCalibrationTables&) = delete;

  // Creates the library object in its tables-only mode and binds the
  // camera; false when the library refuses or the camera handle is null.
  bool Init(tsx::IDeviceInterface device);
  // Prints the menu and reads one line; its number, 0 for none.
  int ShowMenu();
  // Shows the menu once and runs the chosen action once. False when the
  // choice was none of the six or the action failed (it has said why); an exception from anything it called
  // is reported and counts as a failure.
  bool RunMenu();

  // The actions; each is true when it did all it was asked to. The prompts
  // return at the end of input, and so does the action that was asking
  // (false).
  bool ReadTablesFromDevice(tsx::IDeviceInterface device);
  bool WriteTablesToDevice(tsx::IDeviceInterface device, int target);
  // Checks every table of the list before anything is sent: each whole and
  // signed for its kind, and the set the camera will then hold a plausible
  // calibration. Keeps the camera's tables (for the gold set, through a
  // reset to it) and puts them back when a write fails part way, saying
  // which tables could not be put back.
  bool WriteTable(tsx::IDeviceInterface device, int target, const std::vector<TableFileEntry>& list);
  bool ResetToGold(tsx::IDeviceInterface device);
  bool ConvertBinToXml();

  // Asks until the folder holds three good table files; false at the end
  // of input. `folder` is empty or ends in "/".
  bool FindInputTables(std::string& folder);
  // A table file accepted for `type`, or "" (skipped); none at the end of input.
  std::optional<std::string> AskTablePath(const std::string& label, int32_t type);
  // An existing folder, or "" (the current directory); none at the end of input.
  std::optional<std::string> AskOutputPath();
  // A ".bin" file holds one whole table of `type` with a matching header
  // and CRC; an ".xml" file is accepted only for the XML type (255).
  bool CheckTableFile(uint16_t type, const std::string& path);

  // Writes the packet into the camera's transmit buffer in chunks of at
  // most 536 bytes, each tried up to three times and, with `verify`, read
  // back; executes it only when every chunk arrived. True when it ran.
  bool SendHwMonitorCommand(tsx::IDeviceInterface device, const std::vector<uint8_t>& packet, bool verify);
  // Has the camera fill its receive buffer and appends the whole buffer to
  // `reply`. A buffer longer than any reply (8192 bytes) is neither
  // reserved nor read: false.
  bool ReceiveHwMonitorReply(tsx::IDeviceInterface device, std::vector<uint8_t>& reply);

 private:
  enum class Receive { kDone, kFailed, kTooLong };
  Receive ReceiveReply(tsx::IDeviceInterface device, std::vector<uint8_t>& reply);

  // One table read from the camera into `reply` (the whole receive buffer).
  enum class TableRead { kGood, kRequestFailed, kReceiveFailed, kSizeOutOfRange, kNoWholeTable };
  TableRead ReadTable(tsx::IDeviceInterface device, const TableKind& kind, std::vector<uint8_t>& reply);
  // The camera's three active tables, bare; false (after saying which) when
  // one does not read whole.
  bool ReadActiveTables(tsx::IDeviceInterface device, std::vector<std::vector<uint8_t>>& tables);

  // Sends a command that changes the camera's tables and checks that the
  // camera's reply echoes it.
  bool Execute(tsx::IDeviceInterface device, const std::vector<uint8_t>& packet);

  tsx::IDeviceInterface m_device;
  std::unique_ptr<FieldtuneAPI::ZQFieldtune> m_library;
};
