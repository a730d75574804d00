// The result file of a calibration session and the raw frame dumps.
#pragma once

#include <cstdint>
#include <string>

#include <caltables/calibration_xml.h>

namespace Fieldtuner {

// Writes the calibration XML file at `path` (the tables tool's layout),
// replacing an earlier one whole; true when it was written.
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
