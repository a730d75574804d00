#pragma once
// The USB3 Vision engine over the USB3 Vision driver. Each device (by its
// driver handle) has its own frame records and flags: the last record is
// the current one, which receives the next frame; those before it are held
// frames. One device's stop never touches another's records.
//
// Threads: any; m_mutex guards the table of devices, each device's own
// mutex its records and flags (taken after m_mutex, never together with
// another device's).
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/IU3VImageEngine.h"

namespace tsx {

class CU3VKernelImageEngine : public IU3VImageEngine {
 public:
  ~CU3VKernelImageEngine() override = default;
  bool Initialize() override { return true; }
  void Shutdown() override;
  bool StartStream(U3VHandle handle, uint32_t bufferCount) override;
  bool StopStream(U3VHandle handle) override;
  bool GetImage(U3VHandle handle, U3VFrameRecord* record) override;
  bool PopImage(U3VHandle handle, const U3VFrameRecord* record) override;
  bool HoldImage(U3VHandle handle, U3VFrameRecord* record) override;
  bool IsBufferEmpty(U3VHandle handle) override;
  bool IsBufferFull(U3VHandle handle) override;
  uint32_t GetPendingImagesCount(U3VHandle handle) override;
  bool SetStreamControl(U3VHandle handle, uint32_t value) override;
  bool ClearHandedOut(U3VHandle handle) override;
  bool GetStatistics(U3VHandle handle, uint8_t (&record)[32]) override;
  bool ResetImageQueue(U3VHandle handle) override;
  std::string GetDriverVersion() override;
  bool SetStatisticsControl(U3VHandle handle, uint32_t value) override;

  // Records listed for a device (held frames and the current one).
  std::size_t RecordCount(U3VHandle handle);

 private:
  struct CDeviceStream {
    std::mutex mutex;
    bool handedOut = false;
    bool streaming = false;
    std::vector<std::unique_ptr<U3VFrameRecord>> records;
  };
  std::shared_ptr<CDeviceStream> Stream(U3VHandle handle, bool create);
  // A frame given back or held: `op` on the device's locked stream while it
  // streams; when it does not, its records are freed and the result is
  // `resultWhenIdle`.
  template <class Op>
  bool WithFrame(U3VHandle handle, const U3VFrameRecord* record, bool resultWhenIdle, Op op);
  bool QueueState(U3VHandle handle, U3VQueueState& state);

  std::mutex m_mutex;
  std::map<U3VHandle, std::shared_ptr<CDeviceStream>> m_streams;
};

}  // namespace tsx
