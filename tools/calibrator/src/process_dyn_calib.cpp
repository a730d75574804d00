/*
 * Feeds camera frames to a calibration session and carries the run from warm-up to written tables.
 * Initialize creates the session; then OnFrames, on the delivery thread, copies the left picture
 * for the view, passes frames to the session and steers exposure and region of interest from the
 * answers. Update, called on the GLUT thread, returns the picture to show and acts once the grid
 * is full: a targeted run goes on to the scale phase, a targetless one to Finish, unless it only
 * reports the error. `lock` guards the picture hand-over, `sessionLock` the session and its grids;
 * Finish must be entered with neither held.
 */
#include "process_dyn_calib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>

#include "capture_manager.h"
#include "gimbal_controller.h"
#include "main_view.h"

namespace Fieldtuner {

using FieldtuneAPI::ZQFieldtune;

namespace {

constexpr int32_t kStatusTargetNotFound = 1005;
constexpr int64_t kNoFrameTimeoutMs = 5000;
constexpr int64_t kErrorReportPeriodMs = 5000;
constexpr int64_t kProgressPeriodMs = 10000;

std::string Fixed3(float v) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(3) << v;
  return s.str();
}

}  // namespace

ProcessDynCalib::ProcessDynCalib(MainView* v, CaptureManager* manager, int32_t dump, bool errorReport)
    : view(v), captureManager(manager), dumpLevel(dump), errorReportMode(errorReport) {
  const auto now = Clock::now();
  // Times shared between threads are kept as raw tick counts in atomics; readers rebuild a
  // time_point from them.
  lastFrameTime = now.time_since_epoch().count();
  phaseStart = now.time_since_epoch().count();
  lastErrorReport = lastProgressReport = now;
  // Stays null at dump level 0, so the code that uses the dumper tests the pointer first.
  if (dumpLevel != 0) frameDumper.reset(new FrameDumper);
}

ProcessDynCalib::~ProcessDynCalib() = default;

int64_t ProcessDynCalib::MillisecondsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

bool ProcessDynCalib::HasSession() const {
  std::lock_guard<std::mutex> guard(sessionLock);
  return session != nullptr;
}

// Steps the exposure setpoint down, in larger steps at higher values, and starts over at 1200 once
// the next value would fall below 300: 1000 goes to 900, 600 to 550, and 300 to 1200. The signed
// 64-bit subtraction keeps a small value from wrapping round.
uint32_t ProcessDynCalib::LowerAeSetpoint(uint32_t current) {
  const uint32_t step = current <= 600 ? 50 : current <= 1200 ? 100 : current <= 2000 ? 200 : current <= 3000 ? 400 : 600;
  const int64_t next = static_cast<int64_t>(current) - step;
  return next < 300 ? 1200 : static_cast<uint32_t>(next);
}

// Resets the state of the run and creates a new session; must be called before the camera streams.
// Returns 0 or the failing step's code. A colour failure has already gone to OnError here, while a
// failed device initialization is just returned, leaving the reaction to the caller.
int32_t ProcessDynCalib::Initialize(int32_t w, int32_t h, int32_t mode, int32_t setpoint, uint32_t flags,
                                    bool autoSp, bool aligned, bool laserOn, int32_t numTargetImages,
                                    bool ignoreBorders, int32_t verbose) {
  if (view) view->ShowStatus("initialize field calibration parameters ...");
  captureFlags = flags;
  width = w;
  height = h;
  // Modes 1 and 3 use a target, 3 going straight to the scale phase, and 4 is the colour run; any
  // other mode runs the grid phase without a target.
  targeted = mode == 1 || mode == 3;
  rgbMode = mode == 4;
  startInScale = mode == 3;
  autoSetpoint = autoSp ? 1 : 0;
  // With automatic setpoint the caller's value is ignored and the search starts at 1000.
  aeSetpoint = autoSp ? 1000u : static_cast<uint32_t>(setpoint);
  {
    std::lock_guard<std::mutex> guard(lock);
    // Null means that no picture has arrived, which makes WaitForFrame return at once.
    latestLeft = nullptr;
  }
  roiSentOnce = warmedUp = gridFullHandled = setpointApplied = scaleActive = false;
  scaleDone = rgbDone = false;
  pendingError = 0;
  failedFrames = roiLeft = roiRight = roiTop = roiBottom = 0;
  consecutiveFailures = acceptedFrames = framesReceived = framesHandled = 0;
  roiCell = -1;
  lastFrameTime = Clock::now().time_since_epoch().count();
  lastProgressReport = Clock::now();

  {
    std::lock_guard<std::mutex> guard(sessionLock);
    session.reset(new ZQFieldtune);
    statusCounts.clear();
  }
  // The camera does not stream yet, so no other thread reaches the session;
  // the view's reports below may end it (EndSession takes sessionLock).
  session->mTargetOrientationAligned = aligned;
  session->mNumTargetImages = numTargetImages;
  session->mIgnoreBorders = ignoreBorders;
  session->mVerbose = verbose;
  if (rgbMode) {
    if (view) view->ShowStatus("Start InitRgbCalibration");
    const int32_t result = InitializeRgb();
    if (frameDumper && view) frameDumper->SetFolder(view->mResultFolder + "/RGBCalib", true);
    if (result != 0) {
      if (view) view->OnError(result);
      return result;
    }
    // Taken after the initialization, so the time that needed does not shorten the warm-up.
    warmupStart = Clock::now();
    return 0;
  }
  if (view) view->ShowStatus("Start Initialize device ...");
  // The mode number is cast unchanged, so the numbers tested above have to agree with
  // CalibrationMode.
  const int32_t result = session->Initialize(captureManager->GetDeviceHandle(),
                                             static_cast<ZQFieldtune::CalibrationMode>(mode), w, h, laserOn);
  if (result != 0) {
    if (view) view->ShowStatus("initialization failed.");
    return result;
  }
  if (frameDumper && view) frameDumper->SetFolder(view->mResultFolder + "/Rectify", false);
  if (startInScale) {
    if (view) view->ShowStatus("Start InitScaleCalibration");
    StartScalePhase();
    warmupStart = Clock::now();
    return 0;
  }
  session->GetGridLevels(gridLevels, gridColumns, gridRows);
  // UpdateGridRoi later writes its choices through gridFill without another call to the session.
  session->AccessGridFill(gridFill, gridColumns, gridRows);
  session->GetLastFrameFeaturesGrid(gridFeatures, gridColumns, gridRows);
  if (view) view->ShowStatus("Start rectification ...");
  warmupStart = Clock::now();
  return 0;
}

void ProcessDynCalib::OnFrames(const uint8_t* left, const uint8_t* right, const uint8_t* third, uint64_t timestamp) {
  // The time first: a watchdog that sees the count sees the time with it.
  lastFrameTime = Clock::now().time_since_epoch().count();
  framesReceived += 1;
  if (rgbMode) {
    OnRgbFrames(left, right, third, timestamp);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    // `lock` is held just for this copy, so the view can fetch the picture while AddImages is
    // still at work under sessionLock.
    HandOverLeft(left);
  }
  frameArrived.notify_all();
  if (scaleActive) {
    OnScaleFrames(left, right, third, timestamp);
    return;
  }
  if (!warmedUp) {
    // Warm-up frames are shown but not given to the session; that includes the frame that ends the
    // warm-up.
    WarmUp(false);
  } else {
    std::unique_lock<std::mutex> guard(sessionLock);
    // The view may have ended the session meanwhile. Once the grid is full, further frames are
    // ignored until Update moves the run on.
    if (session && !session->IsGridFull()) {
      const int32_t status =
          session->AddImages(left, right, reinterpret_cast<const unsigned short*>(third), timestamp);
      lastStatus = status;
      if (!targeted) ++statusCounts[status];
      if (dumpLevel == 2 && frameDumper) frameDumper->DumpFrames(left, right, nullptr, width, height);
      if (!targeted && errorReportMode) ReportError();
      if (status != 0) {
        for (float& v : lastRoi) v = 0;
        if (status == kStatusTargetNotFound && autoSetpoint != 0) {
          // The setpoint moves when more than stepThreshold frames in a row miss the target; any
          // other rejection restarts the count. Each move makes the next one come sooner, down to
          // a threshold of 20: at 40 the 41st miss triggers it and the threshold becomes 30.
          // Accepted frames raise it by 10 again.
          if (++consecutiveFailures > stepThreshold) {
            aeSetpoint = LowerAeSetpoint(aeSetpoint);
            captureManager->SetAeSetpoint(static_cast<int32_t>(aeSetpoint.load()));
            consecutiveFailures = 0;
            stepThreshold = std::max(20, stepThreshold - 10);
          }
        } else {
          consecutiveFailures = 0;
        }
        // The sixth rejected frame of a targetless run opens the region to the whole picture.
        // Accepted frames do not reset this count, so the six need not be consecutive. Clearing
        // roiCell lets UpdateGridRoi choose a cell again.
        if (++failedFrames > 5 && !targeted) {
          roiLeft = 0;
          roiRight = width - 1;
          roiTop = 0;
          roiBottom = height - 1;
          // SetRoi takes top, bottom, left, right, unlike the order of the assignments above.
          captureManager->SetRoi(0, height - 1, 0, width - 1);
          failedFrames = 0;
          roiCell = -1;
        }
      } else {
        UpdateGridRoi();
        if (autoSetpoint == 1) stepThreshold += 10;
      }
    }
  }
  // Counts warm-up and rejected frames too, because Draw needs a first frame before it shows
  // anything.
  framesHandled += 1;
}

GIMBAL::GimbalController* ProcessDynCalib::Gimbal() const { return view ? view->mGimbal : nullptr; }

// Advances the warm-up from the clock, but just when a frame arrives. If the first frame comes
// after the whole duration, both blocks below run in one call, so the setpoint is still sent.
void ProcessDynCalib::WarmUp(bool rgbPhase) {
  warmupElapsed = MillisecondsSince(warmupStart);
  if (warmupElapsed > warmupDuration) {
    lastErrorReport = Clock::now();
    // Set before warmedUp, since the overlay reads it for the elapsed seconds once the warm-up is
    // over.
    phaseStart = lastErrorReport.time_since_epoch().count();
    warmedUp = true;
    if (auto* gimbal = Gimbal()) {
      gimbal->SetTargeted(rgbPhase);
      gimbal->SetPhase(rgbPhase ? 6 : 2);
    }
  }
  if (!setpointApplied && warmupElapsed > warmupDuration / 3) {
    captureManager->SetAeSetpoint(static_cast<int32_t>(aeSetpoint.load()));
    setpointApplied = true;
  }
}

// Under sessionLock.
void ProcessDynCalib::ReportError() {
  if (MillisecondsSince(lastErrorReport) < kErrorReportPeriodMs) return;
  float error = 0;
  session->GetCalibrationError(error);
  const float score = session->GetGridLevelScore();
  lastErrorReport = Clock::now();
  // Both limits belong to the middle grade: an error of exactly 0.3 or 1.0 is "Okay", a score of
  // exactly 0.25 or 0.5 "medium". An error of 0.42 with a score of 0.2 prints "0.420 pixels
  // (Okay)", low confidence and the hint about scenes.
  const char* verdict = error < 0.3f ? "Good" : error > 1.0f ? "Bad" : "Okay";
  const char* confidence = score > 0.5f ? "high" : score < 0.25f ? "low" : "medium";
  std::cout << std::endl
            << "Current rectification error is " << " at " << Fixed3(error) << " pixels (" << verdict << ")."
            << std::endl
            << "The confidence of this error is " << confidence
            << (score < 0.25f ? ", try moving the camera to more interesting scenes or use larger timeout value (-t)."
                              : ".")
            << std::endl;
}

// Under sessionLock.
void ProcessDynCalib::ReportTargetlessProgress() {
  if (targeted || !view || MillisecondsSince(lastProgressReport) < kProgressPeriodMs) return;
  // Stamped before the query, so a failed one also waits for the next period.
  lastProgressReport = Clock::now();
  ZQFieldtune::TargetlessProgress p{};
  if (!session->GetTargetlessProgress(p)) return;
  std::ostringstream cells;
  int ready = 0, all = 0;
  for (int r = 0; r < gridRows; ++r)
    for (int c = 0; c < gridColumns; ++c) {
      const int level = gridLevels[r * gridColumns + c];
      // Cells at level 255 are left out of the total. A single row with levels 3, 2, 1, 255 reads
      // "2 of 3 cells covered" and lists 0,2:1 as short.
      if (level == 255) continue;
      ++all;
      if (level >= 2) ++ready;
      else cells << " " << r << "," << c << ":" << level;
    }
  std::ostringstream text;
  text << "Targetless: " << StatusSummary() << "; last frame " << p.frameMatches << " matches ("
       << p.frameInliers << " inliers); " << p.storedPairs << " pairs stored (" << p.storedInliers << " inliers); "
       << ready << " of " << all << " cells covered";
  if (ready < all) text << ", short (row,column:level):" << cells.str();
  view->ShowStatus(text.str());
}

// Under sessionLock.
void ProcessDynCalib::ReportScaleProgress(bool now) {
  // `now` skips the waiting period, but not the need for a view.
  if (!view || (!now && MillisecondsSince(lastProgressReport) < kProgressPeriodMs)) return;
  lastProgressReport = Clock::now();
  std::ostringstream text;
  text << "Scale: " << scaleViewDistances.size() << " of " << session->mNumTargetImages << " target views taken";
  if (!scaleViewDistances.empty()) {
    text << " (at";
    for (size_t i = 0; i < scaleViewDistances.size(); ++i)
      text << (i ? ", " : " ") << static_cast<int>(std::lround(scaleViewDistances[i]));
    text << " mm)";
  }
  text << "; " << StatusSummary();
  view->ShowStatus(text.str());
}

// Under sessionLock.
std::string ProcessDynCalib::StatusSummary() const {
  // Status 0 marks a used frame and any other a rejected one: 12 frames with 0 and 3 with 1005
  // give "15 frames, 12 used, rejected 3 (status 1005)".
  int frames = 0;
  std::ostringstream rejected;
  for (const auto& [status, count] : statusCounts) {
    frames += count;
    if (status != 0) rejected << " " << count << " (status " << status << ")";
  }
  const auto used = statusCounts.find(0);
  std::ostringstream text;
  text << frames << " frames, " << (used == statusCounts.end() ? 0 : used->second) << " used, rejected"
       << (rejected.str().empty() ? " none" : rejected.str());
  return text.str();
}

// Under sessionLock.
void ProcessDynCalib::UpdateGridRoi() {
  // Runs after each accepted frame of the grid phase. It refreshes the levels, tells the session
  // through gridFill which cells still matter, and narrows the region of interest to one missing
  // cell when the grid is nearly full.
  acceptedFrames += 1;
  consecutiveFailures = 0;
  if (targeted) session->GetLastPhoneROILeftCamera(lastRoi);
  session->GetGridLevels(gridLevels, gridColumns, gridRows);
  const bool nearlyFull = session->GetGridLevelScore() >= 0.85f;
  int targetRow = -1, targetColumn = -1;
  for (int r = 0; r < gridRows; ++r)
    for (int c = 0; c < gridColumns; ++c) {
      const int i = r * gridColumns + c;
      const int level = gridLevels[i];
      auto& fill = gridFill[i];
      using G = ZQFieldtune;
      // Well covered cells are still stored as second choice until the score reaches 0.85, then
      // become unwanted; if the score drops back, they are wanted again. A level 2 cell still at
      // GridFillStoreFirst keeps that value.
      if (level == 3) {
        fill = nearlyFull ? G::GridFillUnwanted : G::GridFillStoreAfter;
      } else if (level == 2) {
        if (nearlyFull && fill == G::GridFillStoreAfter) fill = G::GridFillUnwanted;
        else if (!nearlyFull && fill == G::GridFillUnwanted) fill = G::GridFillStoreAfter;
      } else if (level == 255) {
        fill = G::GridFillUnwanted;
      } else {
        fill = G::GridFillStoreFirst;
        // The first short cell in row order becomes the target, and just when the grid is nearly
        // full; before that the region stays the whole picture.
        if (nearlyFull && targetRow < 0) {
          targetRow = r;
          targetColumn = c;
        }
      }
    }
  int index = -1;
  if (targetRow >= 0) {
    // Rounded up so that the cells reach the far edge: 640 pixels in 9 columns give 72 each, and
    // the last column runs from 576 to 639 because its end is capped at the width.
    const int cellWidth = (width + gridColumns - 1) / gridColumns;
    const int cellHeight = (height + gridRows - 1) / gridRows;
    roiLeft = targetColumn * cellWidth;
    roiRight = std::min(width, (targetColumn + 1) * cellWidth) - 1;
    roiTop = targetRow * cellHeight;
    roiBottom = std::min(height, (targetRow + 1) * cellHeight) - 1;
    index = targetRow * gridColumns + targetColumn;
  } else {
    roiLeft = 0;
    roiRight = width - 1;
    roiTop = 0;
    roiBottom = height - 1;
  }
  // Compared by cell, so the camera is not sent the same region again on every frame; -1 stands
  // for the whole picture.
  if (index != roiCell) {
    if (roiSentOnce && !targeted) captureManager->SetRoi(roiTop, roiBottom, roiLeft, roiRight);
    roiCell = index;
    roiSentOnce = true;
  }
}

const uint8_t* ProcessDynCalib::WaitForFrame(bool phaseOver) {
  std::unique_lock<std::mutex> guard(lock);
  // Waits up to a second for the next frame, but not before the first one or after the phase. A
  // timeout or early wake-up does no harm: the latest copy is returned, or null if EndSession
  // cleared it during the wait.
  if (latestLeft && !phaseOver) frameArrived.wait_for(guard, std::chrono::milliseconds(1000));
  return LeftForView();
}

// Under lock, on the frame thread: the wrapper's slot is rewritten once it
// is handed back, so the picture for the view is copied while it is held.
void ProcessDynCalib::HandOverLeft(const uint8_t* left) {
  // One byte per pixel, so `left` must hold at least width * height bytes.
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (leftCopy.size() != bytes) leftCopy.assign(bytes, 0);
  std::memcpy(leftCopy.data(), left, bytes);
  latestLeft = leftCopy.data();
}

// Under lock, on the GLUT thread: the view's own copy, drawn without the lock.
const uint8_t* ProcessDynCalib::LeftForView() {
  if (!latestLeft) return nullptr;
  if (viewLeft.size() != leftCopy.size()) viewLeft.assign(leftCopy.size(), 0);
  std::memcpy(viewLeft.data(), leftCopy.data(), leftCopy.size());
  // The next call overwrites this buffer, so the pointer is good for one round of drawing.
  return viewLeft.data();
}

const uint8_t* ProcessDynCalib::Update() {
  // Keeps the idle loop from spinning when nothing below waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The count before the time (OnFrames writes them the other way round), so
  // that the first frame set after a long wait is never taken for a timeout.
  const bool received = framesReceived > 0;
  const auto last = Clock::time_point(Clock::duration(lastFrameTime.load()));
  const auto sinceFrame = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last).count();
  if (received && sinceFrame > kNoFrameTimeoutMs && view) view->OnError(3102);
  // The exchange clears the posted code, so each one reaches OnError once, on this thread.
  if (const int32_t posted = pendingError.exchange(0); posted != 0 && view) view->OnError(posted);
  if (rgbMode) return UpdateRgb();
  if (scaleActive) return UpdateScale();
  const uint8_t* left = WaitForFrame(gridFullHandled);
  if (!left || gridFullHandled) return left;
  std::unique_lock<std::mutex> guard(sessionLock);
  // Ending the session, for instance from the OnError calls above, leaves nothing more to do here.
  if (!session) return left;
  if (warmedUp) ReportTargetlessProgress();
  if (session->IsGridFull()) {
    // Set before the work, so later calls return early and the end of the phase is handled once.
    gridFullHandled = true;
    if (targeted) {
      const int32_t code = session->SetIntermediateRectificationCalibration();
      // Released before the calls below: sessionLock is not recursive, and the view may end the
      // session from OnError, which locks it again.
      guard.unlock();
      if (code != 0) {
        if (view) view->OnError(9951);
        return left;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EnterScalePhase();
      return left;
    }
    float error = 0;
    session->GetCalibrationError(error);
    const std::string text = "Initial rectification error " + Fixed3(error);
    guard.unlock();
    if (errorReportMode) {
      // An error report run stops at the printed value: Finish is not called, so no tables are
      // written.
      std::cout << text << std::endl;
      return left;
    }
    const int32_t result = Finish(text);
    if (result != 0 && view) view->OnError(result);
    return left;
  }
  session->GetLastFrameFeaturesGrid(gridFeatures, gridColumns, gridRows);
  const int cells = gridColumns * gridRows;
  int sum = 0;
  for (int i = 0; i < cells; ++i) sum += gridFeatures[i];
  // The sum is taken relative to a value of 2 in every cell: a sum of 40 over 80 cells gives 0.25.
  // That meets the threshold when both flag bits are set, but not the 0.35 for 0x2 alone. An empty
  // grid counts as 0 coverage.
  const float coverage = cells > 0 ? static_cast<float>(sum) / (2.0f * cells) : 0.0f;
  const float threshold = (captureFlags & 0x1) ? ((captureFlags & 0x2) ? 0.25f : 0.075f)
                                               : ((captureFlags & 0x2) ? 0.35f : 0.15f);
  hasFeatures = coverage >= threshold;
  if (auto* gimbal = Gimbal()) gimbal->UpdateGrid(reinterpret_cast<const int32_t*>(gridLevels), gridColumns, gridRows, hasFeatures);
  return left;
}

int32_t ProcessDynCalib::Finish(const std::string& text) {
  // The delivery thread is joined here, so no lock may be held.
  captureManager->StopCapture();
  std::unique_lock<std::mutex> guard(sessionLock);
  if (!session) return 0;  // ended meanwhile by the view
  bool out = false;
  // Asked before the update below, so the note in the message describes the calibration as it was
  // found.
  session->IsOutOfCalibration(out);
  const std::string message = out ? text + "\nOut of calibration." : text;
  const int32_t code = session->UpdateCalibrationTables();
  // Reported for every result, not just success; the list of changed tables is fetched for 9994
  // alone.
  if (view) view->NoteTableUpdate(code, rgbMode, code == 9994 ? session->GetChangedTables() : 0);
  if (code == 0 && view) {
    CalibrationParameters p;
    const std::string path = view->mResultFolder + (rgbMode ? "/RgbCalibrationTable.xml" : "/CalibrationTable.xml");
    const int32_t read = ReadCalibrationParameters(*session, p);
    std::string problem;
    if (read != 0)
      problem = "the calibration parameters could not be read back for " + path + " (status " + std::to_string(read) + ")";
    else if (!WriteCalibrationXml(path, p))
      problem = "the result file " + path + " could not be written";
    // A missing result file does not change the result code, as the tables are already written.
    // The first problem is kept and later ones do not replace it.
    if (!problem.empty() && view->mResultFileProblem.empty()) view->mResultFileProblem = problem;
  }
  // Released before the view is told, since its callbacks may reach EndSession, which takes this
  // lock.
  guard.unlock();
  return view ? view->OnPhaseComplete(message, code == 0) : code;
}

// Drops the session, first waiting for a running AddImages, which holds sessionLock. The two locks
// are taken one after the other, not nested, so no lock order has to be kept. The grid pointers
// keep their old values, so code on other paths must test `session` before using them.
void ProcessDynCalib::EndSession() {
  frameArrived.notify_all();
  {
    std::lock_guard<std::mutex> guard(sessionLock);
    session.reset();
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    latestLeft = nullptr;
  }
  // Makes Draw and DrawRgb report nothing to draw until new frames come in.
  framesHandled = 0;
}

}  // namespace Fieldtuner
