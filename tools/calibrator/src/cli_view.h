// The unattended front end: one calibration run of one camera, its phases
// chained, its time limit enforced, its outcome the exit status.
#pragma once

#include <chrono>
#include <csignal>

#include "main_view.h"

namespace Fieldtuner {

class CliView : public MainView {
 public:
  CliView();
  ~CliView() override;

  int Run() override;
  int OnPhaseComplete(std::string text, bool ok) override;
  void OnError(int code) override;
  void Display() override;
  void OnKeyboard(unsigned char key, int x, int y) override;
  void ShowStatus(std::string text) override;

  // Set by the SIGINT handler; the main loop is left from the GLUT thread.
  static volatile std::sig_atomic_t sInterrupted;

  static constexpr int kInterrupted = 130;  // exit status of an interrupted run
  static constexpr int kNoResultFolder = 1;
  static constexpr int kResultFilesMissing = 9952;  // tables written, result files not
  static constexpr int kControlNotRestored = 9953;  // tables written, depth-table control left changed  // the result folder cannot be made

 private:
  void EndRun();
  // What the camera holds that the run did not report, when anything.
  void ShowCameraNotice();
  bool ElapsedPastTimeout() const;
  // A failure stays the run's outcome even when a later session succeeds.
  void Fail(int code);
  // The next session of the chain; a start that throws ends the run.
  int StartNextSession(const char* failureText);

  int mCameraIndex = 0;
  int64_t mStartTime = 0;
  int mFailure = 0;
  bool mEnded = false;
};

}  // namespace Fieldtuner
