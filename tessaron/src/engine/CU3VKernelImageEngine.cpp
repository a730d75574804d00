#include "engine/CU3VKernelImageEngine.h"

#include <fcntl.h>

namespace tsx {

bool CU3VKernelImageEngine::Start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_started = true;
  return true;
}

void CU3VKernelImageEngine::Stop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_started = false;
  m_devices.clear();
}

// A device opens when its driver handle is an open device file.
bool CU3VKernelImageEngine::OpenDevice(int64_t handle, uint32_t frameCount) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_started || handle < 0 || ::fcntl(int(handle), F_GETFD) < 0) return false;
  m_devices[handle] = frameCount;
  return true;
}

void CU3VKernelImageEngine::CloseDevice(int64_t handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_devices.erase(handle);
}

// Without the USB3 Vision driver there is no version to tell.
std::string CU3VKernelImageEngine::GetDriverVersion() { return {}; }

}  // namespace tsx
