// The result file of a calibration session and the raw frame dumps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Fieldtuner {

// The sixteen values of the library's ReadCalibrationParameters.
struct CalibrationParameters {
  int resolutionLeftRight[2] = {0, 0};
  double focalLengthLeft[2] = {0, 0};
  double principalPointLeft[2] = {0, 0};
  double distortionLeft[5] = {0, 0, 0, 0, 0};
  double focalLengthRight[2] = {0, 0};
  double principalPointRight[2] = {0, 0};
  double distortionRight[5] = {0, 0, 0, 0, 0};
  double rotationLeftRight[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  double translationLeftRight[3] = {0, 0, 0};
  bool hasRgb = false;
  int resolutionRgb[2] = {0, 0};
  double focalLengthRgb[2] = {0, 0};
  double principalPointRgb[2] = {0, 0};
  double distortionRgb[5] = {0, 0, 0, 0, 0};
  double rotationLeftRgb[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  double translationLeftRgb[3] = {0, 0, 0};
};

// Writes the calibration XML file at `path`; true when it was written.
using CalibrationXmlWriter = std::function<bool(const std::string& path, const CalibrationParameters&)>;

// The writer of the calibration XML file is supplied by the tables library;
// until one is installed no result file is written.
void SetCalibrationXmlWriter(CalibrationXmlWriter writer);
bool WriteCalibrationXml(const std::string& path, const CalibrationParameters& parameters);

class FrameDumper {
 public:
  // `colorFolder`: the third image of this phase is a colour image.
  void SetFolder(const std::string& path, bool colorFolder);
  void DumpFrames(const uint8_t* left, const uint8_t* right, const uint8_t* third, int32_t width, int32_t height);
  static void WriteRawFile(const std::string& path, const uint8_t* bytes, size_t length);

  int32_t FrameNumber() const { return frameNumber; }

 private:
  int32_t frameNumber = 0;
  std::string folder;
  bool colorFolder = false;
};

}  // namespace Fieldtuner
