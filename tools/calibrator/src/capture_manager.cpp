/*
 * Carries a calibration capture from camera setup to clean-up. OpenDevice creates the procedure
 * that StartCapture then initializes and feeds with frames, so it has to come first. StartCapture
 * saves the camera's depth-table control before changing it, and RestoreDepthTableControl stops
 * the stream, ends the session and writes the saved values back. The flag depthTableChanged links
 * these steps: while it is set, the camera may hold settings that are not its own, and
 * DepthTableControlLeft can describe them.
 */
#include "capture_manager.h"

#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "process_dyn_calib.h"

namespace Fieldtuner {

namespace {

constexpr uint8_t kReadDepthTable[24] = {20, 0, 0xAB, 0xCD, 0x2C, 0, 0, 0, 9, 0, 0, 0};
constexpr uint8_t kWriteDepthTable[24] = {20, 0, 0xAB, 0xCD, 0x2B, 0, 0, 0, 9, 0, 0, 0};

}  // namespace

std::string HexDump(const uint8_t* bytes, int32_t length) {
  std::ostringstream out;
  out << "buffer size: " << length << " bytes" << std::endl;
  // The size is already written, so it stays decimal while offsets and bytes turn hexadecimal: a
  // 20-byte body reads "20 bytes", and its second row starts with 000010. The base and fill
  // persist, but setw covers one item only and is repeated for each.
  out << std::uppercase << std::hex << std::setfill('0');
  out << std::endl << "Offset (h)";
  for (int i = 0; i < 16; ++i) out << " " << std::setw(2) << i;
  // The rule spans the header: 10 characters for "Offset (h)" plus 16 columns of 3 make 58.
  out << std::endl << std::string(58, '-');
  for (int32_t i = 0; i < length; ++i) {
    if (i % 16 == 0) out << std::endl << std::setw(6) << i << " ==>";
    // Without the cast a uint8_t would be streamed as a character, not as a number.
    out << " " << std::setw(2) << static_cast<unsigned>(bytes[i]);
  }
  out << std::endl << std::endl;
  return out.str();
}

std::string DepthControlChanges(const DepthTableControl& now, const DepthTableControl& before) {
  std::string text;
  // long long holds the full range of both the unsigned and the signed fields, so one lambda
  // prints them all unchanged.
  const auto field = [&text](const char* name, long long value, long long was) {
    if (value == was) return;
    text += (text.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(value) + " (was " +
            std::to_string(was) + ")";
  };
  field("depth units", now.depthUnits, before.depthUnits);
  field("depth clamp min", now.depthClampMin, before.depthClampMin);
  field("depth clamp max", now.depthClampMax, before.depthClampMax);
  field("disparity mode", now.disparityMode, before.disparityMode);
  field("disparity shift", now.disparityShift, before.disparityShift);
  return text;
}

// A negative dumpValue gives level 0, zero gives 1 and a positive one gives 2. The procedure stays
// null until OpenDevice.
CaptureManager::CaptureManager(MainView* v, int32_t dumpValue, bool report, int32_t verb)
    : view(v),
      device(new devicewrapper::KvArvoDevice),
      dumpLevel(dumpValue < 0 ? 0 : dumpValue == 0 ? 1 : 2),
      errorReport(report),
      verbose(verb) {}

CaptureManager::~CaptureManager() {
  // The frame callback holds a raw pointer to the procedure, so the stream is stopped before the
  // procedure is destroyed.
  if (device) device->StopCapture();
  procedure.reset();
  device.reset();
}

std::vector<CameraInfo> CaptureManager::QueryDevices() { return device->EnumerateDevices(); }

bool CaptureManager::OpenDevice(const std::string& serial) {
  const bool result = device->OpenDevice(serial);
  // The old procedure is destroyed before its successor is built, so the two never exist together.
  // A new one is made even when the open returned false; the caller has to check the result.
  procedure.reset();
  procedure.reset(new ProcessDynCalib(view, this, dumpLevel, errorReport));
  return result;
}

void* CaptureManager::GetDeviceHandle() { return device ? device->Device() : nullptr; }

// `out` is written only after a successful query, so on failure it keeps the caller's values.
bool CaptureManager::ReadDepthTable(DepthTableControl& out) {
  uint8_t body[sizeof(DepthTableControl)] = {};
  if (!device->QueryRawCommand(kReadDepthTable, body, sizeof body)) return false;
  std::memcpy(&out, body, sizeof body);
  return true;
}

bool CaptureManager::WriteDepthTable(const DepthTableControl& in) {
  uint8_t body[sizeof(DepthTableControl)];
  std::memcpy(body, &in, sizeof body);
  return device->SendRawCommand(kWriteDepthTable, body, sizeof body);
}

void CaptureManager::PrintDepthTable(const DepthTableControl& t) const {
  std::cout << HexDump(reinterpret_cast<const uint8_t*>(&t), sizeof t) << t.depthUnits << std::endl
            << t.depthClampMin << std::endl
            << t.depthClampMax << std::endl
            << t.disparityMode << std::endl
            << t.disparityShift << std::endl;
}

// Returns 0 when started or already capturing, 9950 when colour is asked of a camera without a
// colour sensor, 9998 when the media mode is refused, and otherwise the procedure's own code.
int32_t CaptureManager::StartCapture(int32_t width, int32_t height, int32_t frameRate, int32_t mode, bool laserOn,
                                     int32_t aeSetpoint, uint32_t cameraFlags, bool autoSetpoint, bool aligned,
                                     int32_t targetImages, bool ignoreBorders) {
  if (capturing) return 0;
  const bool depth = mode == 1 || mode == 3;
  const bool rgb = mode == 4;
  if (verbose > 0) std::cout << "start capture ..." << std::endl;
  if (rgb && !device->HasColorSensor()) return 9950;
  // Set before the first camera setting is touched, so that a start that fails further down can
  // still be undone by RestoreDepthTableControl, which does nothing to the camera while this is
  // false.
  capturing = true;
  try {
    device->SetLaser(laserOn ? 1.0f : 0.0f);
  } catch (const std::exception&) {
  }
  if (verbose > 0) std::cout << "reading depth table control." << std::endl;
  DepthTableControl table;
  const bool read = ReadDepthTable(table);
  if (read && verbose > 0) PrintDepthTable(table);
  const std::string productId = device->GetProductId();
  const bool shiftModel = productId == "0B4D" || productId == "0b4d";
  const bool unitsModel = productId == "0B5B" || productId == "0b5b";
  if (read && (shiftModel || unitsModel)) {
    // After a restore that failed the camera still holds this program's
    // settings: its own are those saved then.
    if (!depthTableChanged) savedDepthTable = table;
    if (verbose > 0) std::cout << "setting depth table control ..." << std::endl;
    // One field changes per model; the others go back as they were read, because the command
    // writes the whole body.
    if (shiftModel) table.disparityShift = 120;
    else table.depthUnits = 1000;
    // Copied now because the read-back below overwrites `table`; DepthTableControlLeft falls back
    // on this copy when the camera cannot be read.
    appliedDepthTable = table;
    const bool written = WriteDepthTable(table);
    const bool readBack = ReadDepthTable(table);
    // A refused write changed nothing that needs putting back.
    if (written || !readBack || std::memcmp(&table, &savedDepthTable, sizeof table) != 0) depthTableChanged = true;
    if (verbose > 0) PrintDepthTable(table);
  }
  if (verbose > 0)
    std::cout << "setting up media mode at line %d: depth=" << (depth ? 1 : 0) << ", rgb=" << (rgb ? 1 : 0)
              << std::endl;
  if (!device->SetMediaMode(width, height, frameRate, depth, rgb)) return 9998;
  const int32_t result = procedure->Initialize(width, height, mode, aeSetpoint, cameraFlags, autoSetpoint, aligned,
                                               laserOn, targetImages, ignoreBorders, verbose);
  if (result == 0) {
    // The callback captures the procedure itself, not this manager, and frames start only once
    // Initialize has succeeded. The pointer holds until OpenDevice or the destructor replaces or
    // destroys the procedure.
    ProcessDynCalib* target = procedure.get();
    device->StartCapture([target](const uint8_t* left, const uint8_t* right, const uint8_t* third, uint64_t ts) {
      target->OnFrames(left, right, third, ts);
    });
  }
  return result;
}

bool CaptureManager::RestoreDepthTableControl() {
  // Nothing runs: true unless an earlier restore failed.
  if (!capturing) return !depthTableChanged;
  // Cleared first, so a repeated call does not stop the camera or end the session again, and
  // Update and Draw yield nothing from here on.
  capturing = false;
  try {
    device->StopCapture();
  } catch (const std::exception&) {
  }
  // The session ends even when the camera could not be stopped cleanly.
  if (procedure) procedure->EndSession();
  if (!depthTableChanged) return true;
  try {
    if (!WriteDepthTable(savedDepthTable)) return false;
    if (!ReadDepthTable(savedDepthTable)) return false;
    if (verbose > 0) {
      std::cout << "restoring depth table control settings ..." << std::endl;
      PrintDepthTable(savedDepthTable);
    }
    // Reached only when both the write and the read-back succeeded. After a failure the flag stays
    // set, and the next StartCapture keeps the older saved values instead of taking this program's
    // settings for the camera's own.
    depthTableChanged = false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string CaptureManager::DepthTableControlLeft() {
  if (!depthTableChanged) return "";
  DepthTableControl now = appliedDepthTable;
  bool read = false;
  try {
    read = ReadDepthTable(now);
  } catch (const std::exception&) {
  }
  if (!read) now = appliedDepthTable;
  // Only a successful read can show that the camera has its own settings back; the fallback copy
  // says nothing about its present state.
  if (read && std::memcmp(&now, &savedDepthTable, sizeof now) == 0) {
    depthTableChanged = false;  // the camera has its own settings after all
    return "";
  }
  const std::string changes = DepthControlChanges(now, savedDepthTable);
  return read ? changes : changes + " (as this program set it; the camera's settings cannot be read)";
}

// Leaves `capturing` set, so RestoreDepthTableControl still has the session to end and the control
// to put back.
void CaptureManager::StopCapture() {
  try {
    device->StopCapture();
  } catch (...) {
  }
}

const uint8_t* CaptureManager::Update() { return capturing && procedure ? procedure->Update() : nullptr; }

bool CaptureManager::Draw(int32_t width, int32_t height) {
  return capturing && procedure ? procedure->Draw(width, height) : false;
}

void CaptureManager::SetAutoExposure(float value) {
  try {
    device->SetAutoExposure(value, false);
    device->SetAutoExposure(value, true);
    // Updated after both sensors accepted the value; if either call throws, the earlier state
    // stands.
    autoExposureOn = value != 0;
  } catch (const std::exception&) {
  }
}

void CaptureManager::SetExposure(uint32_t value, bool color) { device->SetExposure(static_cast<float>(value), color); }

void CaptureManager::SetAeSetpoint(int32_t value) {
  // With auto exposure off the setpoint is dropped, not kept for later.
  if (autoExposureOn) device->SetAeControl(value);
}

void CaptureManager::SetRoi(int32_t top, int32_t bottom, int32_t left, int32_t right) {
  if (!autoExposureOn) return;
  try {
    device->SetRoi(top, bottom, left, right);
  } catch (const std::exception&) {
  }
}

// A brightness of -10 arrives as 4294967286; the cast to int32_t makes it -10 again before it
// becomes a float.
void CaptureManager::SetBrightness(uint32_t value, bool color) {
  try {
    // Brightness runs below zero; the callers pass it through this unsigned slot.
    device->SetBrightness(static_cast<float>(static_cast<int32_t>(value)), color);
  } catch (const std::exception&) {
  }
}

int32_t CaptureManager::GetBrightnessRange(int32_t& min, int32_t& max, int32_t& def, bool color) {
  return static_cast<int32_t>(device->GetBrightnessRange(min, max, def, color));
}

void CaptureManager::SetInterPacketDelayDepth(int32_t value) { device->SetInterPacketDelayDepth(value); }
void CaptureManager::SetInterPacketDelayColor(int32_t value) { device->SetInterPacketDelayColor(value); }

void CaptureManager::SetAutoSetpoint(int32_t on) {
  if (procedure) procedure->SetAutoSetpoint(on);
}

}  // namespace Fieldtuner
