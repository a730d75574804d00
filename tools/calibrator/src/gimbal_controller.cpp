/*
 * Drives a pan/tilt gimbal from one worker thread, with one text command and one reply at a time
 * over a serial port. Callers steer the worker through atomics: the phase, the mode switches, and
 * the quadrant and feature flag that UpdateGrid derives. Run resets the gimbal, then chooses per
 * loop between holding, a targeted sweep and a grid scan. In the grid scan GridStep moves and
 * ReactToFeatures prepares the next move, with settled and stepPending passing the turn between
 * them. Setting stop or failed ends the loop.
 */
#include "gimbal_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace GIMBAL {

GimbalController::GimbalController(const std::string& portName)
    : port(new SerialPort(portName, '\n')) {
  if (!port->IsOpen()) {
    stop = true;
    failed = true;
    statusText = "Failed to open serial port (" + portName + ") for gimbal!";
    std::cout << statusText << std::endl;
  }
  tiltSteps = true;
  phase = 0;
}

GimbalController::~GimbalController() { Cleanup(); }

void GimbalController::StartThread() {
  std::cout << "setting up gimbal ..." << std::endl;
  // stop is never cleared, so a controller cannot be started again after its worker was stopped.
  // The scan fields are set before the thread exists, so the worker sees them without a lock.
  if (!stop && IsConnected() && !worker.joinable()) {
    settled = fastSpeed = stepPending = false;
    savedScanState = scanState = 0;
    patternCount = 0;
    startTime = Clock::now();
    lastMove = 0;
    std::cout << "starting gimbal thread ..." << std::endl;
    worker = std::thread(&GimbalController::Run, this);
    return;
  }
  Fail("Failed to start run thread");
}

void GimbalController::Cleanup() {
  if (worker.joinable() || port) std::cout << "cleaning up gimbal setup ... " << std::endl;
  if (worker.joinable()) {
    // The worker uses the port until it returns, so the order is stop, join, then release of the
    // port. A second call finds neither and does nothing.
    stop = true;
    worker.join();
  }
  port.reset();
}

std::string GimbalController::GetStatusText() const {
  std::lock_guard<std::mutex> guard(statusLock);
  return statusText;
}

void GimbalController::Fail(const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(statusLock);
    statusText = text;
  }
  // Set after the text, so a thread that sees Failed() also finds the reason in GetStatusText().
  failed = true;
  std::cout << text << std::endl;
}

void GimbalController::UpdateGrid(const int32_t* gridLevels, int32_t columns, int32_t rows, bool features) {
  if (!gridLevels) throw std::runtime_error("gridLevels is NULL!");
  hasFeatures = features;
  int32_t upperLeft = 0, upperRight = 0, lowerLeft = 0, lowerRight = 0;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      // The cap at 2 keeps a few very strong cells from outweighing a well-covered quadrant. With
      // an odd count the middle row or column falls to the lower or right side.
      const int32_t level = std::min(gridLevels[r * columns + c], 2);
      const bool upper = r < rows / 2, left = c < columns / 2;
      (upper ? (left ? upperLeft : upperRight) : (left ? lowerLeft : lowerRight)) += level;
    }
  // Ties go to the quadrant whose opposite is weaker.
  if (lowerRight < upperLeft) upperLeft += 1;
  // Example: upper left, upper right and lower right at 5 and lower left at 1. Only upper right
  // beats its opposite, rises to 6 and wins as quadrant 1.
  if (lowerLeft < upperRight) upperRight += 1;
  if (upperRight < lowerLeft) lowerLeft += 1;
  if (upperLeft < lowerRight) lowerRight += 1;
  int32_t quadrant = 3;
  if (upperLeft >= upperRight && upperLeft >= lowerLeft && upperLeft >= lowerRight) quadrant = 0;
  else if (upperRight >= lowerLeft && upperRight >= lowerRight) quadrant = 1;
  else if (lowerLeft >= upperLeft && lowerLeft >= upperRight && lowerLeft >= lowerRight) quadrant = 2;
  gridQuadrant = quadrant;
}

void GimbalController::Sleep(int32_t ms) const { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t GimbalController::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startTime).count();
}

std::string GimbalController::ReadReply(int64_t limitMs) {
  const int64_t until = Now() + limitMs;
  // Empty reads are skipped until the limit passes. The limit is tested after a read, so a line
  // that arrives late still counts.
  while (!stop && !failed) {
    std::string line = port->ReadLine();
    if (!port->IsOpen()) {
      Fail("Gimbal serial port failed!");
      return std::string();
    }
    if (!line.empty()) return line;
    if (Now() > until) {
      silent = true;
      Fail("Gimbal does not answer!");
      return std::string();
    }
  }
  return std::string();
}

std::string GimbalController::Command(const char* format, double value, bool withValue) {
  if (!Running()) return std::string();
  char text[1024];
  if (withValue) std::snprintf(text, sizeof text, format, value);
  else std::snprintf(text, sizeof text, "%s", format);
  // Each command is followed by reading its reply; a reply left unread could be taken for the
  // answer to the next command.
  port->WriteLine(text);
  return ReadReply(kReplyTimeoutMs);
}

void GimbalController::SetSpeeds(int32_t speed) {
  char text[1024];
  for (const char* axis : {"s 1 %d", "s 2 %d"}) {
    std::snprintf(text, sizeof text, axis, speed);
    Command(text);
  }
}

void GimbalController::Move(int axis, float angle) {
  Command(axis == 1 ? "m 1 %.2f" : "m 2 %.2f", angle, true);
}

void GimbalController::WaitForIdle(bool pause) {
  // Command returns an empty string once stop or failed is set, so Running() has to end this loop.
  while (Running() && Command("q") != "IDLE")
    if (pause) Sleep(pollInterval);
}

void GimbalController::HoldStep() {
  Sleep(pollInterval);
  if (Command("q") != "IDLE") return;
  SetSpeeds(normalSpeed);
  WaitForIdle(true);
  const int32_t p = phase;
  // Phase 3 holds at -30 degrees and phase 5 at 30; in other phases the pan stays put. Comparing
  // with pan sends the move once, not on each pass.
  const float hold = p == 3 ? -30.0f : p == 5 ? 30.0f : 0.0f;
  if ((p == 3 || p == 5) && pan != hold) {
    pan = hold;
    Move(1, pan);
  }
}

void GimbalController::TargetedSweep() {
  Sleep(pollInterval);
  if (Command("q") != "IDLE") return;
  SetSpeeds(slowSpeed);
  WaitForIdle(true);
  scanPanStep = scanTiltStep = 15;
  if (scanState == 0) {
    // The direction flips on the step that reaches the limit. From 0 the pan goes 15, 30, then 15,
    // 0, -15, -30 and back up.
    if (pan + 15 >= 30) scanState = 2;
    pan = std::min(pan + 15, 30.0f);
    Move(1, pan);
    lastMove = Now();
  } else if (scanState == 2) {
    if (pan - 15 <= -30) scanState = 0;
    pan = std::max(pan - 15, -30.0f);
    Move(1, pan);
    lastMove = Now();
  }
}

void GimbalController::GridStep() {
  if (Command("q") != "IDLE") return;
  SetSpeeds(normalSpeed);
  WaitForIdle(true);
  // The gimbal is idle here, so ReactToFeatures may now judge the view from this position.
  settled = true;
  if (scanState == 5) {
    PatternStep();
    return;
  }
  if (!stepPending) return;
  stepPending = false;
  switch (scanState) {
    case 0:
      // Looks two steps ahead, so the state changes one step before the limit. With 45-degree
      // steps from 0, 0 - 90 <= -90 holds at once: the pan goes to -45 and the tilt is next.
      if (pan - 2 * scanPanStep <= -90) scanState = tiltSteps ? 1 : 2;
      pan = std::max(pan - scanPanStep, -90.0f);
      Move(1, pan);
      break;
    case 1:
      if (tilt - 2 * scanTiltStep <= -30) scanState = 2;
      tilt = std::max(tilt - scanTiltStep, -30.0f);
      Move(2, tilt);
      break;
    case 2:
      if (pan + 2 * scanPanStep >= 90) scanState = tiltSteps ? 3 : 0;
      pan = std::min(pan + scanPanStep, 90.0f);
      Move(1, pan);
      break;
    case 3:
      if (tilt + 2 * scanTiltStep >= -30) scanState = 4;
      tilt = std::max(tilt + scanTiltStep, 0.0f);
      Move(2, tilt);
      break;
    case 4:
      // The way back ends when the next step would land within 5 degrees of the centre. By then
      // the whole scan has run without a result, so the worker gives up.
      if (std::fabs(pan - scanPanStep) <= 5) {
        Fail("Surrounding scene isn't good enough for field calibration!");
        return;
      }
      pan = std::max(pan - scanPanStep, -90.0f);
      Move(1, pan);
      break;
    default:
      return;
  }
  lastMove = Now();
  settled = false;
}

void GimbalController::PatternStep() {
  static const float kSigns[4][2] = {{1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
  const int32_t q = std::clamp(gridQuadrant.load(), 0, 3);
  panOffset += kSigns[q][0] * patternPanStep;
  tiltOffset += kSigns[q][1] * patternTiltStep;
  bool wrapped = false;
  // Past the span the offset jumps to the other side: 90 + 6 = 96 becomes 18 - 90 = -72. Each
  // wrapped axis uses up one repeat.
  if (panOffset > patternPanSpan) {
    panOffset = patternPanWrap - patternPanSpan;
    wrapped = true;
    --patternCount;
  } else if (panOffset < -patternPanSpan) {
    panOffset = patternPanSpan - patternPanWrap;
    wrapped = true;
    --patternCount;
  }
  if (tiltOffset < -patternTiltSpan) {
    tiltOffset = patternTiltSpan - patternTiltWrap;
    wrapped = true;
    --patternCount;
  } else if (tiltOffset > patternTiltSpan) {
    tiltOffset = patternTiltWrap - patternTiltSpan;
    wrapped = true;
    --patternCount;
  }
  // The pattern is used up: return to where it began and resume the saved scan state. stepPending
  // is still set from ReactToFeatures, so the scan then takes its next step.
  if (patternCount < 1) {
    pan = basePan;
    tilt = baseTilt;
    scanState = savedScanState;
    if (!fastSpeed) {
      SetSpeeds(patternSpeed);
      fastSpeed = true;
    }
  } else {
    // Only the position is clamped; the offsets run on, so the wraps are still reached when an
    // axis sits at its limit.
    pan = std::clamp(basePan + panOffset, panMin, panMax);
    tilt = std::clamp(baseTilt + tiltOffset, tiltMin, tiltMax);
    if (wrapped != fastSpeed) {
      SetSpeeds(wrapped ? patternSpeed : normalSpeed);
      fastSpeed = wrapped;
    }
  }
  std::cout << pan << "," << tilt << std::endl;
  Move(1, pan);
  Move(2, tilt);
  settled = false;
  lastMove = Now();
}

void GimbalController::ReactToFeatures() {
  if (!settled || stepPending || scanState == 5) return;
  stepPending = true;
  if (!hasFeatures) return;
  fastSpeed = false;
  basePan = pan;
  baseTilt = tilt;
  panOffset = tiltOffset = 0;
  savedScanState = scanState;
  patternCount = patternRepeats;
  // Without tilt steps the pattern is left out and the scan just takes its next step.
  if (tiltSteps) scanState = 5;
}

void GimbalController::Run() {
  Sleep(pollInterval);
  std::cout << "resetting gimbal ..." << std::endl;
  // Sent without Command, whose reply limit is too short for the reset.
  port->WriteLine("r");
  while (Running() && ReadReply(kResetTimeoutMs) != "READY") {
  }
  if (Running()) std::cout << "setting speed to " << normalSpeed << std::endl;
  SetSpeeds(normalSpeed);
  if (Running()) std::cout << "moving to initial position " << pan << "," << tilt << std::endl;
  Move(1, pan);
  Move(2, tilt);
  WaitForIdle(false);
  while (Running()) {
    const int32_t p = phase;
    if (p != 2 && p != 4 && p != 6) {
      HoldStep();
    } else if (targeted) {
      TargetedSweep();
    } else {
      // Until UpdateGrid has run once there is no direction to choose, so the gimbal waits.
      if (gridQuadrant == -1) {
        Sleep(pollInterval);
        continue;
      }
      if (Now() - lastMove > settleTime) GridStep();
      ReactToFeatures();
      Sleep(pollInterval);
    }
  }
  // A gimbal that still answers is told the run is over; the wait for its
  // reply is bounded, whatever set the stop.
  if (!port->IsOpen() || silent) return;
  port->WriteLine("c");
  const int64_t until = Now() + kReplyTimeoutMs;
  // Reads the port directly because ReadReply returns at once when stop or failed is set.
  while (port->IsOpen() && port->ReadLine().empty() && Now() <= until) {
  }
}

}  // namespace GIMBAL
