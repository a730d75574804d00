/*
 * Writes a run's results: the calibration XML through an atomic file write, and raw camera images
 * as numbered files. SetFolder must come before DumpFrames, which builds its paths from that
 * folder.
 */
#include "result_files.h"

#include <sys/stat.h>

#include <cstdio>

#include <os/atomic_file.h>

namespace Fieldtuner {

namespace {

// Pads to three digits so names sort in order: 7 gives "007", while 1000 keeps all four.
std::string Numbered(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

}  // namespace

bool WriteCalibrationXml(const std::string& path, const CalibrationParameters& parameters) {
  return os::write_file_atomic(path, FormatCalibrationXml(parameters));
}

void FrameDumper::SetFolder(const std::string& path, bool color) {
  frameNumber = 0;
  folder = path;
  colorFolder = color;
  ::mkdir(path.c_str(), 0777);
}

void FrameDumper::DumpFrames(const uint8_t* left, const uint8_t* right, const uint8_t* third, int32_t width,
                             int32_t height) {
  // One number is shared by all images of a set, starting at 001 in each folder.
  const std::string n = Numbered(++frameNumber);
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
  WriteRawFile(folder + "/leftImage" + n + ".bin", left, plane);
  WriteRawFile(folder + "/rightImage" + n + ".bin", right, plane);
  // Depth and colour take two bytes per pixel, left and right one.
  if (third) WriteRawFile(folder + (colorFolder ? "/colorImage" : "/depthImage") + n + ".bin", third, 2 * plane);
}

void FrameDumper::WriteRawFile(const std::string& path, const uint8_t* bytes, size_t length) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes, 1, length, f);
  std::fclose(f);
}

}  // namespace Fieldtuner
