// The scale phase of a targeted session and the colour (RGB) phase.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>

#include "capture_manager.h"
#include "gimbal_controller.h"
#include "main_view.h"
#include "process_dyn_calib.h"
#include "yuyv.h"

namespace Fieldtuner {

namespace {

constexpr double kDegreesPerRadian = 180 / 3.14159;

// Takes radians and prints degrees with three decimals, so 0.01 becomes 0.573. Both phases use it
// for their final text.
std::string Angles(double rx, double ry, double rz) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(3) << "Computed rotational correction angles in degrees: <rx, ry, rz> = <"
    << rx * kDegreesPerRadian << ", " << ry * kDegreesPerRadian << ", " << rz * kDegreesPerRadian << ">";
  return s.str();
}

}  // namespace

int32_t ProcessDynCalib::RoiCount() const {
  std::lock_guard<std::mutex> guard(sessionLock);
  // Each accepted target adds eight floats, so a history of 24 floats counts as 3 outlines.
  return static_cast<int32_t>(roiHistory.size() / 8);
}

// Under sessionLock. Lowers the AE set point after too many target failures
// in a row; the colour phase moves the colour brightness with it.
void ProcessDynCalib::CountTargetFailure(int32_t status, bool counts, bool withBrightness) {
  if (status == 0) return;
  // A failure that does not count breaks the run just as an accepted image does, so only an
  // unbroken series of counted failures can lower the set point.
  if (!counts || autoSetpoint == 0) {
    consecutiveFailures = 0;
    return;
  }
  // The count must exceed the threshold: at 20, the 21st failure in a row takes the step.
  if (++consecutiveFailures <= stepThreshold) return;
  aeSetpoint = LowerAeSetpoint(aeSetpoint);
  captureManager->SetAeSetpoint(static_cast<int32_t>(aeSetpoint.load()));
  if (withBrightness) {
    // Maps the set point onto the brightness range, with 300 giving brightnessMin. For the range
    // -64 to 64 and set point 1000, 700 * 74 = 51800, divided by 900 is 57, so brightness becomes
    // -7.
    const uint32_t product =
        static_cast<uint32_t>(aeSetpoint - 300) * static_cast<uint32_t>((brightnessMax - brightnessMin) / 2 + 10);
    brightness = brightnessMin + static_cast<int32_t>(product / 900);
    captureManager->SetBrightness(static_cast<uint32_t>(brightness), true);
  }
  // Each accepted image may have raised the threshold by 10, and each step takes 10 back, down to
  // 20. From 50, the steps therefore come after 51, 41, 31 and then 21 failures.
  stepThreshold = std::max(20, stepThreshold - 10);
  consecutiveFailures = 0;
}

// Under sessionLock. One frame set of the scale or colour phase: to the
// library, to the dumps, and an accepted target's outline to the history.
int32_t ProcessDynCalib::AddTargetImages(const uint8_t* left, const uint8_t* right, const uint8_t* third,
                                         uint64_t timestamp, bool colorTarget) {
  // The third image is depth in the scale phase and YUYV colour in the colour phase. Both have two
  // bytes per pixel, so one 16-bit pointer serves for either.
  const int32_t status = session->AddImages(left, right, reinterpret_cast<const unsigned short*>(third), timestamp);
  lastStatus = status;
  // Level 2 dumps rejected frames too; at other levels only accepted ones are written.
  if (frameDumper && (dumpLevel == 2 || status == 0)) frameDumper->DumpFrames(left, right, third, width, height);
  if (status == 0) {
    float roi[8] = {};
    if (colorTarget) session->GetLastPhoneROIRGBCamera(roi);
    else session->GetLastPhoneROILeftCamera(roi);
    roiHistory.insert(roiHistory.end(), roi, roi + 8);
    consecutiveFailures = 0;
    if (autoSetpoint == 1) stepThreshold += 10;
  }
  return status;
}

bool ProcessDynCalib::EnterScalePhase() {
  bool complete, moved = false;
  {
    // The check and the move share one lock, so no frame can reach the library between them. A
    // null session leaves complete false and ends in error 14.
    std::lock_guard<std::mutex> guard(sessionLock);
    complete = session && session->IsRectificationPhaseComplete();
    if (complete) moved = session->GoToScalePhase();
  }
  // The view's report may end the session: no lock is held across it.
  if (!complete) {
    if (view) view->OnError(14);
    return false;
  }
  if (!moved) {
    if (view) view->OnError(15);
    return false;
  }
  return StartScalePhase();
}

// Clears what an earlier phase left behind, then waits a second before scaleActive is set. The
// phase clock starts after the wait, so the pause is not counted as elapsed time.
bool ProcessDynCalib::StartScalePhase() {
  scaleFrames = 0;
  scaleDone = false;
  consecutiveFailures = 0;
  stepThreshold = 20;
  roiHistory.clear();
  {
    std::lock_guard<std::mutex> guard(sessionLock);
    statusCounts.clear();
    scaleViewDistances.clear();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  phaseStart = Clock::now().time_since_epoch().count();
  lastProgressReport = Clock::now();
  scaleActive = true;
  if (view) view->ShowStatus("Start scale calibration");
  if (frameDumper && view) frameDumper->SetFolder(view->mResultFolder + "/Scale", false);
  if (auto* gimbal = Gimbal()) gimbal->SetPhase(3);
  return true;
}

void ProcessDynCalib::OnScaleFrames(const uint8_t* left, const uint8_t* right, const uint8_t* depth,
                                    uint64_t timestamp) {
  if (scaleDone) return;
  std::lock_guard<std::mutex> guard(sessionLock);
  if (!session) return;
  if (session->GetPhase() != 1) {
    // Only posted here, because sessionLock is held and the view's error report may end the
    // session. The next idle step reports it.
    PostError(16);
    std::cout << "error wrong phase - not in scale phase" << std::endl;
    return;
  }
  if (session->IsScalePhaseComplete()) {
    std::cout << "scale phase completed. ignore image." << std::endl;
    return;
  }
  // Frames are dropped until the warm-up time has passed, and so is the frame that ends it. The
  // phase clock then restarts, so the capture time excludes the warm-up.
  if (!warmedUp) {
    warmupElapsed = MillisecondsSince(warmupStart);
    if (warmupElapsed > warmupDuration) {
      warmedUp = true;
      if (auto* gimbal = Gimbal()) {
        gimbal->SetTargeted(true);
        gimbal->SetPhase(4);
      }
      lastErrorReport = Clock::now();
      phaseStart = lastErrorReport.time_since_epoch().count();
    }
    return;
  }
  const int32_t status = AddTargetImages(left, right, depth, timestamp, false);
  ++statusCounts[status];
  if (status == 0) scaleViewDistances.push_back(session->GetLastTargetDistance());
  // These four statuses count towards lowering the set point; any other failure resets the run.
  // scaleFrames below counts accepted and rejected frames alike.
  if (status != 0) CountTargetFailure(status, status == 1005 || status == 4 || status == 6 || status == 13, false);
  scaleFrames += 1;
}

const uint8_t* ProcessDynCalib::UpdateScale() {
  const uint8_t* left = WaitForFrame(scaleDone);
  if (!left || scaleDone) return left;
  std::unique_lock<std::mutex> guard(sessionLock);
  if (!session) return left;
  const bool complete = session->IsScalePhaseComplete();
  if (warmedUp) ReportScaleProgress(complete);
  if (!complete) return left;
  double rx = 0, ry = 0, rz = 0;
  const bool ok = session->GetTargetedCalibrationCorrection(rx, ry, rz);
  // Released before the view and Finish are called, since neither may run with sessionLock held if
  // it ends the session.
  guard.unlock();
  if (!ok) {
    if (view) view->OnError(17);
    return left;
  }
  if (view) view->Display();
  // Set before Finish, so that OnScaleFrames ignores further frames and later calls return early
  // with the image.
  scaleDone = true;
  Finish(Angles(rx, ry, rz));
  return left;
}

int32_t ProcessDynCalib::InitializeRgb() {
  rgbDone = false;
  rgbFrames = 0;
  roiHistory.clear();
  consecutiveFailures = 0;
  // CountTargetFailure scales the brightness within this range, and UpdateRgb puts the default
  // back at the end.
  brightness = captureManager->GetBrightnessRange(brightnessMin, brightnessMax, brightnessDefault, true);
  const int32_t result = session->InitializeRgbCalibrator(captureManager->GetDeviceHandle(), width, height);
  if (auto* gimbal = Gimbal()) gimbal->SetPhase(5);
  return result;
}

// Works in two steps under two locks, one after the other and never nested: first the library
// under sessionLock, then the display images under lock. A finished capture returns before the
// second step.
void ProcessDynCalib::OnRgbFrames(const uint8_t* left, const uint8_t* right, const uint8_t* color,
                                  uint64_t timestamp) {
  {
    std::lock_guard<std::mutex> guard(sessionLock);
    if (rgbDone || !session || session->IsCaptureComplete()) return;
    if (!warmedUp) {
      WarmUp(true);
    } else {
      const int32_t status = AddTargetImages(left, right, color, timestamp, true);
      if (status != 0) CountTargetFailure(status, status == 1005 || status == 1015 || status == 1018, true);
      rgbFrames += 1;
    }
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    HandOverLeft(left);
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height + 1) * 4;
    // Reallocated only when the size changes, so colorDisplay normally keeps pointing at the same
    // buffer. When no colour image comes, the previous picture stays.
    if (colorRgba.size() != bytes) colorRgba.assign(bytes, 0);
    if (color) ConvertYuyvToRgba(color, width, height, colorRgba.data());
    colorDisplay = colorRgba.data();
  }
  frameArrived.notify_all();
  framesHandled += 1;
}

const uint8_t* ProcessDynCalib::UpdateRgb() {
  const uint8_t* left;
  {
    std::unique_lock<std::mutex> guard(lock);
    if (!latestLeft) return nullptr;
    // The result of the wait is ignored: after a second without a new frame, the latest image is
    // shown again.
    frameArrived.wait_for(guard, std::chrono::milliseconds(1000));
    left = LeftForView();
    if (view) view->SetColorImage(colorDisplay, colorRgba.size());
  }
  if (rgbDone) return left;
  std::unique_lock<std::mutex> guard(sessionLock);
  if (!session || !session->IsCaptureComplete()) return left;
  double rx = 0, ry = 0, rz = 0, tx = 0, ty = 0, tz = 0;
  const bool ok = session->GetRGBCalibrationCorrection(rx, ry, rz, tx, ty, tz);
  guard.unlock();
  if (!ok) {
    if (view) view->OnError(17);
    return left;
  }
  if (view) view->Display();
  std::ostringstream text;
  text << Angles(rx, ry, rz) << std::fixed << std::setprecision(3) << "  translation in mm: <tx, ty, tz> = <" << tx
       << ", " << ty << ", " << tz << ">";
  rgbDone = true;
  Finish(text.str());
  // Failed targets may have moved the brightness during the phase, so the camera gets its default
  // back.
  captureManager->SetBrightness(static_cast<uint32_t>(brightnessDefault), true);
  return left;
}

}  // namespace Fieldtuner
