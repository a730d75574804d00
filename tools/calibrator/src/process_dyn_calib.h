// The calibration procedure: drives one session of the calibration library
// on the opened camera. Frame sets arrive on the delivery thread; the GLUT
// thread waits for them, moves the session on and ends it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fieldtune/ZQFieldtune.h>

#include "result_files.h"

namespace GIMBAL {
class GimbalController;
}

namespace Fieldtuner {

class MainView;
class CaptureManager;

class ProcessDynCalib {
 public:
  ProcessDynCalib(MainView* view, CaptureManager* captureManager, int32_t dumpLevel, bool errorReportMode);
  virtual ~ProcessDynCalib();

  int32_t Initialize(int32_t width, int32_t height, int32_t mode, int32_t aeSetpoint, uint32_t captureFlags,
                     bool autoSetpoint, bool targetOrientationAligned, bool laserOn, int32_t numTargetImages,
                     bool ignoreBorders, int32_t verbose);
  void OnFrames(const uint8_t* left, const uint8_t* right, const uint8_t* third, uint64_t timestamp);
  const uint8_t* Update();
  bool Draw(int32_t windowWidth, int32_t windowHeight);
  void SetAutoSetpoint(int32_t on) { autoSetpoint = on; }
  void EndSession();

  // The next set point of the automatic AE step-down from `current`.
  static uint32_t LowerAeSetpoint(uint32_t current);

  int32_t FramesReceived() const { return framesReceived; }
  int32_t FramesHandled() const { return framesHandled; }
  uint32_t AeSetpoint() const { return aeSetpoint; }
  bool HasSession() const;
  bool ScaleActive() const { return scaleActive; }
  int32_t LastStatus() const { return lastStatus; }
  int32_t RoiCount() const;

 private:
  using Clock = std::chrono::steady_clock;
  static int64_t MillisecondsSince(Clock::time_point t);

  // The warm-up of the rectification or (rgbPhase) the colour phase.
  void WarmUp(bool rgbPhase);
  // The view's gimbal, when it has one.
  GIMBAL::GimbalController* Gimbal() const;
  void DrawWarmUp(int windowHeight, const char* text);
  bool DrawScale(int32_t windowWidth, int32_t windowHeight);
  bool DrawRgb(int32_t windowHeight);
  // The phase's seconds, the last status's message and, for the scale and
  // colour phases, the images collected.
  void DrawElapsed();
  void DrawTargetPhase(int32_t windowHeight, bool scale, double fx, double fy);
  void ReportError();
  // Every kProgressPeriodMs of a targetless session: what it has collected
  // and why frames were turned down, so a run that does not end says why.
  void ReportTargetlessProgress();
  // The same for a scale phase (at once when `now`): the target views taken,
  // at their distances, and why other frames were not.
  void ReportScaleProgress(bool now);
  // "<n> frames, <m> used, rejected ..." of statusCounts.
  std::string StatusSummary() const;
  void UpdateGridRoi();
  int32_t Finish(const std::string& text);
  // An error of the frame thread, reported by the next idle step.
  void PostError(int32_t code) { pendingError = code; }
  void CountTargetFailure(int32_t status, bool counts, bool withBrightness);
  int32_t AddTargetImages(const uint8_t* left, const uint8_t* right, const uint8_t* third, uint64_t timestamp,
                          bool colorTarget);
  // The newest left image, after waiting at most a second for the next one
  // unless none came yet or the phase is over.
  const uint8_t* WaitForFrame(bool phaseOver);
  void HandOverLeft(const uint8_t* left);
  const uint8_t* LeftForView();

  bool EnterScalePhase();
  bool StartScalePhase();
  void OnScaleFrames(const uint8_t* left, const uint8_t* right, const uint8_t* depth, uint64_t timestamp);
  const uint8_t* UpdateScale();
  int32_t InitializeRgb();
  void OnRgbFrames(const uint8_t* left, const uint8_t* right, const uint8_t* color, uint64_t timestamp);
  const uint8_t* UpdateRgb();

  MainView* view;
  CaptureManager* captureManager;
  // Every call into the library session happens under sessionLock: the
  // library is not thread-safe and both threads reach it.
  mutable std::mutex sessionLock;
  std::unique_ptr<FieldtuneAPI::ZQFieldtune> session;
  const uint8_t* latestLeft = nullptr;  // the procedure's copy of the newest left image; under lock
  const FieldtuneAPI::ZQFieldtune::GridLevel* gridLevels = nullptr;
  FieldtuneAPI::ZQFieldtune::GridFill* gridFill = nullptr;
  const FieldtuneAPI::ZQFieldtune::GridFeatures* gridFeatures = nullptr;
  int32_t width = 0, height = 0;
  int32_t gridColumns = 0, gridRows = 0;
  bool roiSentOnce = false;
  int32_t failedFrames = 0;
  int32_t roiLeft = 0, roiRight = 0, roiTop = 0, roiBottom = 0;
  int32_t roiCell = -1;
  bool targeted = false;
  std::atomic<bool> warmedUp{false};
  std::atomic<int32_t> lastStatus{0};
  std::atomic<int32_t> autoSetpoint{1};
  std::atomic<uint32_t> aeSetpoint{1000};
  std::atomic<int32_t> framesReceived{0};
  std::atomic<int64_t> lastFrameTime{0};  // Clock ticks
  int32_t stepThreshold = 20;
  std::atomic<int32_t> framesHandled{0};
  int32_t consecutiveFailures = 0;
  int32_t acceptedFrames = 0;
  bool gridFullHandled = false;
  bool setpointApplied = false;
  bool hasFeatures = false;
  uint32_t captureFlags = 0;
  int32_t dumpLevel = 0;
  bool errorReportMode = false;
  bool startInScale = false;
  bool rgbMode = false;
  float lastRoi[8] = {};
  std::atomic<bool> scaleActive{false};
  int32_t scaleFrames = 0;
  std::atomic<bool> scaleDone{false};
  int32_t rgbFrames = 0;
  std::atomic<bool> rgbDone{false};
  int32_t brightnessMin = -64, brightnessMax = 64, brightnessDefault = 0, brightness = 0;
  // Target outlines of the accepted scale or colour images, 8 floats each.
  std::vector<float> roiHistory;
  const uint8_t* colorDisplay = nullptr;  // under lock
  std::vector<uint8_t> leftCopy;          // under lock
  std::vector<uint8_t> viewLeft;          // GLUT thread
  std::vector<uint8_t> colorRgba;         // under lock
  std::unique_ptr<FrameDumper> frameDumper;
  std::atomic<int32_t> pendingError{0};
  Clock::time_point warmupStart;
  int64_t warmupDuration = 10000;
  std::atomic<int64_t> warmupElapsed{0};
  std::atomic<Clock::rep> phaseStart{0};  // start of the capture phase, read by the overlay
  Clock::time_point lastErrorReport;
  Clock::time_point lastProgressReport;
  std::map<int32_t, int32_t> statusCounts;  // targetless or scale frames by status; under sessionLock
  std::vector<float> scaleViewDistances;     // mm, of the scale phase's views; under sessionLock
  std::mutex lock;
  std::condition_variable frameArrived;
};

}  // namespace Fieldtuner
