/*
 * Sets up the calibration window, starts and ends calibrations in it, draws its frames and keeps
 * its log. Run prepares the camera list, the window, ImGui and the slide textures; from then on
 * GLUT callbacks reach the view, the static ones through gGui where they need it. mState decides
 * what a frame and a key do: 0 is the idle window, and StartCalibration sets 1 once streams are
 * selected. OnPhaseComplete, OnError or Esc bring it back to 0. Hot-plug news crosses threads as
 * one shared flag, which HotPlugTimer turns into redraws and OnDevicesChanged into a new camera
 * list.
 */
#include "gui_view.h"

#include <GL/freeglut.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "capture_manager.h"
#include "gui_resources.h"
#include "imgui_glut.h"
#include "result_codes.h"

namespace Fieldtuner {

namespace {

GuiView* gGui = nullptr;  // the window's view, for the callbacks GLUT has no data for

constexpr int kHotPlugPollMs = 200;

// Ticks of a clock that never goes back, in that clock's own unit; only differences between two
// values mean anything.
int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

void IdleCallback() {
  if (gGui) gGui->OnIdle();
}

// Compares as text, so "10" sorts before "9". The sort and both binary searches in
// OnDevicesChanged must use this same order.
bool BySerial(const CameraInfo& a, const CameraInfo& b) { return a.serialNumber < b.serialNumber; }

// Sets the view's flag from the SDK's thread. The flag is shared, so the
// SDK may release this object after the view is gone.
class HotPlugCallback : public kv2_devices_changed_callback {
 public:
  explicit HotPlugCallback(std::shared_ptr<std::atomic<bool>> flag) : flag(std::move(flag)) {}
  void on_devices_changed(kv2_device_list* removed, kv2_device_list* added) override {
    // Both lists are owned here; the two pointers free them on return, though their contents are
    // not read.
    std::shared_ptr<kv2_device_list> r(removed, kv2_delete_device_list), a(added, kv2_delete_device_list);
    *flag = true;
  }
  // The object deletes itself, so it must be created with new and not be owned by anything else.
  void release() override { delete this; }

 private:
  std::shared_ptr<std::atomic<bool>> flag;
};

}  // namespace

// A first text "Ready" is stored as "#1: ", "Ready" and a line break. An empty text or a lone line
// break adds a blank line and uses up no number. The mirror stream is written under the same lock,
// so its order matches the panel's.
void LogPanel::Append(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex);
  if (!text.empty() && text != "\n") {
    ++count;
    lines.push_back("#" + std::to_string(count) + ": ");
    lines.push_back(text);
    lines.push_back("\n");
  } else {
    lines.push_back("\n");
  }
  scrollToEnd = true;
  if (mirror) *mirror << text << std::endl;
}

// Takes no lock itself: Text already holds the mutex, and a std::mutex must not be locked twice by
// one thread.
std::string LogPanel::JoinedLines() const {
  std::string all;
  for (const auto& l : lines) all += l;
  return all;
}

std::string LogPanel::Text() {
  std::lock_guard<std::mutex> guard(mutex);
  return JoinedLines();
}

GuiView::GuiView()
    : mStartTime(Now()), mLogPanel(new LogPanel), mDevicesChanged(std::make_shared<std::atomic<bool>>(false)) {}

// The textures go while the ImGui binding is still up, and mImGuiReady skips both steps if Run
// never got that far. gGui is cleared only if it still points here, so that another view keeps its
// callbacks.
GuiView::~GuiView() {
  mLogPanel.reset();
  if (mImGuiReady) {
    if (!mSlideTextures.empty()) glDeleteTextures(static_cast<GLsizei>(mSlideTextures.size()), mSlideTextures.data());
    GlutBindingShutdown();
  }
  if (gGui == this) gGui = nullptr;
}

void GuiView::SetIdle(bool on) { glutIdleFunc(on ? IdleCallback : nullptr); }

void GuiView::MouseCallback(int button, int state, int x, int y) {
  GlutBindingMouse(button, state, x, y);
  glutPostRedisplay();
}

void GuiView::MotionCallback(int x, int y) {
  GlutBindingMotion(x, y);
  glutPostRedisplay();
}

// The SDK's thread only sets the flag; GLUT is asked for a redisplay from
// its own thread.
void GuiView::HotPlugTimer(int) {
  if (gGui && gGui->mDevicesChanged->load()) glutPostRedisplay();
  // A GLUT timer fires once, so it has to arm itself again for the polling to go on.
  glutTimerFunc(kHotPlugPollMs, HotPlugTimer, 0);
}

// The callback gets its own share of the flag rather than a pointer to the view. An SDK error
// leaves here as an exception: Run lets it pass, StartCalibration logs it and carries on.
void GuiView::RegisterHotPlug() {
  kv2_error* e = nullptr;
  kv2_set_devices_changed_callback_cpp(mCaptureManager->Wrapper().Context().get().get(),
                                       new HotPlugCallback(mDevicesChanged), &e);
  kv2::error::handle(e);
}

int GuiView::Run() {
  mTargeted = true;
  mCaptureManager.reset(new CaptureManager(this, mSettings.dump, false, 0));
  mCameras = mCaptureManager->QueryDevices();
  // OnDevicesChanged searches this list by bisection, so it has to be sorted from the start.
  std::sort(mCameras.begin(), mCameras.end(), BySerial);
  mCameraIndex = 0;
  CreateGlutWindow();
  gGui = this;
  glutMouseFunc(MouseCallback);
  glutMotionFunc(MotionCallback);
  glutPassiveMotionFunc(MotionCallback);
  // The context must exist before GetIO and GlutBindingInit, which both work on it. A null
  // IniFilename keeps ImGui from writing its layout file.
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  GlutBindingInit(true);
  mImGuiReady = true;
  // The side panel and the log take a fifth of the window each way: 1000 x 700 gives a panel 200
  // wide and a log 140 high.
  mPanelWidth = static_cast<int>(mWindowWidth * 0.2);
  mLogHeight = static_cast<int>(mWindowHeight * 0.2);
  SetupStyle();
  RegisterHotPlug();
  glutTimerFunc(kHotPlugPollMs, HotPlugTimer, 0);
  if (!mCameras.empty()) LoadCameraOptionRanges(mCameraIndex);
  for (int i = 0; i < kSlideCount; ++i) mSlideTextures.push_back(CreateSlideTexture(SlidePicture(i)));
  return 0;
}

void GuiView::ShowStatus(std::string text) { mLogPanel->Append(text); }

// mCameraIndex must name an entry of mCameras. Every early return leaves mState at 0, so the
// window stays idle and the reason stands in the log.
void GuiView::StartCalibration() {
  const CameraInfo camera = mCameras[mCameraIndex];
  if (const std::string error = CreateResultFolder(camera.serialNumber); !error.empty()) {
    ShowStatus("Error: " + error);
    ShowStatus("Calibration not started: nothing it writes could be kept.");
    return;
  }
  mCameraState = {};
  {
    // The lock ends with this block, because ShowStatus below takes the same mutex through Append.
    std::lock_guard<std::mutex> guard(mLogPanel->mutex);
    mLogPanel->mirror = &mLog;
  }
  ShowStatus("\nResult folder: " + mResultFolder);
  ShowStatus("Serial number: " + camera.serialNumber);
  ShowStatus("Device name: " + camera.name);
  ShowStatus("Device PID: " + camera.productId);
  ShowStatus("FW version: " + camera.firmwareVersion);
  ShowStatus("Calibration Type: Targeted");
  const bool color = (camera.capabilityFlags & kCapabilityColor) != 0;
  if (camera.capabilityFlags & kCapabilityLaser) ShowStatus("Laser Power: Off");
  if (color) ShowStatus("RGB: Yes");
  if (camera.capabilityFlags & kCapabilityWideAngle) ShowStatus("Wide Angle Lens: Yes");
  if (camera.capabilityFlags & kCapabilityImu) ShowStatus("IMU: Yes");
  const auto range = [](const OptionRange& r) {
    return std::to_string(r.value) + ", (min: " + std::to_string(r.minimum) + ", max: " + std::to_string(r.maximum) +
           ", default: " + std::to_string(r.defaultValue) + ")";
  };
  if (mAutoExposure) {
    ShowStatus("Auto Exposure: On");
    ShowStatus("IR setpoint: " + range(mSetpoint));
    if (color) ShowStatus("RGB brightness: " + range(mColorBrightness));
    ShowStatus(mAutoSetpoint ? "AE SetPoint: Auto" : "AE SetPoint: " + std::to_string(mSetpoint.value));
  } else {
    ShowStatus("Auto Exposure: Off");
    ShowStatus("Depth Exposure: " + std::to_string(mDepthExposure.value));
    if (color) ShowStatus("Color Exposure: " + std::to_string(mColorExposure.value));
  }
  // 2 stands while there is no outcome yet; OnPhaseComplete sets 1 for success and 0 for failure.
  mResultView = 2;
  if (!IsFirmwareSupported(camera)) {
    mResultCode = 3100;
    ShowStatus(ResultCodeToText(3100));
    ShowStatus("The minimum firmware version required for this device is " + std::to_string(camera.minFirmware[0]) +
               "." + std::to_string(camera.minFirmware[1]) + "." + std::to_string(camera.minFirmware[2]) + "." +
               std::to_string(camera.minFirmware[3]) + ". Please upgrade firmware and try again.\n");
    return;
  }
  bool opened = false;
  try {
    opened = mCaptureManager->OpenDevice(camera.serialNumber);
  } catch (const std::exception&) {
  }
  if (!opened) {
    ShowStatus("Failed to initialize device.");
    return;
  }
  // Opening may have restarted the camera on a fresh SDK context.
  try {
    RegisterHotPlug();
  } catch (const std::exception& e) {
    ShowStatus(std::string("Camera connection events are not followed: ") + e.what());
  }
  int code;
  try {
    code = SelectStreamResolution(mCameraIndex);
  } catch (const std::exception&) {
    code = 9998;
  }
  if (code == 0) {
    mStartTime = Now();
    mState = 1;
  } else {
    ShowStatus(ResultCodeToText(code));
    ShowStatus("Failed to start calibration.");
  }
}

// The common way out for Esc, a reported error and an RGB phase that throws on starting. Clearing
// mRgbOnly matters for the next run, whose first completed phase would otherwise be taken for the
// RGB phase and end the calibration early.
void GuiView::StopCalibration() {
  glutPostRedisplay();
  StopSession();
  if (const std::string notice = CameraNotice(); !notice.empty()) ShowStatus(notice);
  mSessionRunning = false;
  mState = 0;
  mRgbOnly = false;
  SetIdle(false);
}

void GuiView::Display() {
  if (mState == 1) {
    // OpenGL counts y from the bottom, so starting at mLogHeight leaves the log strip free below
    // the picture. The full viewport is set again before the panels are drawn.
    SetViewport(mPanelWidth, mLogHeight, mWindowWidth - mPanelWidth, mWindowHeight - mLogHeight);
    const bool drawn = mCaptureManager->Draw(mWindowWidth - mPanelWidth, mWindowHeight - mLogHeight);
    SetViewport(0, 0, mWindowWidth, mWindowHeight);
    // Without a new picture the buffers are not swapped and the last frame stays on screen; the
    // redisplay below keeps the loop asking for the next one.
    if (drawn) {
      DrawControlPanel();
      glutSwapBuffers();
    }
    glutPostRedisplay();
    return;
  }
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawControlPanel();
  glutSwapBuffers();
  // A click takes effect in the frame of its release and shows in the next
  // one, as does the log's scroll to a new line; a widget being edited (a
  // text field) shows every key it gets.
  const ImGuiIO& io = ImGui::GetIO();
  if (mLogScrolled || ImGui::IsAnyItemActive() || io.MouseReleased[0] || io.MouseReleased[1] || io.MouseReleased[2])
    glutPostRedisplay();
}

// When idle, keys go to ImGui and Esc also leaves the main loop. During a session Esc cancels the
// calibration and other keys are ignored.
void GuiView::OnKeyboard(unsigned char key, int x, int y) {
  if (mState == 0) {
    GlutBindingKeyDown(key, x, y);
    if (key == 27) glutLeaveMainLoop();
    return;
  }
  if (key != 27) return;
  StopCalibration();
  ShowStatus("Calibration has been cancelled.\n");
}

void GuiView::OnError(int code) {
  mResultCode = code;
  ShowStatus(ResultCodeToText(code));
  StopCalibration();
}

int GuiView::OnPhaseComplete(std::string text, bool ok) {
  StopSession();
  // The index still names the calibrated camera, as OnDevicesChanged leaves mCameras alone while
  // mState is not 0.
  const CameraInfo& camera = mCameras[mCameraIndex];
  // With a colour camera and mSkipRgb off, a good run passes here twice: first mRgbOnly is false
  // and the RGB phase starts, then it is true and the code below closes the calibration.
  if (ok && (camera.capabilityFlags & kCapabilityColor) && mTargeted && !mRgbOnly && !mSkipRgb) {
    ShowStatus(text);
    ShowStatus("Scale calibration completed, start RGB calibration");
    mRgbOnly = true;
    try {
      const int code = SelectStreamResolution(mCameraIndex);
      // A failure the procedure did not report itself ends the calibration.
      if (code != 0 && mState == 1) OnError(code);
      return code;
    } catch (const std::exception&) {
      ShowStatus("Failed starting RGB calibration");
      // No session runs any more: back to the idle window.
      StopCalibration();
      return 0;
    }
  }
  // Set before Display is called below, so that it draws the idle window with the result instead
  // of asking for another camera frame.
  mState = 0;
  if (ok) {
    text += "\nCalibration completed, results updated to device successfully!\n";
    mResultView = 1;
    if (!mCameraState.controlLeft.empty()) mResultCode = 9953;
  } else {
    text +=
        "\nCalibration Failed. The results failed to update to the device. One of the common causes is loose USB "
        "connection. Please check the device and try again.\n";
    mResultCode = 9909;
    mResultView = 0;
  }
  ShowStatus(text);
  if (const std::string notice = CameraNotice(); !notice.empty()) ShowStatus(notice);
  mRgbOnly = false;
  Display();
  glutPostRedisplay();
  SetIdle(false);
  return 0;
}

void GuiView::OnDevicesChanged() {
  // A change during a session stays flagged and is handled once mState is 0 again. The flag is
  // cleared before the query, so a change arriving while it runs is not lost.
  if (mState != 0 || !mDevicesChanged->load()) return;
  *mDevicesChanged = false;
  try {
    std::vector<CameraInfo> fresh = mCaptureManager->QueryDevices();
    std::sort(fresh.begin(), fresh.end(), BySerial);
    // Compares the two sorted lists both ways: going from A, B to B, C logs A as disconnected and
    // C as connected.
    for (const auto& old : mCameras)
      if (!std::binary_search(fresh.begin(), fresh.end(), old, BySerial))
        ShowStatus("Camera disconnected, serial number " + old.serialNumber);
    for (const auto& now : fresh)
      if (!std::binary_search(mCameras.begin(), mCameras.end(), now, BySerial))
        ShowStatus("Camera connected, serial number " + now.serialNumber);
    mCameras = std::move(fresh);
    // Keeps the index inside the new list: with index 2 and two cameras left, it becomes 1.
    mCameraIndex = mCameras.empty() ? 0 : std::min(mCameraIndex, static_cast<int>(mCameras.size()) - 1);
  } catch (const std::exception&) {
    // With the flag raised again a later call repeats the query; the cameras it finds are then
    // logged as connected, since the old list is empty.
    mCameras.clear();
    mCameraIndex = 0;
    *mDevicesChanged = true;
  }
  glutPostRedisplay();
}

}  // namespace Fieldtuner
