/*
 * Checks the texts that tell the user what a camera was left with, by comparing whole strings
 * built from plain structs, with no camera opened. The first test feeds table-write results, a cut
 * session's name and a leftover control setting to CameraStateNotice. The second checks
 * DepthControlChanges, whose wording matches the control text the first test passes in.
 */
#include "camera_state.h"

#include <gtest/gtest.h>

#include "capture_manager.h"

namespace {

using Fieldtuner::CameraState;
using Fieldtuner::CameraStateNotice;

TEST(CameraStateNotice, SaysWhatTheCameraHoldsAfterARunCutShort) {
  const std::string kMixed =
      "The table write could not be undone: the camera may now hold mixed calibration tables. Its ";
  const std::string kControl = "The camera's depth-table control could not be put back: it is left at ";
  struct Case {
    const char* name;
    // In the cases below the first flag goes with the coefficients and depth tables written. The
    // number is a bit set of tables in doubt: 1 coefficients, 2 depth, 4 rgb, so 1 | 4 names
    // coefficients and rgb.
    CameraState state;
    // Name of the session that was cut short; empty when none was, which leaves out the "The run
    // ended" sentence.
    const char* cut;
    std::string notice;
  };
  // With several conditions at once the parts come in a fixed order, joined by a newline: mixed
  // tables, cut session, control.
  const Case cases[] = {
      {"a run that ended as reported", {}, "", ""},
      {"tables written, nothing cut", {true, true, 0, ""}, "", ""},
      {"Ctrl-C in the colour phase after the depth tables",
       {true, false, 0, ""},
       "colour",
       "The run ended during its colour session: the camera keeps the coefficients table (0x19) and depth table "
       "(0x1f) this run wrote before; the colour session wrote nothing."},
      {"cut before any table was written",
       {},
       "targetless",
       "The run ended during its targetless session: the camera's calibration tables are as they were."},
      {"a partial write of the colour session",
       {true, false, 1 | 4, ""},
       "",
       kMixed + "coefficients table (0x19) and rgb table (0x20) may hold this run's new values, the other tables "
                "those from before."},
      {"a partial write, then cut", {false, false, 2, ""}, "scale",
       kMixed + "depth table (0x1f) may hold this run's new values, the other tables those from before."},
      {"the control left changed",
       {false, false, 0, "disparity shift 120 (was 0)"},
       "",
       kControl + "disparity shift 120 (was 0); depth from this camera is computed with it until it is set back."},
      {"all three at once",
       {true, false, 1 | 2 | 4, "depth units 1000 (was 100)"},
       "colour",
       kMixed + "coefficients table (0x19), depth table (0x1f) and rgb table (0x20) may hold this run's new values, "
                "the other tables those from before.\n"
                "The run ended during its colour session: the camera keeps the coefficients table (0x19) and depth "
                "table (0x1f) this run wrote before; the colour session wrote nothing.\n" +
           kControl + "depth units 1000 (was 100); depth from this camera is computed with it until it is set back."},
  };
  // The case name is streamed because one loop line serves the whole table.
  for (const Case& c : cases) EXPECT_EQ(CameraStateNotice(c.state, c.cut), c.notice) << c.name;
}

TEST(DepthControlChanges, NamesEachSettingThatDiffers) {
  const Fieldtuner::DepthTableControl before{100, 0, 65535, 0, 0};
  Fieldtuner::DepthTableControl shifted = before;
  shifted.disparityShift = 120;
  Fieldtuner::DepthTableControl both = shifted;
  both.depthUnits = 1000;
  // The shift was changed first but is expected last: the text follows a fixed order of settings,
  // and a negative value keeps its sign.
  both.depthClampMin = -5;
  EXPECT_EQ(Fieldtuner::DepthControlChanges(before, before), "");
  EXPECT_EQ(Fieldtuner::DepthControlChanges(shifted, before), "disparity shift 120 (was 0)");
  EXPECT_EQ(Fieldtuner::DepthControlChanges(both, before),
            "depth units 1000 (was 100), depth clamp min -5 (was 0), disparity shift 120 (was 0)");
}

}  // namespace
