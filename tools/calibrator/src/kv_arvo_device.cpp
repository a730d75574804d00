#include "kv_arvo_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace devicewrapper {

namespace {

constexpr uint8_t kVersionBlockCommand[24] = {20, 0, 0xAB, 0xCD, 0x10, 0, 0, 0};
constexpr size_t kWideAngleByte = 162;
constexpr int kKindInfrared = 3;
constexpr int kKindDepth = 1;
constexpr int kKindColor = 2;

bool IsOneOf(const std::string& text, std::initializer_list<const char*> values) {
  for (const char* v : values)
    if (text == v) return true;
  return false;
}

bool Supports(const kv2::sensor& s, kv2_option option) { return s && s.supports(option); }

void CopyOrZero(uint8_t* to, const void* from, size_t bytes, size_t capacity) {
  bytes = std::min(bytes, capacity);
  if (from) std::memcpy(to, from, bytes);
  else std::memset(to, 0, bytes);
}

}  // namespace

KvArvoDevice::KvArvoDevice() : context(new kv2::context(nullptr)) {
  slotFull[0] = 0;
  slotFull[1] = 0;
}

KvArvoDevice::~KvArvoDevice() {
  try {
    StopCapture();
    if (!advancedModeWasOn && device) {
      kv2_error* e = nullptr;
      if (kv2_is_device_extendable_to(device.get().get(), KV2_EXTENSION_ADVANCED_MODE, &e) > 0) {
        kv2::error::handle(e);
        kv2_toggle_advanced_mode(device.get().get(), 0, &e);
      }
      kv2::error::handle(e);
    }
  } catch (const std::exception&) {
  }
  depthProfiles.clear();
  colorProfiles.clear();
}

int KvArvoDevice::FindSensor(const std::vector<kv2::sensor>& sensors, kv2_option option) {
  for (size_t i = 0; i < sensors.size(); ++i)
    if (sensors[i].supports(option)) return static_cast<int>(i);
  return -1;
}

StreamMode KvArvoDevice::GetLargestMode(const kv2::sensor& sensor, kv2_format format) {
  StreamMode best;
  for (const auto& p : sensor.get_stream_profiles()) {
    if (p.format() != format || !p.is<kv2::video_stream_profile>()) continue;
    auto v = p.as<kv2::video_stream_profile>();
    const int w = v.width(), h = v.height();
    if ((w == best.width && h == best.height && p.fps() > best.frameRate) || (w >= best.width && h > best.height) ||
        (w > best.width && h >= best.height))
      best = {w, h, p.fps()};
  }
  return best;
}

std::vector<CameraInfo> KvArvoDevice::EnumerateDevices() {
  std::vector<CameraInfo> cameras;
  auto list = context->query_devices();
  for (uint32_t i = 0; i < list.size(); ++i) {
    kv2::device dev = list[i];
    CameraInfo info;
    info.name = dev.get_info(KV2_CAMERA_INFO_NAME);
    info.productId = dev.get_info(KV2_CAMERA_INFO_PRODUCT_ID);
    info.serialNumber = dev.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
    info.firmwareVersion = dev.get_info(KV2_CAMERA_INFO_FIRMWARE_VERSION);
    const auto sensors = dev.query_sensors();
    const int depthIndex = FindSensor(sensors, KV2_OPTION_DEPTH_UNITS);
    if (depthIndex < 0) continue;
    const kv2::sensor& depth = sensors[depthIndex];

    const int defaultWidth = IsOneOf(info.productId, {"0B0C", "0b0c", "0B49", "0b49"}) ? 720 : 1280;
    info.streamModes.push_back({defaultWidth, 720, 30});
    const StreamMode largest = GetLargestMode(depth, KV2_FORMAT_Y8);
    if ((largest.width == defaultWidth && largest.height == 720 && largest.frameRate > 30) ||
        (largest.width >= defaultWidth && largest.height > 720) ||
        (largest.width > defaultWidth && largest.height >= 720))
      info.streamModes.push_back(largest);
    if (depth.supports(KV2_OPTION_LASER_POWER)) info.capabilityFlags |= kCapabilityLaser;

    try {
      kv2::debug_protocol debug(dev);
      std::vector<uint8_t> reply;
      if (debug) reply = debug.send_and_receive_raw_data(
                     std::vector<uint8_t>(kVersionBlockCommand, kVersionBlockCommand + 24));
      if (reply.size() > kWideAngleByte && (reply[kWideAngleByte] & 0x0F) == 2)
        info.capabilityFlags |= kCapabilityWideAngle;
    } catch (const std::exception&) {
      continue;
    }

    const int colorIndex = FindSensor(sensors, KV2_OPTION_CONTRAST);
    if (colorIndex > 0) info.capabilityFlags |= kCapabilityColor;
    float mn = 0, mx = 0, step = 0, def = 0;
    depth.get_option_range(KV2_OPTION_EXPOSURE, mn, mx, step, def);
    info.depthExposureMin = static_cast<int32_t>(mn);
    info.depthExposureMax = static_cast<int32_t>(mx);
    info.depthExposure = static_cast<int32_t>(depth.get_option(KV2_OPTION_EXPOSURE));
    info.aeSetpoint = 1000;
    info.aeSetpointMin = 0;
    info.aeSetpointMax = 4095;
    info.aeSetpointDefault = 1000;
    if (info.capabilityFlags & kCapabilityColor) {
      const kv2::sensor& color = sensors[colorIndex];
      color.get_option_range(KV2_OPTION_EXPOSURE, mn, mx, step, def);
      info.colorExposureMin = static_cast<int32_t>(mn);
      info.colorExposureMax = static_cast<int32_t>(mx);
      info.colorExposure = static_cast<int32_t>(color.get_option(KV2_OPTION_EXPOSURE));
      color.get_option_range(KV2_OPTION_BRIGHTNESS, mn, mx, step, def);
      info.colorBrightnessMin = static_cast<int32_t>(mn);
      info.colorBrightnessMax = static_cast<int32_t>(mx);
      info.colorBrightnessDefault = static_cast<int32_t>(def);
      info.colorBrightness = static_cast<int32_t>(color.get_option(KV2_OPTION_BRIGHTNESS));
    }
    const int32_t minFirmware[4] = {5, 10, 6, 0};
    std::copy(minFirmware, minFirmware + 4, info.minFirmware);
    try {
      if (depth.supports(KV2_OPTION_INTER_PACKET_DELAY)) {
        const auto v = static_cast<int32_t>(depth.get_option(KV2_OPTION_INTER_PACKET_DELAY));
        info.ipdDepth = info.ipdDepthApplied = info.ipdIr = info.ipdIrApplied = v;
      }
    } catch (const std::exception&) {
      info.ipdDepth = info.ipdDepthApplied = info.ipdIr = info.ipdIrApplied = 0;
    }
    try {
      if (colorIndex > 0 && sensors[colorIndex].supports(KV2_OPTION_INTER_PACKET_DELAY))
        info.ipdColor = info.ipdColorApplied =
            static_cast<int32_t>(sensors[colorIndex].get_option(KV2_OPTION_INTER_PACKET_DELAY));
    } catch (const std::exception&) {
      info.ipdColor = info.ipdColorApplied = 0;
    }
    cameras.push_back(info);
  }
  return cameras;
}

kv2::device KvArvoDevice::FindBySerial(const std::string& serial) const {
  auto list = context->query_devices();
  for (uint32_t i = 0; i < list.size(); ++i) {
    kv2::device dev = list[i];
    if (serial == dev.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER)) return dev;
  }
  return kv2::device();
}

bool KvArvoDevice::OpenDevice(const std::string& requested) {
  std::string serial = requested;
  if (!serial.empty()) {
    bool listed = false;
    for (const auto& c : EnumerateDevices()) listed |= c.serialNumber == serial;
    if (!listed) return false;
  } else {
    auto list = context->query_devices();
    if (list.size() == 0) return false;
    serial = list[0].get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
  }
  kv2::device dev = FindBySerial(serial);
  if (!dev) return false;
  auto sensors = dev.query_sensors();
  const int depthIndex = FindSensor(sensors, KV2_OPTION_DEPTH_UNITS);
  if (depthIndex < 0) return false;

  kv2_error* e = nullptr;
  const int advanced = kv2_is_device_extendable_to(dev.get().get(), KV2_EXTENSION_ADVANCED_MODE, &e);
  kv2::error::handle(e);
  if (advanced > 0) {
    int enabled = 0;
    kv2_is_enabled(dev.get().get(), &enabled, &e);
    kv2::error::handle(e);
    if (!enabled) {
      kv2_toggle_advanced_mode(dev.get().get(), 1, &e);
      kv2::error::handle(e);
      advancedModeWasOn = false;
      dev = kv2::device();
      sensors.clear();
      context.reset(new kv2::context(nullptr));
    }
  }
  // The camera restarts when advanced mode changes: look it up afresh.
  dev = FindBySerial(serial);
  if (!dev) return false;
  sensors = dev.query_sensors();
  const int depthNow = FindSensor(sensors, KV2_OPTION_DEPTH_UNITS);
  if (depthNow < 0) return false;
  const int colorIndex = FindSensor(sensors, KV2_OPTION_CONTRAST);
  device = dev;
  depthSensor = sensors[depthNow];
  colorSensor = colorIndex > 0 ? sensors[colorIndex] : kv2::sensor();
  return true;
}

std::string KvArvoDevice::GetProductId() {
  kv2_error* e = nullptr;
  const char* id = kv2_get_device_info(device.get().get(), KV2_CAMERA_INFO_PRODUCT_ID, &e);
  kv2::error::handle(e);
  return id ? id : "";
}

void KvArvoDevice::SetAutoExposure(float value, bool color) {
  if (!color) {
    depthSensor.set_option(KV2_OPTION_ENABLE_AUTO_EXPOSURE, value);
    return;
  }
  if (!colorSensor) return;
  colorSensor.set_option(KV2_OPTION_ENABLE_AUTO_EXPOSURE, value);
  if (colorSensor.supports(KV2_OPTION_AUTO_EXPOSURE_PRIORITY)) {
    std::cout << "disable AUTO_EXPOSURE_PRIORITY to ensure frame sync between rgb and depth/left/right sensors"
              << std::endl;
    colorSensor.set_option(KV2_OPTION_AUTO_EXPOSURE_PRIORITY, 0.0f);
  }
}

void KvArvoDevice::SetLaser(float value) {
  if (Supports(depthSensor, KV2_OPTION_EMITTER_ENABLED)) depthSensor.set_option(KV2_OPTION_EMITTER_ENABLED, value);
}

void KvArvoDevice::SetExposure(float value, bool color) {
  const kv2::sensor& s = color ? colorSensor : depthSensor;
  if (s) s.set_option(KV2_OPTION_EXPOSURE, value);
}

void KvArvoDevice::SetBrightness(float value, bool color) {
  const kv2::sensor& s = color ? colorSensor : depthSensor;
  if (Supports(s, KV2_OPTION_BRIGHTNESS)) s.set_option(KV2_OPTION_BRIGHTNESS, value);
}

float KvArvoDevice::GetBrightnessRange(int32_t& min, int32_t& max, int32_t& def, bool color) {
  const kv2::sensor& s = color ? colorSensor : depthSensor;
  if (!s) return 0;
  float mn = 0, mx = 0, step = 0, df = 0;
  s.get_option_range(KV2_OPTION_BRIGHTNESS, mn, mx, step, df);
  min = static_cast<int32_t>(mn);
  max = static_cast<int32_t>(mx);
  def = static_cast<int32_t>(df);
  return s.get_option(KV2_OPTION_BRIGHTNESS);
}

void KvArvoDevice::SetInterPacketDelayDepth(int32_t value) {
  try {
    if (Supports(depthSensor, KV2_OPTION_INTER_PACKET_DELAY))
      depthSensor.set_option(KV2_OPTION_INTER_PACKET_DELAY, static_cast<float>(value));
  } catch (const kv2::error&) {
  }
}

void KvArvoDevice::SetInterPacketDelayColor(int32_t value) {
  try {
    if (Supports(colorSensor, KV2_OPTION_INTER_PACKET_DELAY))
      colorSensor.set_option(KV2_OPTION_INTER_PACKET_DELAY, static_cast<float>(value));
  } catch (const kv2::error&) {
  }
}

void KvArvoDevice::SetAeControl(int32_t setPoint) {
  try {
    kv2_error* e = nullptr;
    const int advanced = kv2_is_device_extendable_to(device.get().get(), KV2_EXTENSION_ADVANCED_MODE, &e);
    kv2::error::handle(e);
    if (advanced <= 0) return;
    kv2_ae_control_group group{static_cast<uint32_t>(setPoint)};
    kv2_set_ae_control(device.get().get(), &group, &e);
    kv2::error::handle(e);
  } catch (const std::exception&) {
  }
}

void KvArvoDevice::SetRoi(int32_t top, int32_t bottom, int32_t left, int32_t right) {
  if (!depthSensor) return;
  kv2::roi_sensor roi(depthSensor);
  if (roi) roi.set_region_of_interest(left, top, right, bottom);
}

bool KvArvoDevice::RawExchange(const std::vector<uint8_t>& request, uint8_t opcode, uint8_t* out, int32_t length) {
  try {
    kv2::debug_protocol debug(device);
    if (!debug) return false;
    const auto reply = debug.send_and_receive_raw_data(request);
    if (reply.size() < 4 || reply[0] != opcode) return false;
    if (out && length > 0) {
      const size_t n = std::min<size_t>(static_cast<size_t>(length), reply.size() - 4);
      std::memcpy(out, reply.data() + 4, n);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool KvArvoDevice::QueryRawCommand(const uint8_t command[24], uint8_t* out, int32_t length) {
  return RawExchange(std::vector<uint8_t>(command, command + 24), command[4], out, length);
}

bool KvArvoDevice::SendRawCommand(const uint8_t command[24], const uint8_t* payload, int32_t length) {
  std::vector<uint8_t> request(24 + static_cast<size_t>(std::max(length, 0)));
  std::memcpy(request.data(), command, 24);
  if (length > 0) std::memcpy(request.data() + 24, payload, static_cast<size_t>(length));
  const uint16_t size = static_cast<uint16_t>((request[0] | (request[1] << 8)) + std::max(length, 0));
  request[0] = static_cast<uint8_t>(size & 0xFF);
  request[1] = static_cast<uint8_t>(size >> 8);
  return RawExchange(request, command[4], nullptr, 0);
}

kv2::stream_profile KvArvoDevice::FindStreamProfile(int kind, int w, int h, int fps, int streamIndex) const {
  const kv2::sensor& s = (kind == kKindInfrared || kind == kKindDepth) ? depthSensor : colorSensor;
  if (!s) return kv2::stream_profile();
  const kv2_format format = kind == kKindInfrared ? KV2_FORMAT_Y8 : kind == kKindDepth ? KV2_FORMAT_Z16 : KV2_FORMAT_YUYV;
  for (const auto& p : s.get_stream_profiles()) {
    if (p.format() != format || p.fps() != fps || p.stream_index() != streamIndex) continue;
    if (!p.is<kv2::video_stream_profile>()) continue;
    auto v = p.as<kv2::video_stream_profile>();
    if (v.width() == w && v.height() == h) return p;
  }
  return kv2::stream_profile();
}

bool KvArvoDevice::SetMediaMode(int32_t w, int32_t h, int32_t fps, bool depth, bool color) {
  if (depth && color) return false;
  depthOn = depth;
  colorOn = color;
  frameRate = fps;
  depthProfiles.clear();
  colorProfiles.clear();
  for (int index : {1, 2}) {
    auto p = FindStreamProfile(kKindInfrared, w, h, fps, index);
    if (!p) return false;
    depthProfiles.push_back(p);
  }
  if (depth) {
    auto p = FindStreamProfile(kKindDepth, w, h, fps, 0);
    if (!p) return false;
    depthProfiles.push_back(p);
  }
  if (color) {
    auto p = FindStreamProfile(kKindColor, w, h, fps, 0);
    if (!p) return false;
    colorProfiles.push_back(p);
  }
  width = w;
  height = h;
  const size_t plane = static_cast<size_t>(h + 1) * static_cast<size_t>(w);
  for (int s = 0; s < 2; ++s) {
    leftBuffer[s].assign(plane, 0);
    rightBuffer[s].assign(plane, 0);
    thirdBuffer[s].assign((depth || color) ? 2 * plane : 0, 0);
    slotFull[s] = 0;
  }
  writeSlot = 0;
  return true;
}

void KvArvoDevice::StartCapture(FrameSetCallback callback) {
  frameCallback = std::move(callback);
  if (!frameCallback) throw std::runtime_error("SetCallback() must be called before StartCapture()!");
  if (depthProfiles.empty()) throw std::runtime_error("SetMediaMode() must be called before StartCapture()!");
  if (capturing) return;
  slotFull[0] = 0;
  slotFull[1] = 0;
  writeSlot = 0;
  readSlot = 0;
  consumerWaiting = false;
  {
    std::lock_guard<std::mutex> lock(waitLock);
    stopDelivery = false;
  }
  deliveryThread = std::thread([this] { FrameThread(); });
  auto startSensor = [this](const kv2::sensor& s, const std::vector<kv2::stream_profile>& profiles, bool stereo) {
    s.open(profiles);
    try {
      if (stereo) s.start([this](kv2::frame f) { OnStereoFrame(f); });
      else s.start([this](kv2::frame f) { OnColorFrame(f); });
    } catch (...) {
      s.close();
      throw;
    }
  };
  try {
    startSensor(depthSensor, depthProfiles, true);
    if (!colorProfiles.empty()) {
      try {
        startSensor(colorSensor, colorProfiles, false);
      } catch (...) {
        depthSensor.stop();
        depthSensor.close();
        throw;
      }
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(waitLock);
      stopDelivery = true;
    }
    frameReady.notify_all();
    deliveryThread.join();
    throw;
  }
  capturing = true;
}

void KvArvoDevice::StopCapture() {
  if (!capturing) return;
  auto stopSensor = [](const kv2::sensor& s) {
    try {
      s.stop();
    } catch (const std::exception&) {
    }
    try {
      s.close();
    } catch (const std::exception&) {
    }
  };
  stopSensor(depthSensor);
  if (!colorProfiles.empty()) stopSensor(colorSensor);
  if (deliveryThread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(waitLock);
      stopDelivery = true;
    }
    frameReady.notify_all();
    deliveryThread.join();
  }
  ReleaseLatestFrames();
  capturing = false;
}

void KvArvoDevice::ReleaseLatestFrames() {
  std::lock_guard<std::mutex> lock(producerLock);
  for (int k = 0; k < 3; ++k) {
    latestFrame[k] = kv2::frame();
    latestData[k] = nullptr;
  }
}

void KvArvoDevice::StoreTime(const kv2::frame& frame, int k, bool setShift) {
  const kv2_timestamp_domain domain = frame.get_frame_timestamp_domain();
  if (domain == KV2_TIMESTAMP_DOMAIN_SYSTEM_TIME) {
    latestTime[k] = static_cast<uint64_t>(frame.get_frame_metadata(KV2_FRAME_METADATA_TIME_OF_ARRIVAL));
    if (setShift) timeShift = 4;
  } else {
    latestTime[k] = static_cast<uint64_t>(frame.get_timestamp());
    if (setShift) timeShift = 0;
  }
}

void KvArvoDevice::OnStereoFrame(const kv2::frame& frame) {
  try {
    const auto profile = frame.get_profile();
    int k;
    if (profile.stream_type() == KV2_STREAM_DEPTH) k = 2;
    else if (profile.stream_type() == KV2_STREAM_INFRARED) k = profile.stream_index() == 1 ? 0 : 1;
    else return;
    std::lock_guard<std::mutex> lock(producerLock);
    if (slotFull[writeSlot].load() == 1) return;
    StoreTime(frame, k, true);
    latestFrame[k] = frame;
    latestData[k] = frame.get_data();
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (k == 2) CopyOrZero(thirdBuffer[writeSlot].data(), latestData[2], 2 * plane, thirdBuffer[writeSlot].size());
    const int s = timeShift;
    if ((latestTime[0] >> s) != (latestTime[1] >> s)) return;
    if (depthOn && (latestTime[0] >> s) != (latestTime[2] >> s)) return;
    CopyOrZero(leftBuffer[writeSlot].data(), latestData[0], plane, leftBuffer[writeSlot].size());
    CopyOrZero(rightBuffer[writeSlot].data(), latestData[1], plane, rightBuffer[writeSlot].size());
    if (colorOn && std::abs(static_cast<int32_t>(latestTime[2] - latestTime[0])) > 1000 / (2 * frameRate)) return;
    Publish(latestTime[0]);
  } catch (...) {
    // A frame that cannot be read is dropped; the frame itself is released by its handle.
  }
}

void KvArvoDevice::OnColorFrame(const kv2::frame& frame) {
  try {
    if (frame.get_profile().stream_type() != KV2_STREAM_COLOR) return;
    std::lock_guard<std::mutex> lock(producerLock);
    if (slotFull[writeSlot].load() == 1) return;
    StoreTime(frame, 2, false);
    latestFrame[2] = frame;
    latestData[2] = frame.get_data();
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    CopyOrZero(thirdBuffer[writeSlot].data(), latestData[2], 2 * plane, thirdBuffer[writeSlot].size());
    if (std::abs(static_cast<int32_t>(latestTime[2] - latestTime[0])) <= 1000 / (2 * frameRate))
      Publish(latestTime[2]);
  } catch (...) {
  }
}

void KvArvoDevice::Publish(uint64_t timestamp) {
  slotTime[writeSlot] = timestamp;
  slotFull[writeSlot].exchange(1);
  {
    std::lock_guard<std::mutex> lock(waitLock);
    if (consumerWaiting) readSlot = writeSlot;
  }
  frameReady.notify_one();
  writeSlot = (writeSlot + 1) % 2;
}

void KvArvoDevice::FrameThread() {
  bool delivered = false;
  for (;;) {
    if (delivered) {
      delivered = false;
      slotFull[readSlot].exchange(0);
      readSlot = (readSlot + 1) % 2;
    }
    {
      std::unique_lock<std::mutex> lock(waitLock);
      if (stopDelivery) return;
      if (slotFull[readSlot].load() == 0) {
        consumerWaiting = true;
        frameReady.wait(lock, [this] { return stopDelivery || slotFull[readSlot].load() != 0; });
        consumerWaiting = false;
        if (stopDelivery) return;
      }
    }
    const int slot = readSlot;
    try {
      frameCallback(leftBuffer[slot].data(), rightBuffer[slot].data(),
                    (depthOn || colorOn) ? thirdBuffer[slot].data() : nullptr, slotTime[slot]);
    } catch (...) {
      // The receiver's failure ends neither the delivery nor the program.
    }
    delivered = true;
  }
}

}  // namespace devicewrapper
