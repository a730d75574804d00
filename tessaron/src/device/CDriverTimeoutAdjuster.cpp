/*
 * Raises the camera API's "PacketResendTimeout" for one kind of depth camera, to a value looked up
 * from the frame rate and resolution of Source1/Region0, and writes the earlier value back on
 * request. The first query runs a one-time detection that reads the camera's settings into cached
 * fields; the change handlers then keep those fields current without touching the device. Apply
 * and Restore work from this cache, so a changed setting affects the timeout only at the next
 * Apply. Failed node accesses surface as std::invalid_argument.
 */
#include "device/CDriverTimeoutAdjuster.h"

#include <GenApi/GenApi.h>

#include <stdexcept>
#include <unordered_map>

#include "api/CTessaronAPI.h"
#include "device/CDevice.h"

namespace tsx {

// 64-bit FNV-1a over both strings with no separator, so "ab"+"c" and "a"+"bc" hash alike; the
// map's equality test tells such keys apart.
std::size_t CStreamFormatHash::operator()(const CStreamFormat& f) const {
  uint64_t h = 14695981039346656037ull;
  for (const std::string* text : {&f.frameRate, &f.resolution})
    for (unsigned char c : *text) {
      h ^= c;
      h *= 1099511628211ull;
    }
  return std::size_t(h);
}

// The table is built once, on the first call. Res_640x360 at FPS_6 gives 6000, while the same
// resolution at FPS_30 has a 0 cell, hence no entry: the result is false and `timeout` stays
// untouched.
bool CDriverTimeoutAdjuster::LookUpTimeout(const CStreamFormat& format, int64_t& timeout) {
  static const std::unordered_map<CStreamFormat, int64_t, CStreamFormatHash> table = [] {
    struct Row {
      const char* resolution;
      int64_t fps60, fps30, fps15, fps6;  // 0: no entry
    };
    const Row rows[] = {
        {"Res_1280x720", 0, 0, 0, 2000},         {"Res_960x540", 0, 0, 2000, 4000},
        {"Res_848x480", 0, 0, 2000, 4000},       {"Res_640x480", 0, 0, 2000, 4000},
        {"Res_640x360", 0, 0, 2000, 6000},       {"Res_424x240", 2000, 4000, 6000, 12000},
        {"Res_320x240", 2000, 4000, 6000, 18000}, {"Res_320x180", 2000, 4000, 10000, 22000},
    };
    std::unordered_map<CStreamFormat, int64_t, CStreamFormatHash> t;
    for (const Row& r : rows) {
      const std::pair<const char*, int64_t> cells[] = {
          {"FPS_60", r.fps60}, {"FPS_30", r.fps30}, {"FPS_15", r.fps15}, {"FPS_6", r.fps6}};
      for (const auto& [fps, value] : cells) {
        if (!value) continue;
        CStreamFormat f;
        f.resolution = r.resolution;
        f.frameRate = fps;
        t.emplace(std::move(f), value);
      }
    }
    return t;
  }();
  const auto it = table.find(format);
  if (it == table.end()) return false;
  timeout = it->second;
  return true;
}

// The selectors and stream settings are enumerations: read and written by
// their entry names.
std::string CDriverTimeoutAdjuster::ReadStringNode(const std::string& name) {
  std::string value;
  if (m_device->GetStringNodeValue(name, value)) return value;
  GenApi::CValuePtr node(m_device->GetNode(name).GetNode());
  try {
    if (node) return node->ToString().c_str();
  } catch (const GenICam::GenericException&) {
  }
  // Reached when the node is null as well as when GenApi threw, so callers see one exception type.
  throw std::invalid_argument("Failed to read string node " + name);
}

void CDriverTimeoutAdjuster::WriteStringNode(const std::string& name, const std::string& value) {
  if (m_device->SetStringNodeValue(name, value)) return;
  GenApi::CValuePtr node(m_device->GetNode(name).GetNode());
  try {
    if (node) {
      node->FromString(value.c_str());
      return;
    }
  } catch (const GenICam::GenericException&) {
  }
  throw std::invalid_argument("Faild to write string node " + name + " " + " value " + value);
}

INodeInterface CDriverTimeoutAdjuster::GetTimeoutNode() {
  if (m_timeoutNode.IsNull()) m_timeoutNode = m_device->GetApi()->GetApiParametersNode("PacketResendTimeout");
  if (m_timeoutNode.IsNull()) throw std::invalid_argument("Unable to acquire PacketResendTimeout node");
  return m_timeoutNode;
}

// Tests the cached fields without starting detection, which lets ReadStreamSettings use it while
// m_state is still 1; IsSource1Region0 would answer false there.
bool CDriverTimeoutAdjuster::Source1Region0() const {
  return m_isDepthCamera && m_sourceSelector == "Source1" && m_regionSelector == "Region0";
}

void CDriverTimeoutAdjuster::Detect() {
  if (m_state != 0) return;
  // 1 means started but not finished. If anything below throws, the state stays 1: later calls
  // return at once, the queries answer false and the change handlers ignore their input.
  m_state = 1;
  if (!m_device->IsConnected())
    throw std::invalid_argument("Device must be connected to perform automatic driver timeout adjustment\n");
  m_isDepthCamera = m_device->GetManufacturerName() == "Olvara" && m_device->GetManufacturerSpecificInfo() == "Ardentine";
  if (m_isDepthCamera) ReadStreamSettings();
  m_state = 2;
}

// Reads the settings of Source1/Region0 and leaves both selectors as they were.
void CDriverTimeoutAdjuster::ReadStreamSettings() {
  m_sourceSelector = ReadStringNode("SourceControlSelector");
  m_regionSelector = ReadStringNode("RegionSelector");
  const std::string savedSource = m_sourceSelector;
  const std::string savedRegion = m_regionSelector;
  const bool wasSource1Region0 = Source1Region0();
  if (savedSource != "Source1") WriteStringNode("SourceControlSelector", "Source1");
  // Region0 is written again after a source switch even if the region already read Region0. From
  // Source2/Region0 the writes are Source1, Region0, then Region0, Source2.
  if (!wasSource1Region0) WriteStringNode("RegionSelector", "Region0");
  m_regionModeOn = ReadStringNode("RegionMode") == "On";
  m_format.frameRate = ReadStringNode("FrameRate");
  m_format.resolution = ReadStringNode("Resolution");
  if (!wasSource1Region0) WriteStringNode("RegionSelector", savedRegion);
  if (savedSource != "Source1") WriteStringNode("SourceControlSelector", savedSource);
}

bool CDriverTimeoutAdjuster::IsDepthCamera() {
  Detect();
  return m_state == 2 && m_isDepthCamera;
}

bool CDriverTimeoutAdjuster::IsRegionModeOn() { return IsDepthCamera() && m_regionModeOn; }

bool CDriverTimeoutAdjuster::IsSource1() { return IsDepthCamera() && m_sourceSelector == "Source1"; }

bool CDriverTimeoutAdjuster::IsSource1Region0() { return IsDepthCamera() && Source1Region0(); }

void CDriverTimeoutAdjuster::Apply() {
  if (!IsDepthCamera()) return;
  int64_t wanted = 0;
  if (!LookUpTimeout(m_format, wanted)) return;
  const INodeInterface node = GetTimeoutNode();
  int64_t current = 0;
  if (!node.GetIntegerNodeValue(current)) throw std::invalid_argument("Failed to read integer node");
  // The timeout is only ever raised: with 2000 wanted, a current 3000 stays and 1000 becomes 2000.
  if (current >= wanted) return;
  m_savedTimeout = current;
  // Set before the write, so Restore still writes the saved value back if this write fails.
  m_changed = true;
  if (!node.SetIntegerNodeValue(wanted)) throw std::invalid_argument("Failed to write integer node");
}

void CDriverTimeoutAdjuster::Restore() {
  if (!IsDepthCamera() || !m_changed) return;
  if (!GetTimeoutNode().SetIntegerNodeValue(m_savedTimeout)) throw std::invalid_argument("Failed to write integer node");
  // Cleared only after a successful write; after a failure Restore can be called again.
  m_changed = false;
}

void CDriverTimeoutAdjuster::OnSourceControlSelectorChanged(const std::string& value) {
  if (m_state == 2 && m_isDepthCamera) m_sourceSelector = value;
}

void CDriverTimeoutAdjuster::OnRegionSelectorChanged(const std::string& value) {
  if (m_state == 2 && m_isDepthCamera) m_regionSelector = value;
}

void CDriverTimeoutAdjuster::OnRegionModeChanged(const std::string& value) {
  // The new value counts only while the cached selectors name Source1/Region0, so a change made
  // under Source2 leaves the cache alone. The selector handlers must therefore have run first.
  if (m_state == 2 && Source1Region0()) m_regionModeOn = value == "On";
}

void CDriverTimeoutAdjuster::OnResolutionChanged(const std::string& value) {
  if (m_state == 2 && Source1Region0()) m_format.resolution = value;
}

void CDriverTimeoutAdjuster::OnFrameRateChanged(const std::string& value) {
  if (m_state == 2 && Source1Region0()) m_format.frameRate = value;
}

}  // namespace tsx
