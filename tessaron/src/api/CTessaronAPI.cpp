// Construction, start-up, stop and shutdown of the camera API, and its
// simple settings.
#include "api/CTessaronAPI.h"

#include <cmath>

#include "engine/CKernelImageEngine.h"
#include "engine/CU3VKernelImageEngine.h"
#include "resources/EmbeddedResources.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace tsx {

CTessaronAPI::CTessaronAPI()
    : m_apiParameters(std::make_unique<GenApi::CNodeMapRef>("Device")),
      m_portManager(std::make_shared<CUdpSocketManager>(false, 50000, 65000)) {
  m_timeoutTimers.AddCallback([this](uint16_t requestId) { OnCommandTimeout(requestId); });
}

CTessaronAPI::~CTessaronAPI() {
  Shutdown(std::chrono::milliseconds::max());
  m_timeoutTimers.Shutdown();
  m_taskPool.Join();
  m_messagePool.Join();
  m_timeoutPool.Join();
  if (m_messageSocket) m_portManager->Unregister(m_messageSocket);
}

void CTessaronAPI::Start() {
  std::unique_lock<std::mutex> lock(m_apiMutex);
  m_taskPool.Start();
  m_messagePool.Start();
  m_timeoutPool.Start();
  m_ready = false;
  m_startupError = nullptr;
  m_taskPool.enqueue([this] {
    try {
      StartupTask();
    } catch (...) {
      std::lock_guard<std::mutex> l(m_apiMutex);
      m_startupError = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> l(m_apiMutex);
      m_ready = true;
    }
    m_stateCondition.notify_all();
  });
  m_stateCondition.wait(lock, [&] { return m_ready; });
  if (m_startupError) std::rethrow_exception(m_startupError);
}

void CTessaronAPI::StartupTask() {
  m_controlSockets = std::make_unique<CSocket>(m_portManager, kPortKindControl);
  m_controlSockets->AddCallback([this] { Post(m_taskPool, [this] { ControlReceiveTask(); }); });
  m_controlSockets->StartReceive();

  m_messageSocket = std::make_shared<CUdpSocket>();
  m_portManager->Register(m_messageSocket, kPortKindMessage);
  m_messageSocket->AddCallback([this] { Post(m_messagePool, [this] { MessageReceiveTask(); }); });
  m_messageSocket->Start();

  // The filter-driver engine when the driver answers; the socket engine
  // otherwise.
  m_usingKernelDriver = IsFilterDriverAvailable();
  if (m_usingKernelDriver)
    m_imageEngine = std::make_unique<CKernelImageEngine>(m_portManager);
  else
    m_imageEngine = std::make_unique<CSocketImageEngine>(m_portManager);
  m_imageEngine->Initialize();
  m_u3vEngine = std::make_unique<CU3VKernelImageEngine>();
  m_u3vEngine->Initialize();

  if (m_apiParametersLoaded) {
    m_apiParameters->_InvalidateNodes();
  } else {
    m_apiParametersLoaded = true;
    LoadApiParameters(IsUsingKernelDriver() ? "ApiParametersWin.xml" : "ApiParametersSock.xml");
  }

  // Started while callers wait for images.
  m_imageWaitTimer = std::make_unique<CTimer>();

  m_keepAliveTimer = std::make_unique<CTimer>();
  m_keepAliveTimer->AddCallback([this] { Post(m_taskPool, [this] { FirewallKeepAliveTask(); }); });
  m_keepAliveTimer->Start(uint32_t(m_keepAlivePeriodMs));

  m_gvcpContext = std::make_unique<CGvcpContext>(CGvcpContext{this});

  m_portManager->SetCallback([this] { InvalidateApiNode("ControlPorts"); }, kPortKindControl);
  m_portManager->SetCallback([this] { InvalidateApiNode("StreamPorts"); }, kPortKindStream);
  m_portManager->SetCallback([this] { InvalidateApiNode("MessagePorts"); }, kPortKindMessage);
}

void CTessaronAPI::LoadApiParameters(const std::string& name) {
  const std::string_view text = OpenEmbeddedFile("resources/" + name);
  GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, text.data(), text.size());
  m_apiParameters->_Attach(factory.CreateNodeMap("Device"));
  m_apiParameters->_Connect(this);
}

void CTessaronAPI::Stop() {
  // Beats after the release would only be refused. A beat under way may be
  // logging, which takes the API lock: the heartbeats stop before it is taken.
  std::vector<CDevice*> beating;
  {
    std::lock_guard<std::mutex> l(m_deviceListMutex);
    for (const auto& d : m_devices)
      if (d->IsConnected() && d->GetDeviceType() == kDeviceTypeGev) beating.push_back(d.get());
  }
  for (CDevice* d : beating)
    if (CControlChannel* channel = d->GetControlChannel()) channel->StopHeartbeat();

  std::lock_guard<std::mutex> lock(m_apiMutex);
  std::vector<uint32_t> connected;
  {
    std::lock_guard<std::mutex> l(m_deviceListMutex);
    for (const auto& d : m_devices)
      if (d->IsConnected() && d->GetDeviceType() == kDeviceTypeGev) connected.push_back(d->GetIpAddress());
  }
  for (uint32_t address : connected) SendPrivilegeWrite(address, 0, GetNextRequestId(), false);
}

bool CTessaronAPI::Shutdown(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(m_apiMutex);
  if (!m_taskPool.Started()) return true;
  if (!m_shutdownQueued) {
    m_shutdownQueued = true;
    try {
      m_taskPool.enqueue([this] { ShutdownTask(); });
    } catch (const std::runtime_error&) {
      m_shutdownDone = true;  // the pool stopped already
    }
  }
  const auto done = [&] { return m_shutdownDone; };
  if (wait == std::chrono::milliseconds::max())
    m_stateCondition.wait(lock, done);
  else if (!m_stateCondition.wait_for(lock, wait, done))
    return false;
  return true;
}

void CTessaronAPI::ShutdownTask() {
  // No heartbeat and no loss handling may run into what is torn down below.
  // (Outside the list lock: a loss under way may reach the sink, which may
  // ask for the device list.)
  std::vector<CDevice*> devices;
  {
    std::lock_guard<std::mutex> lock(m_deviceListMutex);
    for (const auto& d : m_devices) devices.push_back(d.get());
  }
  for (CDevice* d : devices) d->StopControlChannel();
  // USB3 Vision cameras stop streaming and their streams close.
  for (CDevice* d : devices) {
    if (!d->IsConnected() || d->GetDeviceType() != kDeviceTypeU3V || !m_u3vEngine) continue;
    uint32_t enabled = 0;
    const U3VHandle handle = d->GetU3VHandle();
    if (U3VControlTransfer(handle, 0, true, u3v::kSpaceStreamInterface, u3v::kStreamControlRegister, sizeof enabled,
                           &enabled, sizeof enabled) &&
        enabled != 0)
      SetU3VStreamEnable(d, false);
    m_u3vEngine->StopStream(handle);
  }
  if (m_imageEngine) m_imageEngine->Shutdown();
  if (m_u3vEngine) m_u3vEngine->Shutdown();
  if (m_imageWaitTimer) m_imageWaitTimer->Stop();
  if (m_keepAliveTimer) m_keepAliveTimer->Stop();
  if (m_controlSockets) m_controlSockets->StopReceive();
  if (m_messageSocket) m_messageSocket->Stop();
  m_timeoutTimers.StopAll();

  m_gvcpContext.reset();
  m_imageEngine.reset();
  m_u3vEngine.reset();
  m_controlSockets.reset();
  m_imageWaitTimer.reset();
  m_keepAliveTimer.reset();
  {
    std::lock_guard<std::mutex> lock(m_deviceListMutex);
    m_devices.clear();
  }
  m_apiParameters.reset();

  m_taskPool.Stop();
  m_messagePool.Stop();
  m_timeoutPool.Stop();
  {
    std::lock_guard<std::mutex> lock(m_apiMutex);
    m_shutdownDone = true;
  }
  m_stateCondition.notify_all();
}

// Renews the host firewall's way in for every open stream and message
// channel of the connected GigE Vision devices.
void CTessaronAPI::FirewallKeepAliveTask() {
  std::lock_guard<std::mutex> lock(m_deviceListMutex);
  for (const auto& d : m_devices) {
    if (!d->IsConnected() || d->GetDeviceType() != kDeviceTypeGev) continue;
    for (const CStreamSource& s : d->GetOpenStreamSources()) RegisterStreamSource(d->GetIpAddress(), s.devicePort, s.hostPort);
    if (d->GetMessagePort()) SendFirewallPacket(d->GetIpAddress(), d->GetMessagePort());
  }
}

bool CTessaronAPI::SetHeartbeatTime(double seconds) {
  std::lock_guard<std::mutex> command(m_commandMutex);
  std::vector<CDevice*> connected;
  int64_t periodMs;
  {
    std::lock_guard<std::mutex> api(m_apiMutex);
    m_heartbeatMs = int64_t(std::max(seconds, 0.125) * 1000);
    periodMs = m_heartbeatMs;
    std::lock_guard<std::mutex> list(m_deviceListMutex);
    for (const auto& d : m_devices)
      if (d->IsOnNetwork() && d->IsConnected()) connected.push_back(d.get());
  }
  bool result = false;
  for (CDevice* d : connected) {
    result = false;
    for (int attempt = 0; attempt < 5 && !result; ++attempt)
      result = d->SetRegister(gvcp::reg::kHeartbeatTimeout, uint32_t(4 * periodMs));
    // The beats follow the new period, so that they keep writing the value just written.
    if (CControlChannel* channel = d->GetControlChannel())
      if (channel->IsHeartbeatRunning()) channel->StartHeartbeat(uint32_t(periodMs));
  }
  return result;
}

double CTessaronAPI::GetHeartbeatTime() {
  std::lock_guard<std::mutex> lock(m_apiMutex);
  return double(m_heartbeatMs) / 1000.0;
}

bool CTessaronAPI::SetCommandWaitTime(double totalSeconds, double perTrySeconds) {
  std::lock_guard<std::mutex> command(m_commandMutex);
  std::lock_guard<std::mutex> completion(m_completionMutex);
  std::lock_guard<std::mutex> times(m_waitTimeMutex);
  if (!(totalSeconds >= perTrySeconds) || !(perTrySeconds > 0)) return false;
  m_commandWaitTotal = totalSeconds;
  m_commandWaitPerTry = perTrySeconds;
  return true;
}

void CTessaronAPI::GetCommandWaitTime(double* totalSeconds, double* perTrySeconds) {
  std::lock_guard<std::mutex> times(m_waitTimeMutex);
  if (totalSeconds) *totalSeconds = m_commandWaitTotal;
  if (perTrySeconds) *perTrySeconds = m_commandWaitPerTry;
}

std::string CTessaronAPI::GetGevDriverVersion() { return m_imageEngine ? m_imageEngine->GetDriverVersion() : ""; }

std::string CTessaronAPI::GetU3VDriverVersion() { return m_u3vEngine ? m_u3vEngine->GetDriverVersion() : ""; }

}  // namespace tsx
