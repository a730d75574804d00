#pragma once
// One simulated camera behind a veth link, the camera API in the host
// namespace with a recording sink, and the camera's device object found by
// discovery: the starting point of the device tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiFixture.h"
#include "gigecam/CameraConfig.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace tsx::test {

class DeviceRig {
 public:
  explicit DeviceRig(const std::function<void(gigecam::CameraConfig&)>& configure = {})
      : m_net(1, [&](int, gigecam::CameraConfig& c) {
          if (configure) configure(c);
        }),
        m_api(StartApi(m_net.host())) {
    m_api->RegisterCallback(&m_sink);
    m_net.InHost([&] { m_api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0); });
    m_device = FindByMac(*m_api, CameraNetwork::CameraMac(0));
  }
  ~DeviceRig() { m_api->UnregisterCallback(); }

  CTessaronAPI& api() { return *m_api; }
  CDevice& device() { return *m_device; }
  bool found() const { return m_device != nullptr; }
  gigecam::Camera& camera() { return m_net.camera(0); }
  RecordingSink& sink() { return m_sink; }
  CameraNetwork& net() { return m_net; }
  // Runs `body` on a thread of the host namespace (where the API's sockets are).
  void In(const std::function<void()>& body) { m_net.InHost(body); }

  // Commands the camera received, by code and (for register commands) first address.
  std::vector<gigecam::CommandRecord> Commands(gvcp::Command command, uint32_t address = 0xFFFFFFFF) {
    std::vector<gigecam::CommandRecord> out;
    for (const auto& r : m_net.camera(0).history()) {
      if (r.command != uint16_t(command)) continue;
      if (address != 0xFFFFFFFF && (r.bytes.size() < 12 || gvcp::LoadBe32(&r.bytes[8]) != address)) continue;
      out.push_back(r);
    }
    return out;
  }
  std::size_t LogCount(const std::string& text) {
    const auto logs = m_sink.Logs();
    return std::size_t(std::count(logs.begin(), logs.end(), text));
  }

 private:
  CameraNetwork m_net;
  std::unique_ptr<CTessaronAPI> m_api;
  RecordingSink m_sink;
  CDevice* m_device = nullptr;
};

// Waits up to `limit` for `condition`.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The built-in description with one text replaced.
inline std::string DescriptionWith(const std::string& from, const std::string& to) {
  std::string xml = gigecam::DefaultDescription();
  const auto at = xml.find(from);
  if (at != std::string::npos) xml.replace(at, from.size(), to);
  return xml;
}

}  // namespace tsx::test
