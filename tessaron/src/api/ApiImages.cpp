// Images, queues and the wait for an image of a device: each request goes
// to the image engine of the device's kind. The GigE Vision engine keys its
// channels by the device's IPv4 address, the USB3 Vision engine its devices
// by their driver handle (one stream each).
#include <chrono>

#include "api/CTessaronAPI.h"

namespace tsx {

namespace {

bool IsGev(const CDevice* device) { return device->GetDeviceType() != kDeviceTypeU3V; }

}  // namespace

bool CTessaronAPI::GetNextImage(CDevice* device, CFrameRecord** record, uint32_t channel) {
  if (record) *record = nullptr;
  if (!IsGev(device)) {
    if (channel != 0) {
      Log(device, kLogTypeApi, kLogError, 0, "Stream from multiple channels is not supported for U3V devices.");
      return false;
    }
    return GetNextU3VImage(device, record);
  }
  return m_imageEngine && m_imageEngine->GetImage(device->GetIpAddress(), record, channel);
}

// The engine's record is copied into the device's current frame record.
bool CTessaronAPI::GetNextU3VImage(CDevice* device, CFrameRecord** record) {
  U3VFrameRecord r{};
  if (!m_u3vEngine || !m_u3vEngine->GetImage(device->GetU3VHandle(), &r)) return false;
  CFrameRecord* f = device->CurrentU3VFrame();
  *f = CFrameRecord{};
  f->index = r.bufferIndex;
  f->blockId = r.blockId;
  f->data = r.data;
  f->size = r.dataSize;
  f->pixelType = r.pixelFormat;
  f->lineSize = r.lineSize;
  f->hostTimestamp = r.timestamp;
  f->cameraTimestamp = r.timestamp2;
  f->width = r.sizeX;
  f->height = r.sizeY;
  f->offsetX = r.offsetX;
  f->offsetY = r.offsetY;
  f->paddingX = r.paddingX;
  f->paddingY = r.paddingY;
  f->payloadType = r.payloadType;
  f->held = r.held;
  f->handedOut = r.handedOut;
  *record = f;
  return true;
}

// The engine finds the frame by its buffer index; a held frame is given
// back as held, and its record is freed then.
bool CTessaronAPI::ReturnU3VImage(CDevice* device, CFrameRecord* record, bool hold) {
  if (!record || !m_u3vEngine) return false;
  U3VFrameRecord r{};
  r.bufferIndex = record->index;
  r.held = record->held;
  const U3VHandle handle = device->GetU3VHandle();
  if (hold) {
    if (!m_u3vEngine->HoldImage(handle, &r)) return false;
    record->held = 1;
    device->AddU3VFrame();
    return true;
  }
  if (!m_u3vEngine->PopImage(handle, &r)) return false;
  if (record->held) device->FreeU3VFrame(record);
  return true;
}

uint32_t CTessaronAPI::GetPendingImagesCount(CDevice* device, uint32_t channel) {
  if (!IsGev(device)) return m_u3vEngine ? m_u3vEngine->GetPendingImagesCount(device->GetU3VHandle()) : 0;
  return m_imageEngine ? m_imageEngine->GetPendingImagesCount(device->GetIpAddress(), channel) : 0;
}

bool CTessaronAPI::HoldImage(CDevice* device, CFrameRecord* record) {
  if (!IsGev(device)) return ReturnU3VImage(device, record, true);
  return record && m_imageEngine && m_imageEngine->HoldImage(device->GetIpAddress(), record);
}

bool CTessaronAPI::ReleaseImage(CDevice* device, CFrameRecord* record) {
  if (!IsGev(device)) return ReturnU3VImage(device, record, false);
  return record && m_imageEngine && m_imageEngine->PopImage(device->GetIpAddress(), record);
}

bool CTessaronAPI::IsBufferEmpty(CDevice* device, uint32_t channel) {
  if (!IsGev(device)) return !m_u3vEngine || m_u3vEngine->IsBufferEmpty(device->GetU3VHandle());
  return !m_imageEngine || m_imageEngine->IsBufferEmpty(device->GetIpAddress(), channel);
}

bool CTessaronAPI::IsBufferFull(CDevice* device, uint32_t channel) {
  if (!IsGev(device)) return m_u3vEngine && m_u3vEngine->IsBufferFull(device->GetU3VHandle());
  return m_imageEngine && m_imageEngine->IsBufferFull(device->GetIpAddress(), channel);
}

bool CTessaronAPI::InitImageQueue(CDevice* device, uint32_t, bool kernelBuffers) {
  if (!IsGev(device)) return true;
  return m_imageEngine &&
         m_imageEngine->InitImageQueue(device->GetIpAddress(), device->GetImageBufferFrameCount(), kernelBuffers);
}

bool CTessaronAPI::AddToUserImageQueue(CDevice* device, void* buffer, uint32_t size, uint32_t channel) {
  return m_imageEngine && m_imageEngine->AddToUserImageQueue(device->GetIpAddress(), buffer, size, channel);
}

bool CTessaronAPI::ClearImageBuffer(CDevice* device) {
  if (IsGev(device) && m_imageEngine) m_imageEngine->ClearImageBuffer(device->GetIpAddress());
  return true;
}

bool CTessaronAPI::ResetImageQueue(CDevice* device) {
  if (!IsGev(device)) return m_u3vEngine && m_u3vEngine->ResetImageQueue(device->GetU3VHandle());
  if (!m_imageEngine) return false;
  m_imageEngine->ResetImageQueue(device->GetIpAddress());
  return true;
}

void CTessaronAPI::SetImageWaitTimer(bool on) {
  if (!m_imageWaitTimer) return;
  if (!on) {
    m_imageWaitTimer->Stop();
    return;
  }
  if (!m_imageWaitHooked) {
    m_imageWaitTimer->AddCallback([this] { WakeImageWaiters(); });
    m_imageWaitHooked = true;
  }
  if (!m_imageWaitTimer->IsRunning()) m_imageWaitTimer->Start(5);
}

// On the timer's thread: the check is short and needs no task of its own.
// The flag is set without the channel's wait mutex (the waiter holds it
// while it registers under m_waitersMutex); a wake-up missed between a
// waiter's check and its wait is repeated 5 ms later.
void CTessaronAPI::WakeImageWaiters() {
  std::lock_guard<std::mutex> lock(m_waitersMutex);
  for (CDevice* device : m_imageWaiters) {
    for (uint32_t c = 0; c < device->GetChannelRecordCount(); ++c) {
      if (IsBufferEmpty(device, c)) continue;
      if (CChannelRecord::Wait* wait = device->GetChannelWait(c)) {
        wait->imageArrived = true;
        wait->arrived.notify_all();
      }
    }
  }
}

bool CTessaronAPI::WaitForImage(CDevice* device, double timeoutSeconds, uint32_t channel) {
  if (!device->IsConnected()) return false;
  if (!IsBufferEmpty(device, channel)) return true;
  CChannelRecord::Wait* wait = device->GetChannelWait(channel);
  if (!wait) return false;
  wait->imageArrived = false;
  const double timeout = timeoutSeconds > 0 ? timeoutSeconds : m_commandWaitTotal;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                std::chrono::duration<double>(timeout));
  std::unique_lock<std::mutex> waitLock(wait->mutex);
  {
    std::lock_guard<std::mutex> lock(m_waitersMutex);
    m_imageWaiters.push_back(device);
    SetImageWaitTimer(true);
  }
  wait->arrived.wait_until(waitLock, deadline, [&] { return wait->imageArrived.load(); });
  {
    std::lock_guard<std::mutex> lock(m_waitersMutex);
    auto it = std::find(m_imageWaiters.begin(), m_imageWaiters.end(), device);
    if (it != m_imageWaiters.end()) m_imageWaiters.erase(it);
    if (m_imageWaiters.empty()) SetImageWaitTimer(false);
  }
  return wait->imageArrived;
}

}  // namespace tsx
