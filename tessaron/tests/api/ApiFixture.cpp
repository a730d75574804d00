/*
 * Builds networks of simulated cameras in network namespaces and starts the camera API inside one
 * of them. One kind of network gives each camera its own namespace and veth link, the other puts
 * them all on a shared loopback. A constructor returns with its cameras started, so a test builds
 * the network first, passes its namespace to StartApi, and lets go of the API before the network.
 * The recording sink guards its counts and texts with one mutex, so a test can read them while
 * events are still being delivered.
 */
#include "api/ApiFixture.h"

#include <cstdlib>

#include "gigecam/CameraConfig.h"

namespace tsx::test {

// Set before any thread starts: the library reads it when it loads "file:" descriptions.
[[maybe_unused]] const bool kGenICamRootSet = ::setenv("TESSARON_GENICAM_ROOT_V3_0", TSX_GENICAM_ROOT, 1) == 0;

CameraNetwork::CameraNetwork(int cameras, const std::function<void(int, gigecam::CameraConfig&)>& configure)
    : m_host(std::make_unique<netns::Namespace>("host")) {
  for (int i = 0; i < cameras; ++i) {
    m_cameraNs.push_back(std::make_unique<netns::Namespace>("cam"));
    const std::string hostCidr = gigecam::FormatIpv4(HostAddress(i)) + "/24";
    m_links.push_back(std::make_unique<netns::Veth>(*m_host, hostCidr, *m_cameraNs.back(), ""));
    gigecam::CameraConfig c;
    c.placement.netns = m_cameraNs.back()->name();
    c.placement.interface = m_links.back()->nameB();
    c.placement.bindAddress = "0.0.0.0";
    c.identity.ip = CameraAddress(i);
    c.identity.subnetMask = 0xFFFFFF00;
    c.identity.mac = CameraMac(i);
    c.identity.serialNumber = Serial(i);
    c.identity.userDefinedName = "cam-" + std::to_string(i + 1);
    // Runs after the defaults and before the camera is made, so it can override any of them. The
    // static helpers such as CameraMac(i) keep returning the defaults.
    if (configure) configure(i, c);
    m_cameras.push_back(std::make_unique<gigecam::Camera>(c));
    m_cameras.back()->start();
  }
}

CameraNetwork::~CameraNetwork() {
  for (auto& c : m_cameras) c->stop();
}

LoopbackNetwork::LoopbackNetwork(int cameras, const std::function<void(int, gigecam::CameraConfig&)>& configure)
    : m_ns(std::make_unique<netns::Namespace>("lo")) {
  for (int i = 0; i < cameras; ++i) {
    gigecam::CameraConfig c;
    c.placement.netns = m_ns->name();
    c.placement.bindAddress = gigecam::FormatIpv4(CameraAddress(i));
    c.identity.mac = 0x000F31B00000ull + uint64_t(i + 1);
    c.identity.serialNumber = "LO-" + std::to_string(i + 1);
    if (configure) configure(i, c);
    m_cameras.push_back(std::make_unique<gigecam::Camera>(c));
    m_cameras.back()->start();
  }
}

LoopbackNetwork::~LoopbackNetwork() {
  for (auto& c : m_cameras) c->stop();
}

std::unique_ptr<CTessaronAPI> StartApi(const netns::Namespace& ns) {
  std::unique_ptr<CTessaronAPI> api;
  ns.Run([&] {
    api = std::make_unique<CTessaronAPI>();
    api->Start();
  });
  return api;
}

void RecordingSink::OnDeviceConnected(IDevice*) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_connected;
}
void RecordingSink::OnDeviceDisconnected(IDevice*) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_disconnected;
}
void RecordingSink::OnLog(IDevice*, CLogRecord record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_logs.push_back(record.text);
}
void RecordingSink::OnMessage(IDevice*, std::string text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The prefix keeps messages apart from log records, since both share one list and are matched by
  // their whole text.
  m_logs.push_back("message: " + text);
}
std::vector<std::string> RecordingSink::Logs() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_logs;
}
int RecordingSink::Connected() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connected;
}
int RecordingSink::Disconnected() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_disconnected;
}

CDevice* FindByMac(CTessaronAPI& api, uint64_t mac) { return static_cast<CDevice*>(api.GetDeviceByMac(mac)); }

}  // namespace tsx::test
