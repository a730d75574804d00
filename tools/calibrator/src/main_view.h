// The base of the calibrator's front ends: what the capture manager and the
// calibration procedure report to.
#pragma once

#include <cstdint>
#include <string>

namespace GIMBAL {
class GimbalController;
}

namespace Fieldtuner {

class MainView {
 public:
  virtual ~MainView() = default;

  virtual void ShowStatus(const std::string& text) = 0;
  virtual void OnError(int32_t code) = 0;
  // The outcome of a finished phase; returns the result code of the run.
  virtual int32_t OnPhaseComplete(const std::string& text, bool ok) = 0;
  virtual void Display() {}

  std::string mResultFolder;
  GIMBAL::GimbalController* mGimbal = nullptr;
};

}  // namespace Fieldtuner
