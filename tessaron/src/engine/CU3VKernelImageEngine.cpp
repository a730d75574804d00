/*
 * Turns image calls on a device handle into driver requests and keeps a list of frame records per
 * handle. A started stream has one zeroed record; GetImage fills the last one, HoldImage appends a
 * fresh one after it, and PopImage gives a frame back, dropping its record if it was held. Records
 * can outlive a stop while a frame is handed out, until a later call finds the stream idle. Queue,
 * statistics and version queries leave this state alone.
 */
#include "engine/CU3VKernelImageEngine.h"

#include <algorithm>

#include "engine/IImageEngine.h"

namespace tsx {

using namespace u3v;

namespace {

std::unique_ptr<U3VFrameRecord> ZeroRecord() { return std::make_unique<U3VFrameRecord>(U3VFrameRecord{}); }

}  // namespace

// m_mutex is released on return and callers then lock the stream's own mutex. The shared pointer
// keeps the stream alive if Shutdown empties the table in between.
std::shared_ptr<CU3VKernelImageEngine::CDeviceStream> CU3VKernelImageEngine::Stream(U3VHandle handle, bool create) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_streams.find(handle);
  if (it != m_streams.end()) return it->second;
  if (!create) return nullptr;
  return m_streams.emplace(handle, std::make_shared<CDeviceStream>()).first->second;
}

void CU3VKernelImageEngine::Shutdown() {
  std::map<U3VHandle, std::shared_ptr<CDeviceStream>> streams;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Swapping the table out releases m_mutex before any stream mutex is waited for, so a device
    // busy in a driver request does not block lookups for the others.
    streams.swap(m_streams);
  }
  for (auto& [handle, s] : streams) {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->records.clear();
  }
}

bool CU3VKernelImageEngine::StartStream(U3VHandle handle, uint32_t bufferCount) {
  const auto s = Stream(handle, true);
  std::lock_guard<std::mutex> lock(s->mutex);
  // The list and flags change only after the driver accepts, so a refused start leaves the earlier
  // state as it was.
  if (!DriverIoControlIn(handle, kIoStartStream, &bufferCount, sizeof bufferCount)) return false;
  // Records of an earlier stream of this handle name buffers of that stream.
  s->records.clear();
  s->records.push_back(ZeroRecord());
  s->handedOut = false;
  s->streaming = true;
  return true;
}

bool CU3VKernelImageEngine::StopStream(U3VHandle handle) {
  if (!DriverIoControlNoData(handle, kIoStopStream) || !DriverIoControlNoData(handle, kIoCloseStream)) return false;
  if (const auto s = Stream(handle, false)) {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->streaming = false;
    // With a frame still handed out the records stay; the next PopImage or HoldImage sees the idle
    // stream and frees them in WithFrame.
    if (!s->handedOut) s->records.clear();
  }
  return true;
}

bool CU3VKernelImageEngine::GetImage(U3VHandle handle, U3VFrameRecord* record) {
  const auto s = Stream(handle, false);
  if (!s || !record) return false;
  std::lock_guard<std::mutex> lock(s->mutex);
  // Shutdown empties the list without clearing `streaming`, so both are checked before back() is
  // used.
  if (!s->streaming || s->records.empty()) return false;
  U3VFrameRecord& current = *s->records.back();
  if (!DriverIoControlOut(handle, kIoGetImage, &current, sizeof current)) return false;
  s->handedOut = true;
  *record = current;
  return true;
}

template <class Op>
bool CU3VKernelImageEngine::WithFrame(U3VHandle handle, const U3VFrameRecord* record, bool resultWhenIdle, Op op) {
  if (!record) return false;
  const auto s = Stream(handle, false);
  if (!s) return false;
  std::lock_guard<std::mutex> lock(s->mutex);
  if (!s->streaming) {
    s->records.clear();
    return resultWhenIdle;
  }
  return op(*s);
}

bool CU3VKernelImageEngine::PopImage(U3VHandle handle, const U3VFrameRecord* record) {
  return WithFrame(handle, record, true, [&](CDeviceStream& s) {
    auto found = std::find_if(s.records.begin(), s.records.end(), [&](const std::unique_ptr<U3VFrameRecord>& r) {
      return r->bufferIndex == record->bufferIndex;
    });
    // A buffer index that is not listed is refused without asking the driver.
    if (found == s.records.end()) return false;
    U3VFrameRecord given = *record;
    const bool popped = DriverIoControlIn(handle, kIoPopImage, &given, sizeof given);
    // A frame that was not held keeps its record, which stays in the list to receive the next
    // frame.
    if (record->held == 0) {
      if (popped) s.handedOut = false;
      return popped;
    }
    // On refusal the held record stays listed, so the same frame can be popped again.
    if (!popped) return false;
    s.records.erase(found);
    s.handedOut = false;
    return true;
  });
}

bool CU3VKernelImageEngine::HoldImage(U3VHandle handle, U3VFrameRecord* record) {
  return WithFrame(handle, record, false, [&](CDeviceStream& s) {
    if (!DriverIoControlInOut(handle, kIoHoldImage, record, sizeof *record)) return false;
    // The new last record takes the next frame, leaving the held one untouched: after a start the
    // count is 1, after one hold 2, and after popping that held frame 1 again.
    s.records.push_back(ZeroRecord());
    return true;
  });
}

bool CU3VKernelImageEngine::QueueState(U3VHandle handle, U3VQueueState& state) {
  state = {};
  return DriverIoControlOut(handle, kIoQueueState, &state, sizeof state);
}

bool CU3VKernelImageEngine::IsBufferEmpty(U3VHandle handle) {
  U3VQueueState q;
  // A failed query reads as empty, and in the two methods below as not full and 0 pending, so an
  // unreachable device never seems to have images.
  return !QueueState(handle, q) || q.empty != 0;
}

bool CU3VKernelImageEngine::IsBufferFull(U3VHandle handle) {
  U3VQueueState q;
  return QueueState(handle, q) && q.full != 0;
}

uint32_t CU3VKernelImageEngine::GetPendingImagesCount(U3VHandle handle) {
  U3VQueueState q;
  return QueueState(handle, q) ? q.completed : 0;
}

bool CU3VKernelImageEngine::SetStreamControl(U3VHandle handle, uint32_t value) {
  return DriverIoControlIn(handle, kIoSetStreamControl, &value, sizeof value);
}

bool CU3VKernelImageEngine::ClearHandedOut(U3VHandle handle) {
  if (const auto s = Stream(handle, false)) {
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->streaming) s->handedOut = false;
  }
  return false;
}

bool CU3VKernelImageEngine::GetStatistics(U3VHandle handle, uint8_t (&record)[32]) {
  return DriverIoControlOut(handle, kIoGetStatistics, record, sizeof record);
}

bool CU3VKernelImageEngine::ResetImageQueue(U3VHandle handle) {
  return DriverIoControlNoData(handle, kIoResetImageQueue);
}

std::string CU3VKernelImageEngine::GetDriverVersion() { return DriverFileVersion(); }

bool CU3VKernelImageEngine::SetStatisticsControl(U3VHandle handle, uint32_t value) {
  // The value goes in the first four bytes, lowest byte first, and the other eight stay zero: 2 is
  // sent as 02 00 00 00 and then zeros.
  uint8_t request[12] = {};
  request[0] = uint8_t(value);
  request[1] = uint8_t(value >> 8);
  request[2] = uint8_t(value >> 16);
  request[3] = uint8_t(value >> 24);
  return DriverIoControlIn(handle, kIoStreamControl, request, sizeof request);
}

std::size_t CU3VKernelImageEngine::RecordCount(U3VHandle handle) {
  const auto s = Stream(handle, false);
  if (!s) return 0;
  std::lock_guard<std::mutex> lock(s->mutex);
  return s->records.size();
}

}  // namespace tsx
