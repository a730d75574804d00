#pragma once
// The calibration XML file: 55 numbers of the stereo and colour calibration
// in 16 named parameters, one value per line:
//
//   <?xml version="1.0"?>
//   <Config>
//       <param name = "ResolutionLeftRight">
//           <value>1280</value>
//           <value>800</value>
//       </param>
//       ...
//   </Config>
//
// Integers are written in decimal, reals with max_digits10 significant
// digits, so a file read back gives the very same doubles. The reader takes
// lines ending in "\n" or "\r\n" and parameter blocks in any order; a file
// that lacks a parameter or a value, or holds a value that is no number, is
// refused as a whole.
//
// The converters between the camera's binary tables and the file leave the
// packing of the tables to the calibration library object, initialised in
// its tables-only mode; it holds the tables between calls.
#include <optional>
#include <string>
#include <vector>

#include "caltables/table_kinds.h"
#include "fieldtune/ZQFieldtune.h"

// The library's sixteen calibration values, in file order.
struct CalibrationParameters {
  int resolutionLeftRight[2];
  double focalLengthLeft[2];
  double principalPointLeft[2];
  double distortionLeft[5];
  double focalLengthRight[2];
  double principalPointRight[2];
  double distortionRight[5];
  double rotationLeftRight[9];
  double translationLeftRight[3];
  bool hasRgb;
  int resolutionRgb[2];
  double focalLengthRgb[2];
  double principalPointRgb[2];
  double distortionRgb[5];
  double rotationLeftRgb[9];
  double translationLeftRgb[3];
};

// The library's ReadCalibrationParameters and WriteCustomCalibrationParameters
// with the sixteen values in one record; their status codes.
int ReadCalibrationParameters(FieldtuneAPI::ZQFieldtune& library, CalibrationParameters& out);
int WriteCustomCalibrationParameters(FieldtuneAPI::ZQFieldtune& library, const CalibrationParameters& in);

// The whole file; every line ends with `lineEnd`.
std::string FormatCalibrationXml(const CalibrationParameters& parameters, const std::string& lineEnd = "\n");
// False when the text is not a complete calibration file; `out` is written
// only on success.
bool ParseCalibrationXml(const std::string& text, CalibrationParameters& out);
// The number of a value line: the text between the first ">" and the next
// "<" of a line that holds "<value>", blanks around it allowed. None when
// the line is no value line or the text is no number.
std::optional<double> ParseParamValue(const std::string& line);

// The tables of `tables` (each entry's data after its 4-byte head) to
// "VisionCalibrationData.xml" in `folder` (empty: the current directory).
// An entry the library refuses, or one too short to hold its table, is
// reported and left out. True when the file was saved.
bool CalibTableBin2Xml(FieldtuneAPI::ZQFieldtune& library, const std::vector<TableFileEntry>& tables,
                       const std::string& folder);
// The XML file at `path` to binary tables, appended to `out` as bare tables
// named with the default file names. True when at least one was made.
bool CalibTableXml2Bin(FieldtuneAPI::ZQFieldtune& library, const std::string& path, std::vector<TableFileEntry>& out);
