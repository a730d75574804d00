// Images of a device: waiting for one, taking it as the channel's image
// info, popping or holding it, the image queue operations, and the image
// infos' share of the device node map.
#include "api/CTessaronAPI.h"
#include "device/CDevice.h"

namespace tsx {

namespace {

bool ChannelExists(CTessaronAPI* api, CDevice* device, uint32_t channel, std::size_t channels, bool nameDevice) {
  if (channel < channels) return true;
  api->Log(nameDevice ? device : nullptr, kLogTypeApi, kLogError, 0,
           "Device does not support channel with index " + std::to_string(channel));
  return false;
}

}  // namespace

std::size_t CDevice::GetChannelRecordCount() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_channels.size();
}

CChannelRecord::Wait* CDevice::GetChannelWait(uint32_t channel) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return channel < m_channels.size() ? m_channels[channel].wait.get() : nullptr;
}

bool CDevice::WaitForImage(double timeoutSeconds, uint32_t channel) {
  if (!ChannelExists(m_api, this, channel, GetChannelRecordCount(), true)) return false;
  return m_api->WaitForImage(this, timeoutSeconds, channel);
}

bool CDevice::GetImageInfo(IImageInfo** info, uint32_t channel) {
  std::lock_guard<std::mutex> images(m_imageMutex);
  if (info) *info = nullptr;
  if (!info || !IsConnected()) return false;
  if (!ChannelExists(m_api, this, channel, GetChannelRecordCount(), true)) return false;
  CFrameRecord* frame = nullptr;
  if (!m_api->GetNextImage(this, &frame, channel) || !frame) return false;
  CImageInfo* current;
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    current = m_channels[channel].images.back().get();
  }
  if (frame->payloadType == kPayloadTypeChunkData) {
    if (!(IsAvailable("ChunkModeActive") && current->ReadChunkData(frame))) {
      // A chunk frame that cannot be read is dropped, not handed out.
      current->SetFrame(frame);
      current->ClearFrame();
      m_api->ReleaseImage(this, frame);
      return false;
    }
  }
  // The image's bytes are its lines; never more than the buffer holds
  // (packed lines of an odd width share a byte).
  const uint64_t lines = uint64_t(frame->height) * frame->lineSize;
  if (lines < frame->size) frame->size = uint32_t(lines);
  current->SetFrame(frame);
  *info = current;
  return true;
}

bool CDevice::PopImage(IImageInfo* info) {
  std::lock_guard<std::mutex> images(m_imageMutex);
  auto* given = dynamic_cast<CImageInfo*>(info);
  if (!IsConnected() || !given || !given->GetFrame()) return false;
  CFrameRecord* frame = given->GetFrame();
  const uint32_t channel = frame->stream;
  const uint32_t id = frame->blockId;
  std::unique_lock<std::mutex> lock(m_deviceMutex);
  if (channel >= m_channels.size()) return false;
  auto& list = m_channels[channel].images;
  auto found = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<CImageInfo>& i) {
    return i->GetFrame() && i->GetFrame()->blockId == id && i->GetRawData(0);
  });
  if (found == list.end()) return false;
  CImageInfo* holder = found->get();
  lock.unlock();

  if (!frame->held) {
    if (holder != list.back().get() || given != holder) return false;
    holder->ClearFrame();
    const bool released = m_api->ReleaseImage(this, frame);
    if (!released) holder->SetFrame(frame);
    return released;
  }
  const bool chunks = IsAvailable("ChunkModeActive");
  if (chunks) holder->DetachNodeMap();
  holder->ClearFrame();
  if (!m_api->ReleaseImage(this, frame)) {
    holder->SetFrame(frame);
    if (chunks && m_nodeMap) holder->AttachNodeMap(*m_nodeMap);
    return false;
  }
  lock.lock();
  list.erase(std::find_if(list.begin(), list.end(),
                          [&](const std::unique_ptr<CImageInfo>& i) { return i.get() == holder; }));
  return true;
}

bool CDevice::HoldImage(IImageInfo* info) {
  std::lock_guard<std::mutex> images(m_imageMutex);
  auto* given = dynamic_cast<CImageInfo*>(info);
  if (!IsConnected() || !given || !given->GetFrame()) return false;
  CFrameRecord* frame = given->GetFrame();
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    if (frame->stream >= m_channels.size() || m_channels[frame->stream].images.back().get() != given) return false;
  }
  if (!m_api->HoldImage(this, frame)) return false;
  auto next = std::make_unique<CImageInfo>();
  if (IsAvailable("ChunkModeActive") && m_nodeMap) next->AttachNodeMap(*m_nodeMap);
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_channels[frame->stream].images.push_back(std::move(next));
  return true;
}

bool CDevice::ClearImageBuffer() { return IsConnected() && m_api->ClearImageBuffer(this); }

bool CDevice::IsBufferEmpty(uint32_t channel) {
  if (!IsConnected()) return false;
  if (!ChannelExists(m_api, this, channel, GetChannelRecordCount(), false)) return false;
  return m_api->IsBufferEmpty(this, channel);
}

bool CDevice::IsBufferFull(uint32_t channel) {
  if (!IsConnected()) return false;
  if (!ChannelExists(m_api, this, channel, GetChannelRecordCount(), false)) return false;
  return m_api->IsBufferFull(this, channel);
}

uint32_t CDevice::GetPendingImagesCount(uint32_t channel) {
  if (!IsConnected()) return 0;
  if (!ChannelExists(m_api, this, channel, GetChannelRecordCount(), false)) return 0;
  return m_api->GetPendingImagesCount(this, channel);
}

bool CDevice::ResetImageQueue() { return IsConnected() && m_api->ResetImageQueue(this); }

bool CDevice::InitKernelImageQueue(uint32_t channel) { return IsConnected() && m_api->InitImageQueue(this, channel, true); }

bool CDevice::InitUserImageQueue(uint32_t channel) { return IsConnected() && m_api->InitImageQueue(this, channel, false); }

bool CDevice::AddToUserImageQueue(void* buffer, uint32_t size, uint32_t channel) {
  return IsConnected() && m_api->AddToUserImageQueue(this, buffer, size, channel);
}

// The image infos of every channel. GenApi is called on them outside the
// device lock (a node map operation may read registers, which takes it);
// the image lock keeps the lists as they are meanwhile.
std::vector<CImageInfo*> CDevice::AllImageInfos() {
  std::vector<CImageInfo*> all;
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  for (auto& c : m_channels)
    for (auto& i : c.images) all.push_back(i.get());
  return all;
}

void CDevice::AttachImageNodeMaps() {
  if (!m_nodeMap) return;
  std::lock_guard<std::mutex> images(m_imageMutex);
  for (CImageInfo* i : AllImageInfos()) i->AttachNodeMap(*m_nodeMap);
}

void CDevice::DetachImageNodeMaps() {
  std::lock_guard<std::mutex> images(m_imageMutex);
  for (CImageInfo* i : AllImageInfos()) i->DetachNodeMap();
}

void CDevice::ResetChunkAttachments() {
  std::lock_guard<std::mutex> images(m_imageMutex);
  for (CImageInfo* i : AllImageInfos()) i->ResetChunkAttachment();
}

}  // namespace tsx
