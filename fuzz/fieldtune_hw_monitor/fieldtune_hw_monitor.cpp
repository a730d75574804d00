// A hardware-monitor reply as the camera's debug channel returns it: taken
// as the answer to each table read and to a table write, as the
// calibration library sends them. A table that a read delivers is then
// validated as the library does before it uses one.
#include <cstdint>
#include <vector>

#include "fieldtune/calibration_tables.h"
#include "fieldtune/default_tables.h"
#include "fieldtune/hw_monitor_packet.h"
#include "hw_monitor_channel.h"

using namespace FieldtuneAPI;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<uint8_t> reply(data, data + size);
  const RawChannelOpener open = [&]() -> RawExchange {
    return [&](const std::vector<uint8_t>&) { return reply; };
  };
  unsigned char command[kHwMonitorPacketSize];

  ZelqCoefficientsParamsTable c = DefaultCoefficientsTable();
  ZelqDepthCalibrationParamsTable d = DefaultDepthTable();
  ZelqRgbCalibrationParamsTable rgb = DefaultRgbTable();
  StorePacket(MakeHwMonitorCommand(kOpReadTable, kCoefficientsTableType), command);
  const bool gotC = HwMonitorGet(open, command, reinterpret_cast<unsigned char*>(&c), sizeof c);
  StorePacket(MakeHwMonitorCommand(kOpReadTable, kDepthTableType), command);
  const bool gotD = HwMonitorGet(open, command, reinterpret_cast<unsigned char*>(&d), sizeof d);
  StorePacket(MakeHwMonitorCommand(kOpReadTable, kRgbTableType), command);
  const bool gotRgb = HwMonitorGet(open, command, reinterpret_cast<unsigned char*>(&rgb), sizeof rgb);
  if (gotC || gotD || gotRgb) ValidateCalibrationTables(&c, &d, gotRgb ? &rgb : nullptr);

  unsigned char block[kVersionBlockSize];
  StorePacket(MakeHwMonitorCommand(kOpReadVersionBlock), command);
  HwMonitorGet(open, command, block, sizeof block);

  StorePacket(MakeHwMonitorCommand(kOpWriteTable, kDepthTableType, kWriteActive), command);
  HwMonitorSet(open, command, reinterpret_cast<const unsigned char*>(&d), sizeof d, 0);
  return 0;
}
