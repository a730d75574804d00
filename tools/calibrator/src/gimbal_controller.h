// The optional motorised pan/tilt gimbal that carries the camera: a worker
// thread moves it through positions that suit the calibration phase, over a
// line-based text protocol on a serial port.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "serial_port.h"

namespace GIMBAL {

class GimbalController {
 public:
  // A reply that takes longer than this ends the worker: the gimbal is gone.
  static constexpr int64_t kReplyTimeoutMs = 500;
  // The reset homes both axes before "READY"; it may take this long.
  static constexpr int64_t kResetTimeoutMs = 30000;

  explicit GimbalController(const std::string& portName);
  ~GimbalController();

  bool IsConnected() const { return port && port->IsOpen(); }
  void StartThread();
  // Ends the worker (waits for it) and closes the port.
  void Cleanup();
  void SetTargeted(bool on) { targeted = on; }
  void SetTiltSteps(bool on) { tiltSteps = on; }
  void SetPhase(int32_t code) { phase = code; }
  std::string GetStatusText() const;
  void UpdateGrid(const int32_t* gridLevels, int32_t columns, int32_t rows, bool features);

  // The worker has ended by itself (a fault, a silent gimbal, a bad scene).
  bool Failed() const { return failed; }
  int32_t GridQuadrant() const { return gridQuadrant; }

 private:
  using Clock = std::chrono::steady_clock;

  void Run();
  void Fail(const std::string& text);
  void Sleep(int32_t ms) const;
  int64_t Now() const;
  // Sends one command and returns its first non-empty reply line; empty
  // when stop is set or the worker failed on the way.
  std::string Command(const char* format, double value = 0, bool withValue = false);
  std::string ReadReply(int64_t limitMs);
  void SetSpeeds(int32_t speed);
  void Move(int axis, float angle);
  void WaitForIdle(bool pause);
  void HoldStep();
  void TargetedSweep();
  void GridStep();
  void PatternStep();
  void ReactToFeatures();
  bool Running() const { return !stop && !failed; }

  float panMin = -165, panMax = 165;
  float tiltMin = -90, tiltMax = 15;
  int32_t slowSpeed = 3;
  int32_t normalSpeed = 10;
  int32_t patternSpeed = 10;
  std::atomic<bool> tiltSteps{true};
  std::atomic<bool> targeted{false};
  std::atomic<int32_t> phase{0};
  float patternPanSpan = 90, patternTiltSpan = 25;
  float patternPanStep = 6, patternTiltStep = 2.5f;
  float patternPanWrap = 18, patternTiltWrap = 7.5f;
  int32_t patternRepeats = 3;
  float scanPanStep = 45, scanTiltStep = 45;
  int64_t settleTime = 100;
  int32_t pollInterval = 20;
  std::unique_ptr<SerialPortInterface> port;
  std::atomic<bool> stop{false};
  mutable std::mutex statusLock;
  std::string statusText;
  std::atomic<bool> failed{false};
  bool silent = false;  // worker only: the gimbal stopped answering
  Clock::time_point startTime;
  int64_t lastMove = 0;
  bool settled = false;
  bool fastSpeed = false;
  bool stepPending = false;
  int32_t patternCount = 0;
  int32_t savedScanState = 0, scanState = 0;
  std::atomic<bool> hasFeatures{false};
  std::atomic<int32_t> gridQuadrant{-1};
  float pan = 0, tilt = 0;
  float basePan = 0, baseTilt = 0;
  float panOffset = 0, tiltOffset = 0;
  std::thread worker;
};

}  // namespace GIMBAL
