#pragma once
// Test networks for the camera API: a host namespace with simulated cameras
// behind veth links (link n is 169.254.n.0/24, the host at .1, the camera
// at .10), or one namespace whose loopback holds both.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/CTessaronAPI.h"
#include "gigecam/Camera.h"
#include "netns/netns.h"
#include <test_support/requires.h>

namespace tsx::test {

#define TSX_REQUIRE_NETNS()                                                  \
  do {                                                                       \
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why); \
  } while (0)

// DISCOVERY_CMD flags: acknowledge required, broadcast answers allowed.
constexpr uint8_t kFlagAckRequiredAndBroadcast = 0x11;

constexpr uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

class CameraNetwork {
 public:
  explicit CameraNetwork(int cameras, const std::function<void(int, gigecam::CameraConfig&)>& configure = {});
  ~CameraNetwork();

  const netns::Namespace& host() const { return *m_host; }
  gigecam::Camera& camera(int i) { return *m_cameras[std::size_t(i)]; }
  static uint32_t HostAddress(int i) { return Ip(169, 254, unsigned(i + 1), 1); }
  static uint32_t CameraAddress(int i) { return Ip(169, 254, unsigned(i + 1), 10); }
  static uint64_t CameraMac(int i) { return 0x000F31A00000ull + uint64_t(i + 1); }
  static std::string Serial(int i) { return "SN-" + std::to_string(i + 1); }
  const std::string& hostLink(int i) const { return m_links[std::size_t(i)]->nameA(); }
  const std::string& cameraLink(int i) const { return m_links[std::size_t(i)]->nameB(); }
  const netns::Namespace& cameraNs(int i) const { return *m_cameraNs[std::size_t(i)]; }
  // Runs `body` on a thread in the host namespace and waits for it.
  void InHost(const std::function<void()>& body) const { m_host->Run(body); }

 private:
  std::unique_ptr<netns::Namespace> m_host;
  std::vector<std::unique_ptr<netns::Namespace>> m_cameraNs;
  std::vector<std::unique_ptr<netns::Veth>> m_links;
  std::vector<std::unique_ptr<gigecam::Camera>> m_cameras;
};

// A namespace of its own with cameras on its loopback (127.0.0.n+2).
class LoopbackNetwork {
 public:
  explicit LoopbackNetwork(int cameras, const std::function<void(int, gigecam::CameraConfig&)>& configure = {});
  ~LoopbackNetwork();
  const netns::Namespace& ns() const { return *m_ns; }
  gigecam::Camera& camera(int i) { return *m_cameras[std::size_t(i)]; }
  static uint32_t CameraAddress(int i) { return Ip(127, 0, 0, unsigned(i + 2)); }
  void Run(const std::function<void()>& body) const { m_ns->Run(body); }

 private:
  std::unique_ptr<netns::Namespace> m_ns;
  std::vector<std::unique_ptr<gigecam::Camera>> m_cameras;
};

// Makes and starts the camera API on a thread of `ns`, so that its sockets
// and threads live there.
std::unique_ptr<CTessaronAPI> StartApi(const netns::Namespace& ns);

// Records every event of the sink.
class RecordingSink : public ICallbackEvent {
 public:
  void OnDeviceConnected(IDevice* device) override;
  void OnDeviceDisconnected(IDevice* device) override;
  void OnLog(IDevice* sender, CLogRecord record) override;
  void OnMessage(IDevice* sender, std::string text) override;
  std::vector<std::string> Logs();
  int Connected();
  int Disconnected();

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_logs;
  int m_connected = 0;
  int m_disconnected = 0;
};

CDevice* FindByMac(CTessaronAPI& api, uint64_t mac);

}  // namespace tsx::test
