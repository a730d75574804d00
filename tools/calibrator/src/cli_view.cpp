/*
 * Runs a calibration from the console, with a window when there is a display. Run finds the
 * camera, creates the result folder, prints the settings and prepares the window. Display then
 * does the work step by step: its first pass opens the camera and starts a session, and later
 * passes draw and watch for an interrupt or the timeout. OnPhaseComplete either starts the next
 * session or closes the run. Failures go through Fail, which keeps the first code, and EndRun
 * leaves the main loop.
 */
#include "cli_view.h"

#include <GL/freeglut.h>

#include <cctype>
#include <iostream>
#include <thread>

#include "capture_manager.h"
#include "result_codes.h"

namespace Fieldtuner {

// volatile sig_atomic_t is a type the C++ standard lets a signal handler write; Display polls it.
volatile std::sig_atomic_t CliView::sInterrupted = 0;

namespace {

// Raw steady-clock ticks, which changes to the system time do not move; ElapsedPastTimeout turns
// differences back into a duration of the same clock.
int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Sets the flag and nothing more, since stopping a camera or printing is not allowed inside a
// signal handler.
extern "C" void OnSigInt(int) { CliView::sInterrupted = 1; }

}  // namespace

CliView::CliView() : mStartTime(Now()) {
  // Cleared before the handler is installed, so an interrupt from an earlier view does not end
  // this run.
  sInterrupted = 0;
  std::signal(SIGINT, OnSigInt);
}

CliView::~CliView() { std::signal(SIGINT, SIG_DFL); }

void CliView::ShowStatus(std::string text) {
  std::cout << text << std::endl;
  if (mLog.is_open()) mLog << text << std::endl;
}

// The first failure wins: when a phase fails with 9909 and the next session times out with 3101,
// the run still reports 9909.
void CliView::Fail(int code) {
  if (mFailure == 0) mFailure = code;
  mResultCode = mFailure;
}

void CliView::EndRun() {
  // Set before leaving the loop, so that a later error or an ordinary Display pass returns without
  // reporting again.
  mEnded = true;
  LeaveMainLoop();
}

// Returns 0 when the main loop may start. Any other value only tells the caller to stop; the code
// it reports is mResultCode.
int CliView::Run() {
  mCaptureManager.reset(new CaptureManager(this, mSettings.dump, mSettings.error, mVerbose));
  mCameras = mCaptureManager->QueryDevices();
  mCameraIndex = 0;
  // Polls once a second for up to 60 waits, about a minute, and asks for the camera only on the
  // first.
  for (int waits = 0; mCameras.empty() && waits < 60; ++waits) {
    if (waits == 0) std::cout << "No device detected, please connect camera to calibrate." << std::endl;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    mCameras = mCaptureManager->QueryDevices();
  }
  if (mCameras.empty()) return mResultCode = 3104;
  if (!mSerialNumber.empty()) {
    int found = -1;
    for (size_t i = 0; i < mCameras.size() && found < 0; ++i)
      if (mCameras[i].serialNumber == mSerialNumber) found = static_cast<int>(i);
    if (found < 0) {
      std::cout << "Error, invalid camera serial number specified!" << std::endl;
      return mResultCode = 3103;
    }
    mCameraIndex = found;
  }
  const CameraInfo& camera = mCameras[mCameraIndex];
  if (const std::string error = CreateResultFolder(camera.serialNumber); !error.empty()) {
    // Nothing is calibrated that could not be kept.
    std::cout << "Error: " << error << std::endl;
    return mResultCode = kNoResultFolder;
  }
  ShowStatus("\nResult folder: " + mResultFolder);
  ShowStatus("\nSerial Number: " + camera.serialNumber);
  ShowStatus("Device Name: " + camera.name);
  ShowStatus("Device PID:  " + camera.productId);
  ShowStatus("FW version:  " + camera.firmwareVersion);
  static const char* const kTypes[] = {"Targetless", "Targeted", "Hybrid", "Scale Calibration Only",
                                       "RGB Calibration Only"};
  // The range check guards the index into the five names.
  if (mMode >= 0 && mMode <= 4) ShowStatus(std::string("\nCalibration Type: ") + kTypes[mMode]);
  if (camera.capabilityFlags & kCapabilityLaser) ShowStatus(mLaser ? "Laser Power: On" : "Laser Power: Off");
  if (mAutoExposure) {
    ShowStatus("Auto Exposure: On");
    ShowStatus(mAutoSetpoint ? "AE SetPoint: Auto" : "AE SetPoint: " + std::to_string(mSetpoint.value));
  } else {
    ShowStatus("Auto Exposure: Off");
    ShowStatus("Depth Exposure: " + std::to_string(mDepthExposure.value));
    if (camera.capabilityFlags & kCapabilityColor) ShowStatus("Color Exposure: " + std::to_string(mColorExposure.value));
  }
  if (mMode != 0) {
    ShowStatus("Target images: " + std::to_string(mNumTargetImages));
    ShowStatus(std::string("Target and device orientation aligned: ") + (mAligned ? "Yes" : "No"));
    ShowStatus(std::string("Skip rgb calibration: ") + (mSkipRgb ? "Yes" : "No"));
  }
  if (mMode == 0 || mMode == 2) ShowStatus(std::string("Ignore borders: ") + (mIgnoreBorders ? "Yes" : "No"));
  if (!IsFirmwareSupported(camera)) {
    mResultCode = 3100;
    ShowStatus("\n" + ResultCodeToText(3100));
    ShowStatus("The minimum firmware version required for this device is " + std::to_string(camera.minFirmware[0]) +
               "." + std::to_string(camera.minFirmware[1]) + "." + std::to_string(camera.minFirmware[2]) + "." +
               std::to_string(camera.minFirmware[3]) + ". Please upgrade firmware and try again.\n");
    // The caller sees a nonzero value and reports the 3100 stored in mResultCode, not this 9998.
    return 9998;
  }
  if (!DisplayAvailable()) {
    // Makes Display skip its GL and GLUT calls, which need the window that is not created here.
    mHeadless = true;
    ShowStatus("No display: the calibration runs without its window.");
    return 0;
  }
  ShowStatus("Initializing GL ...");
  CreateGlutWindow();
  ShowStatus("Launching graphical view ...");
  InstallIdle();
  return 0;
}

bool CliView::ElapsedPastTimeout() const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::duration(Now() - mStartTime));
  // Whole seconds are compared, so with a timeout of 600 the run goes on at 599.9 and ends at 600.
  // A timeout of -1 becomes 4294967295 seconds, about 136 years, and so never ends a run in
  // practice; 0 ends it at the first check.
  return static_cast<uint64_t>(elapsed.count()) >= static_cast<uint64_t>(static_cast<unsigned>(mTimeout));
}

void CliView::Display() {
  if (sInterrupted) {
    ShowStatus("\nOperation terminated.");
    Fail(kInterrupted);
    // The session is stopped before the notice, so the text describes the camera as the stop left
    // it.
    if (mState == 1) StopSession();
    ShowCameraNotice();
    EndRun();
    return;
  }
  if (mEnded) return;
  if (!mHeadless) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.1f, 0.1f, 0.15f, 1.0f);
  }
  if (mState == 0) {
    bool opened = false;
    try {
      opened = mCaptureManager->OpenDevice(mCameras[mCameraIndex].serialNumber);
    } catch (const std::exception&) {
    }
    if (!opened) {
      // The camera went away between the listing and the start: the run ends.
      Fail(3104);
      ShowStatus("\n" + ResultCodeToText(3104));
      EndRun();
      return;
    }
    int code;
    try {
      code = SelectStreamResolution(mCameraIndex);
    } catch (const std::exception&) {
      code = 9998;
    }
    if (code != 0) {
      Fail(code);
      OnError(code);
    } else {
      // Restarted here so that waiting for a camera and opening it do not count towards the
      // timeout.
      mStartTime = Now();
      mState = 1;
    }
    if (!mHeadless) {
      glutSwapBuffers();
      glutPostRedisplay();
    }
    return;
  }
  const bool drawn = !mHeadless && mCaptureManager->Draw(mWindowWidth, mWindowHeight);
  if (ElapsedPastTimeout()) {
    Fail(3101);
    OnError(3101);
  }
  if (mHeadless) return;
  if (drawn) glutSwapBuffers();
  glutPostRedisplay();
}

void CliView::OnKeyboard(unsigned char key, int, int) {
  key = static_cast<unsigned char>(std::tolower(key));
  // Inside the window Ctrl+C arrives as character 3 and not as SIGINT, so it is handled here as
  // well.
  if (key == 3 || key == 28) {
    Fail(kInterrupted);
    if (mState == 1) StopSession();
    ShowCameraNotice();
    EndRun();
  } else if (key == 27 || key == 'q') {
    // Quitting with Esc or q counts as an interruption only while a session runs; before that the
    // result code stays as it is.
    if (mState == 1) {
      StopSession();
      Fail(kInterrupted);
    }
    ShowStatus("\nOperation terminated.");
    ShowCameraNotice();
    EndRun();
  }
}

void CliView::OnError(int code) {
  if (mEnded) return;
  // In error-reporting mode the timeout is the usual end, so it gets its own text, though 3101 is
  // still recorded below.
  if (mSettings.error && code == 3101) ShowStatus("\nRectification error reporting done.");
  else ShowStatus("\n" + ResultCodeToText(code));
  Fail(code);
  StopSession();
  ShowCameraNotice();
  EndRun();
}

void CliView::ShowCameraNotice() {
  if (const std::string notice = CameraNotice(); !notice.empty()) ShowStatus("\n" + notice);
}

// Returns the start code for the caller to act on. An exception is dealt with here: the run is
// ended and 0 returned.
int CliView::StartNextSession(const char* failureText) {
  try {
    const int code = SelectStreamResolution(mCameraIndex);
    if (code != 0) Fail(code);
    mResultCode = mFailure;
    return code;
  } catch (const std::exception&) {
    ShowStatus(failureText);
    Fail(9998);
    EndRun();
    return 0;
  }
}

// Chooses what follows a finished session. A hybrid run that begins with mTargeted clear, on a
// colour camera without mSkipRgb, passes here three times: the first call starts the scale
// session, the second the RGB session, and the third ends the run.
int CliView::OnPhaseComplete(std::string text, bool ok) {
  StopSession();
  ShowStatus("\n" + text);
  // A failed phase does not cancel the sessions after it; its code is kept for the end.
  if (!ok) Fail(9909);
  const CameraInfo& camera = mCameras[mCameraIndex];
  if ((camera.capabilityFlags & kCapabilityColor) && mTargeted && !mRgbOnly && !mSkipRgb) {
    ShowStatus("Scale calibration completed, start RGB calibration");
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    mScaleOnly = false;
    // Keeps this branch from being taken again when the RGB session completes.
    mRgbOnly = true;
    return StartNextSession("Failed starting RGB calibration");
  }
  if (mHybrid) {
    mTargeted = mScaleOnly = true;
    mHybrid = false;
    return StartNextSession("Failed starting scale calibration");
  }
  const std::string notice = CameraNotice();
  // One outcome is shown, the gravest first: a failed table update, then control settings left
  // changed, then missing result files.
  if (!ok) {
    ShowStatus("Calibration table update failed");
    if (!notice.empty()) ShowStatus(notice);
  } else if (!mCameraState.controlLeft.empty()) {
    // The tables are new, but the camera does not work as before the run.
    ShowStatus("\n" + ResultCodeToText(kControlNotRestored) + "\n" + notice);
    Fail(kControlNotRestored);
  } else if (const std::string problem = ResultFilesProblem(); !problem.empty()) {
    // The camera holds the new tables; the run's record of them is missing.
    ShowStatus("\n" + ResultCodeToText(kResultFilesMissing) + " (" + problem + ")");
    Fail(kResultFilesMissing);
  } else {
    ShowStatus("Calibration tables updated");
  }
  mResultCode = mFailure;
  EndRun();
  return 0;
}

}  // namespace Fieldtuner
