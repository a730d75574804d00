// The base of the calibrator's front ends: the run's settings and working
// values, the camera list, the window, the result folder with its log, and
// the helpers both front ends use. Everything here runs on the GLUT thread.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "camera_info.h"
#include "camera_state.h"
#include "command_line.h"

namespace GIMBAL {
class GimbalController;
}

namespace Fieldtuner {

class CaptureManager;

struct OptionRange {
  int value, minimum, maximum, defaultValue;
};
struct ExposureRange {
  int value, minimum, maximum;
};

// A device-supplied serial number as it may appear in a folder name.
std::string FolderSafeSerial(const std::string& serial);

class MainView {
 public:
  MainView();
  virtual ~MainView();

  virtual int Run() = 0;
  virtual int OnPhaseComplete(std::string text, bool ok) = 0;
  virtual void OnError(int code) = 0;
  virtual void Display() = 0;
  virtual void OnKeyboard(unsigned char key, int x, int y) = 0;
  virtual void ShowStatus(std::string text) = 0;

  void ApplySettings();
  // Makes the run's result folder (and the folders above it that are
  // missing) and opens its log; the reason when that is not possible.
  std::string CreateResultFolder(std::string serialNumber);
  // Empty when the log and the result files of the run are all on disk,
  // else what is missing.
  std::string ResultFilesProblem();
  void CreateGlutWindow();
  // True when an X display can be opened for the window.
  static bool DisplayAvailable();
  // The GLUT main loop, or without a window (mHeadless) the idle and display
  // steps in turn, until LeaveMainLoop.
  void MainLoop();
  void LeaveMainLoop();
  // Removes the run folder of a run that ended before its first session,
  // with the folders above it that it left empty.
  void RemoveResultFolder();
  // Removes the run folder when no session started in it and the run
  // failed (`status` not 0): a folder whose session ran keeps its log.
  void FinishResultFolder(int status);
  // Stops the running calibration and puts the camera's depth-table
  // control back; false, with what is left noted, when that failed.
  bool StopSession();
  // A session's table update: its result and (9994) the tables it left.
  void NoteTableUpdate(int code, bool colourSession, unsigned changedTables);
  // What the camera holds that the run did not report; empty when nothing.
  std::string CameraNotice() const;
  void LoadCameraOptionRanges(int index);
  static bool IsFirmwareSupported(CameraInfo camera);
  int SelectStreamResolution(int index);
  void OnIdle();
  // Makes OnIdle the GLUT idle function.
  static void InstallIdle();
  void SetViewport(int x, int y, int width, int height);
  void DrawLeftImage();
  void DrawColorImage();
  void DrawQuads(std::vector<std::array<double, 4>> rects, std::vector<std::array<int, 4>> colors);
  void DrawLineLoop(std::vector<std::array<double, 2>> points, std::array<int, 4> color, float width);
  void DrawText(int x, int y, void* font, const std::string& text, float r, float g, float b, float a);
  // The colour picture of the RGB phase; called under the procedure's frame
  // lock, so the copy never overlaps a rewrite.
  void SetColorImage(const uint8_t* rgba, size_t bytes);
  // x and y scale of the image fitted into the window.
  void AspectFit(double& xScale, double& yScale) const;

  GIMBAL::GimbalController* mGimbal = nullptr;
  std::unique_ptr<CaptureManager> mCaptureManager;
  std::vector<CameraInfo> mCameras;
  std::string mSerialNumber;
  int mResultCode = 0;
  const uint8_t* mDisplayImage = nullptr;
  const uint8_t* mColorImage = nullptr;
  GLuint mTexture = 0;
  int mViewport[4] = {0, 0, 0, 0};
  int mState = 0;
  int mAutoSetpoint = 1;
  OptionRange mSetpoint{1000, 0, 4095, 1000};
  OptionRange mColorBrightness{0, -64, 64, 0};
  int mLaser = 1;
  bool mUseNativeResolution = false;
  int mImageWidth = 0, mImageHeight = 0;
  int mWindowWidth = 0, mWindowHeight = 0;
  int mTimeout = 0;
  CalibratorSettings mSettings;
  int mMode = 1;
  bool mTargeted = true, mScaleOnly = false, mRgbOnly = false, mHybrid = false;
  bool mSkipRgb = false;
  bool mAligned = false;
  int mNumTargetImages = 15;
  bool mIgnoreBorders = false;
  GLuint mTextures[2] = {0, 0};
  std::vector<uint8_t> mColorBuffer;
  bool mAutoExposure = true;
  ExposureRange mDepthExposure{6500, 20, 166000};
  ExposureRange mColorExposure{300, 39, 10000};
  std::string mResultFolder;
  std::ofstream mLog;
  // Why a result file of the run is missing; empty while they are all written.
  std::string mResultFileProblem;
  int mVerbose = 0;
  bool mHeadless = false;  // no window: the run goes on without one
  CameraState mCameraState;
  bool mSessionRunning = false;          // a session started and has not written its tables
  bool mSessionStartedInFolder = false;  // since the last CreateResultFolder

 private:
  static MainView* Current();
  static void DisplayCallback();
  static void ReshapeCallback(int width, int height);
  static void KeyboardCallback(unsigned char key, int x, int y);
  static void CloseCallback();
  bool mColorFresh = false;
  bool mLeaveLoop = false;
  std::vector<std::string> mCreatedFolders;  // by CreateResultFolder, outermost first
};

}  // namespace Fieldtuner
