// The overlay the procedure draws over the camera picture.
#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "gimbal_controller.h"
#include "main_view.h"
#include "process_dyn_calib.h"
#include "status_messages.h"

namespace Fieldtuner {

namespace {

using G = FieldtuneAPI::ZQFieldtune;
const std::array<int, 4> kBarColor = {0, 255, 0, 100};

// The leading space and trailing newline matter: both instruction builders put this between a
// distance range and a second line of text.
const char kBarsVertical[] = " away pointing to target so the bars are vertical in field of view\n";

// A 720 x 720 picture asks for 850 - 1000 mm; any other size gets the nearer range.
std::string TargetedInstruction(int width, int height) {
  const char* range = (width == 720 && height == 720) ? "850 - 1000 mm" : "600 - 850 mm";
  return std::string("Position device ") + range + kBarsVertical +
         "Move slowly to position target bars over the blue squares until all are cleared";
}

// The caller picks the range here, because DrawTargetPhase also weighs which phase is running, not
// just the picture size.
std::string ImagesInstruction(const char* range) {
  return std::string("Position device ") + range + kBarsVertical +
         "Move slowly to position target bars on different locations in field of view until completion";
}

// "5/15 (33.333333%)"
std::string ImageCount(int collected, int required) {
  char percent[32];
  // A required count of 0 prints 0.000000 instead of dividing by zero.
  std::snprintf(percent, sizeof percent, "%f", required > 0 ? 100.0 * collected / required : 0.0);
  return std::to_string(collected) + "/" + std::to_string(required) + " (" + percent + "%)";
}

// The four corners of a target outline, in window coordinates.
std::vector<std::array<double, 2>> Outline(const float* roi, int width, int height, double fx, double fy) {
  // `roi` holds four x,y pairs in pixels. Each is mapped to -1..1 with y flipped, since pixel rows
  // grow downwards: in a 640 wide picture x = 160 gives 2 * 160 / 640 - 1 = -0.5, and y = 0 gives
  // the top edge, 1. `fx` and `fy` then shrink the result to a picture that does not fill the
  // window.
  std::vector<std::array<double, 2>> points;
  for (int p = 0; p < 4; ++p)
    points.push_back({(2.0 * roi[2 * p] / width - 1) * fx, -(2.0 * roi[2 * p + 1] / height - 1) * fy});
  return points;
}

}  // namespace

void ProcessDynCalib::DrawWarmUp(int windowHeight, const char* text) {
  // The bar runs from -0.75 to 0.75, so half the warm-up puts its right end at 0. In error report
  // mode the caller's text gives way to the waiting message.
  const double done = static_cast<double>(warmupElapsed) / static_cast<double>(warmupDuration);
  view->DrawQuads({{-0.75, 0.01, -0.75 + 1.5 * done, -0.01}}, {kBarColor});
  view->DrawText(-1, windowHeight / 2 - 25, GLUT_BITMAP_HELVETICA_18,
                 errorReportMode ? "Waiting for camera to warm up..." : text, 1, 1, 1, 1);
}

// Draws the picture and overlay of the current phase and returns false when there is nothing to
// draw yet. The colour and scale phases have their own methods; the rest is the grid phase, in the
// order title, warm-up bar, cells, instructions.
bool ProcessDynCalib::Draw(int32_t windowWidth, int32_t windowHeight) {
  if (!view) return false;
  if (rgbMode) return DrawRgb(windowHeight);
  if (scaleActive) return DrawScale(windowWidth, windowHeight);
  if (framesHandled == 0) return false;
  view->DrawLeftImage();
  // The title stays for the first third of the warm-up, the same point after which WarmUp sends
  // the exposure setpoint: with a duration of 3000 ms, until 1000 ms.
  if (warmupElapsed <= warmupDuration / 3) {
    view->DrawText(-1, -1, GLUT_BITMAP_TIMES_ROMAN_24, "Mernak Korvane Fieldtuner", 0, 174 / 255.0f, 239 / 255.0f,
                   200 / 255.0f);
    return true;
  }
  if (!warmedUp) {
    DrawWarmUp(windowHeight, "Preparing camera for calibration. Please wait ...");
    return true;
  }
  // Filled under the lock below and drawn after it is released, so drawing does not hold up the
  // frame thread.
  std::vector<int> levels, fills;
  int columns = 0, rows = 0, status = lastStatus, used = 0;
  float roi[8];
  int left, right, top, bottom;
  {
    // The frame thread writes these under the same lock.
    std::lock_guard<std::mutex> guard(sessionLock);
    std::copy(lastRoi, lastRoi + 8, roi);
    left = roiLeft, right = roiRight, top = roiTop, bottom = roiBottom;
    used = acceptedFrames;
    // The grid pointers came from the session and are not cleared when it ends, so they are read
    // only while it exists. Without it columns and rows stay 0 and no cell is drawn.
    if (session && gridLevels && gridFill) {
      columns = gridColumns;
      rows = gridRows;
      levels.assign(gridLevels, gridLevels + columns * rows);
      fills.assign(gridFill, gridFill + columns * rows);
    }
  }
  int cleared = 0;
  std::vector<std::array<double, 4>> cells;
  std::vector<std::array<int, 4>> colors;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const int i = r * columns + c;
      std::array<int, 4> color;
      // The fill is tested first, so a cell that UpdateGridRoi has moved off GridFillStoreFirst is
      // yellow whatever its level. Of the others, levels 2, 3 and 255 become fully transparent,
      // level 1 a faint blue and the rest a stronger blue.
      if (fills[i] != G::GridFillStoreFirst) color = {191, 191, 0, 50};
      else if (levels[i] == 2 || levels[i] == 3 || levels[i] == 255) color = {0, 0, 0, 0}, ++cleared;
      else if (levels[i] == 1) color = {0, 66, 128, 100};
      else color = {0, 66, 128, 200};
      // Left, top, right, bottom with row 0 at the top: in a 4 x 4 grid the first cell is -1, 1,
      // -0.5, 0.5.
      cells.push_back({2.0 * c / columns - 1, 1 - 2.0 * r / rows, 2.0 * (c + 1) / columns - 1, 1 - 2.0 * (r + 1) / rows});
      colors.push_back(color);
    }
  if (!errorReportMode) view->DrawQuads(cells, colors);
  // Once Update has handled the full grid, the instructions and counters no longer apply.
  if (gridFullHandled) return true;
  void* small = GLUT_BITMAP_HELVETICA_12;
  // The frames the session took, not every frame it was handed.
  view->DrawText(-3, windowHeight - 30, small, "Used frames: " + std::to_string(used), 1, 1, 1, 1);
  DrawElapsed();
  if (targeted) {
    // OnFrames zeroes the outline on a rejected frame, so zeros in these two opposite corners mean
    // there is no target to draw.
    if (roi[0] != 0 || roi[1] != 0 || roi[4] != 0 || roi[5] != 0) {
      view->DrawLineLoop(Outline(roi, width, height, 1, 1), {0, 255, 0, 255}, 1);
    }
    view->DrawText(-1, -1, GLUT_BITMAP_HELVETICA_18,
                   cleared < columns * rows ? TargetedInstruction(width, height)
                                            : "Continue to move slowly around the center",
                   1, 1, 1, 1);
    view->DrawText(-2, windowHeight - 35, small, TargetStatusMessage(status), 1, 1, 1, 1);
    return true;
  }
  view->DrawText(10, windowHeight - 35, small, hasFeatures ? "Has Features: Yes" : "Has Features: No", 1, 1, 1, 1);
  // The region is clipped to the picture and mapped to -1..1: for a width of 640, left = 160
  // becomes 160 / 320 - 1 = -0.5.
  const double x1 = std::max(left, 0) / (width / 2.0) - 1, x2 = std::min(width, right) / (width / 2.0) - 1;
  const double y1 = -(std::max(top, 0) / (height / 2.0) - 1), y2 = -(std::min(height, bottom) / (height / 2.0) - 1);
  view->DrawLineLoop({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}, {0, 191, 0, 255}, 1);
  if (view->mGimbal) {
    const std::string gimbalStatus = view->mGimbal->GetStatusText();
    if (!gimbalStatus.empty()) view->DrawText(-1, -1, GLUT_BITMAP_HELVETICA_18, gimbalStatus, 1, 0, 0, 1);
    else view->DrawText(-1, -1, GLUT_BITMAP_HELVETICA_18, "Gimbal is moving your camera. Please wait ...", 1, 1, 1, 1);
    return true;
  }
  view->DrawText(-1, -1, GLUT_BITMAP_HELVETICA_18,
                 errorReportMode ? "Move or turn the camera slowly to interesting scenes for a few seconds..."
                                 : "Move slowly until all the blue squares are cleared.",
                 1, 1, 1, 1);
  return true;
}

void ProcessDynCalib::DrawElapsed() {
  // phaseStart is a raw tick count of Clock, set anew when WarmUp ends, so the seconds leave the
  // warm-up out. Nothing is shown during the first second.
  const auto start = Clock::time_point(Clock::duration(phaseStart.load()));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  if (seconds >= 1) view->DrawText(-3, -4, GLUT_BITMAP_HELVETICA_12, std::to_string(seconds) + " seconds", 1, 1, 1, 1);
}

// The scale and colour phases after their warm-up: progress bar, target
// outlines, instruction, seconds, status and image count.
void ProcessDynCalib::DrawTargetPhase(int32_t windowHeight, bool scale, double fx, double fy) {
  int collected = 0, required = 0;
  float last[8] = {};
  std::vector<float> history;
  float distance = 0;
  {
    std::lock_guard<std::mutex> guard(sessionLock);
    if (session) {
      required = session->mNumTargetImages;
      // Capped at the required number, so the bar and the percentage cannot pass 100%.
      collected = std::min(session->NumOfImagesCollected(), required);
      if (scale) session->GetLastPhoneROILeftCamera(last);
      else session->GetLastPhoneROIRGBCamera(last);
      // Divided by ten to match the "cm" in the text below.
      distance = session->GetLastTargetDistance() / 10;
    }
    // The history holds eight floats per outline, so 3 collected images show at most 24 floats.
    // The max keeps a negative count from turning into a huge unsigned size.
    const size_t shown = std::min(roiHistory.size(), static_cast<size_t>(std::max(collected, 0)) * 8);
    history.assign(roiHistory.begin(), roiHistory.begin() + static_cast<std::ptrdiff_t>(shown));
  }
  // The bar fills the window's width from -1 to 1: 5 of 15 images end it at 2 * 5 / 15 - 1 =
  // -0.33. Without a session required is 0 and the bar is empty.
  view->DrawQuads({{-1, -0.92, required > 0 ? 2.0 * collected / required - 1 : -1, -1}}, {kBarColor});
  view->DrawLineLoop(Outline(last, width, height, fx, fy), {0, 255, 0, 255}, 2);
  for (size_t i = 0; i + 8 <= history.size(); i += 8)
    view->DrawLineLoop(Outline(&history[i], width, height, fx, fy), {0, 0, 255, 255}, 1);
  void* small = GLUT_BITMAP_HELVETICA_12;
  const char* range = scale && width == 720 && height == 720 ? "850 - 1000 mm" : "600 - 850 mm";
  view->DrawText(-1, -1, GLUT_BITMAP_HELVETICA_18, ImagesInstruction(range), 1, 1, 1, 1);
  DrawElapsed();
  view->DrawText(-2, windowHeight - 35, small, TargetStatusMessage(lastStatus), 1, 1, 1, 1);
  view->DrawText(-1, windowHeight - 10, small, ImageCount(collected, required), 1, 1, 1, 1);
  if (scale && distance > 0) {
    std::ostringstream text;
    text << "Target detected at " << std::fixed << std::setprecision(2) << distance << "cm";
    view->DrawText(-3, windowHeight - 30, small, text.str(), 1, 1, 1, 1);
  }
}

bool ProcessDynCalib::DrawScale(int32_t windowWidth, int32_t windowHeight) {
  // A session that starts in this phase counts its frames as received only.
  if (scaleDone || framesReceived == 0) return false;
  view->DrawLeftImage();
  if (!warmedUp) {
    DrawWarmUp(windowHeight, "Preparing camera for scale calibration. Please wait ...");
    return true;
  }
  // Compares the picture's aspect ratio with the window's, so that the outlines shrink along the
  // side the picture leaves unfilled. A 1280 x 720 picture in a square window gives fx = 1 and fy
  // = 0.5625; a square picture in a window twice as wide as high gives fx = 0.5 and fy = 1.
  const double s = static_cast<double>(width) / height, w = static_cast<double>(windowWidth) / windowHeight;
  const double fx = s >= w ? 1 : s / w, fy = s >= w ? w / s : 1;
  DrawTargetPhase(windowHeight, true, fx, fy);
  return true;
}

bool ProcessDynCalib::DrawRgb(int32_t windowHeight) {
  if (framesHandled == 0 || rgbDone) return false;
  view->DrawColorImage();
  if (!warmedUp) {
    DrawWarmUp(windowHeight, "Preparing camera for RGB calibration. Please wait ...");
    return true;
  }
  // Factors of 1 spread the outlines over the full window range, without the aspect fit of
  // DrawScale.
  DrawTargetPhase(windowHeight, false, 1, 1);
  return true;
}

}  // namespace Fieldtuner
