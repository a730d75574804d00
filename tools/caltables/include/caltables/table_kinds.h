#pragma once
// The three calibration tables of the camera as the tables tool and the
// calibration XML file know them, and the record in which one table travels
// between the camera, files and the converters.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fieldtune/ZQFieldtune.h"

struct TableKind {
  int32_t type;  // the table header's type code
  FieldtuneAPI::ZQFieldtune::CalibrationTableType libraryType;
  uint32_t size;              // whole table, header included
  const char* fileName;       // default file name
  const char* label;          // prompt label
  const char* libraryName;    // the library's name of the type, in messages
};

inline constexpr std::array<TableKind, 3> kTableKinds{{
    {25, FieldtuneAPI::ZQFieldtune::CalibrationTableCoefficients, 512, "CalibrationCoefficientsTable.bin",
     "COEFFICIENTS", "CAL_TABLE_COEFF"},
    {31, FieldtuneAPI::ZQFieldtune::CalibrationTableDepth, 256, "DepthCalibrationTable.bin", "DEPTH",
     "CAL_TABLE_DEPTH"},
    {32, FieldtuneAPI::ZQFieldtune::CalibrationTableRgb, 256, "RGBCalibrationTable.bin", "RGB", "CAL_TABLE_RGB"},
}};

// The calibration XML file: a type code of its own for the file checks.
inline constexpr int32_t kCalibrationXmlType = 255;
inline constexpr const char* kCalibrationXmlFileName = "VisionCalibrationData.xml";
inline constexpr const char* kCalibrationXmlLabel = "VISION CALIBRATION";

// The kind of a table type code; null for any other code.
const TableKind* FindTableKind(int32_t type);

// One table on its way. `data` depends on who filled it: a table read from
// the camera holds the whole reply (4 bytes of reply head, then the table),
// one read from a file for conversion 4 zero bytes and then the file, one
// made from the XML file the bare table; one to be written may be empty,
// and the file at `path` is read then.
struct TableFileEntry {
  int32_t type = 0;
  std::string name;  // shown in messages and used when saving
  std::string path;  // the file it came from, or the folder it goes to
  std::vector<uint8_t> data;
};
