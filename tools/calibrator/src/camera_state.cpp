/*
 * Turns what a run left on the camera into text for the user. CameraStateNotice checks the failed
 * undo, the session that was cut short and the leftover control settings in that order, and joins
 * up to three lines with newlines, none at the end. TableList names the tables for a set of bits.
 * Both work from their arguments alone and do not talk to the camera.
 */
#include "camera_state.h"

#include <fieldtune/ZQFieldtune.h>

namespace Fieldtuner {

namespace {

using FieldtuneAPI::ZQFieldtune;

std::string TableList(unsigned bits) {
  const struct {
    unsigned bit;
    const char* name;
  } tables[] = {{ZQFieldtune::ChangedCoefficients, "coefficients table (0x19)"},
                {ZQFieldtune::ChangedDepth, "depth table (0x1f)"},
                {ZQFieldtune::ChangedRgb, "rgb table (0x20)"}};
  std::string list;
  int n = 0, total = 0;
  // The total is counted first so the second loop knows which name is last: three set bits give
  // "a, b and c", two give "a and b".
  for (const auto& t : tables) total += (bits & t.bit) ? 1 : 0;
  for (const auto& t : tables) {
    if (!(bits & t.bit)) continue;
    ++n;
    if (n > 1) list += n == total ? " and " : ", ";
    list += t.name;
  }
  return list;
}

}  // namespace

std::string CameraStateNotice(const CameraState& s, const std::string& cutSession) {
  std::string text;
  const auto line = [&text](const std::string& l) { text += (text.empty() ? "" : "\n") + l; };
  if (s.mixedTables) {
    line("The table write could not be undone: the camera may now hold mixed calibration tables. Its " +
         TableList(s.mixedTables) + " may hold this run's new values, the other tables those from before.");
  }
  if (!cutSession.empty()) {
    unsigned written = 0;
    if (s.depthTablesWritten) written |= ZQFieldtune::ChangedCoefficients | ZQFieldtune::ChangedDepth;
    if (s.colourTableWritten) written |= ZQFieldtune::ChangedRgb;
    if (written)
      line("The run ended during its " + cutSession + " session: the camera keeps the " + TableList(written) +
           " this run wrote before; the " + cutSession + " session wrote nothing.");
    else if (!s.mixedTables)
      line("The run ended during its " + cutSession + " session: the camera's calibration tables are as they were.");
  }
  if (!s.controlLeft.empty())
    line("The camera's depth-table control could not be put back: it is left at " + s.controlLeft +
         "; depth from this camera is computed with it until it is set back.");
  return text;
}

}  // namespace Fieldtuner
