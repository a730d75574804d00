#pragma once
// The USB3 Vision engine over the USB3 Vision driver's device files.
#include <map>
#include <mutex>

#include "engine/IImageEngine.h"

namespace tsx {

class CU3VKernelImageEngine : public IU3VImageEngine {
 public:
  bool Start() override;
  void Stop() override;
  bool OpenDevice(int64_t handle, uint32_t frameCount) override;
  void CloseDevice(int64_t handle) override;
  std::string GetDriverVersion() override;

 private:
  std::mutex m_mutex;
  bool m_started = false;
  std::map<int64_t, uint32_t> m_devices;
};

}  // namespace tsx
