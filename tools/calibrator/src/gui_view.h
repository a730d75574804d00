// The interactive front end: one GLUT window with ImGui panels (camera
// selection and data, advanced settings, start and stop), help slides or the
// result box, the procedure's overlay while a session runs, and the output
// log. Everything but the hot-plug flag and the log lines lives on the GLUT
// thread.
#pragma once

#include <GL/gl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "main_view.h"

struct ImFont;

namespace Fieldtuner {

// The "Output" panel's lines; texts may be appended from any thread.
struct LogPanel {
  void Append(const std::string& text);
  // True when it scrolled to a new last line, which shows from the next frame.
  bool Draw(float x, float y, float width, float height);
  // All lines joined, as the panel shows them.
  std::string Text();

  std::mutex mutex;
  std::vector<std::string> lines;
  bool scrollToEnd = false;
  int count = 0;
  std::ostream* mirror = nullptr;

 private:
  std::string JoinedLines() const;  // under mutex
};

// The help slides' pictures become textures only once a window exists.
GLuint CreateSlideTexture(const unsigned char* picture);

class GuiView : public MainView {
 public:
  GuiView();
  ~GuiView() override;

  int Run() override;
  int OnPhaseComplete(std::string text, bool ok) override;
  void OnError(int code) override;
  void Display() override;
  void OnKeyboard(unsigned char key, int x, int y) override;
  void ShowStatus(std::string text) override;

  void StartCalibration();
  void OnDevicesChanged();

  // The GLUT mouse-button and mouse-motion callbacks.
  static void MouseCallback(int button, int state, int x, int y);
  static void MotionCallback(int x, int y);

  // Serial numbers of Ethernet cameras begin with this text.
  static constexpr const char* kEthernetSerialPrefix = "F0E1D2";

  int mCameraIndex = 0;
  int mComboPlaceholder = 0;
  bool mAdvancedOpen = false;
  int64_t mStartTime;
  std::unique_ptr<LogPanel> mLogPanel;
  ImFont* mLargeFont = nullptr;
  ImFont* mSmallFont = nullptr;
  int mResultView = 2;
  std::string mShownSerial;
  // Shared with the hot-plug callback, which may outlive the view.
  std::shared_ptr<std::atomic<bool>> mDevicesChanged;
  int mPanelWidth = 280;
  int mLogHeight = 100;
  bool mShowDemo = false;
  unsigned mSlideIndex = 0;
  std::vector<GLuint> mSlideTextures;

 private:
  void SetupStyle();
  void DrawControlPanel();
  void DrawDeviceList();
  void DrawAdvancedSettings();
  void DrawStartStop();
  void DrawHelpSlides();
  void DrawResultBox();
  void StopCalibration();
  void RegisterHotPlug();
  static void SetIdle(bool on);

  static void HotPlugTimer(int);

  bool mImGuiReady = false;
  bool mLogScrolled = false;
};

}  // namespace Fieldtuner
