// What a calibration run has left on the camera besides what it set out to
// leave: tables written by the sessions that ended before the run was cut
// short, tables of a write that could not be undone, and depth-table
// control settings that could not be put back.
#pragma once

#include <string>

namespace Fieldtuner {

struct CameraState {
  bool depthTablesWritten = false;  // a session wrote the coefficients and depth tables
  bool colourTableWritten = false;  // the colour session wrote the colour table
  unsigned mixedTables = 0;         // ChangedTable bits of a write that could not be undone
  std::string controlLeft;          // depth-table control settings left changed, as DepthControlChanges says them
};

// The lines that tell the user what the camera holds now; `cutSession` names
// the session that was still running when the run ended ("" when none).
// Empty when the camera holds what the run reported.
std::string CameraStateNotice(const CameraState& state, const std::string& cutSession);

}  // namespace Fieldtuner
