/*
 * Turns image-engine calls into control requests to the packet filter driver and keeps, per
 * channel and stream, the records that the driver's answers go into. Initialize comes first: it
 * binds the sockets, opens the driver and registers the first port, and OpenStreamPorts registers
 * the rest. A record travels from GetImage, optionally through HoldImage, back to PopImage, and
 * outlives its channel in m_detached while the caller has it. Requests made outside the engine
 * lock go through HandleUse, which lets Shutdown wait for them before it closes the handle.
 */
#include "engine/CKernelImageEngine.h"

#include <cstring>

#include "net/CSocket.h"

namespace tsx {

namespace {

// Only the first of these is registered with the driver by Initialize; the other two wait for
// OpenStreamPorts.
constexpr uint32_t kSocketsAtStart = 3;

// Zeroing every byte makes handedOut and held start at 0, which AnyHandedOut and PopImage rely on.
// The memset is valid only as long as CFrameRecord stays plain data.
std::unique_ptr<CFrameRecord> NewRecord() {
  auto r = std::make_unique<CFrameRecord>();
  std::memset(r.get(), 0, sizeof *r);
  return r;
}

// The records of the driver's control codes, little-endian as laid out in
// its interface.
struct Key {
  // The sole member, so a request built from it is four bytes long.
  uint32_t key;
};

}  // namespace

CKernelImageEngine::CKernelImageEngine(std::shared_ptr<CUdpSocketManager> manager) : m_manager(std::move(manager)) {}

// Whatever Shutdown has not released yet goes: the driver's channels and
// connection, the sockets' registration, the user buffers.
CKernelImageEngine::~CKernelImageEngine() {
  // Shutdown still needs m_manager to unregister the sockets, so the reference is dropped only
  // afterwards.
  Shutdown();
  m_manager.reset();
}

// The handle is read and the use counted under the mutex that also covers Shutdown's exchange.
// Either the use is counted before the handle is withdrawn, and Shutdown waits for it, or it sees
// the invalid value and is not counted.
CKernelImageEngine::HandleUse::HandleUse(CKernelImageEngine& engine) : m_engine(engine) {
  std::lock_guard<std::mutex> lock(engine.m_handleMutex);
  m_handle = engine.m_driver.load();
  if (IsValidHandle(m_handle)) ++engine.m_handleUses;
}

CKernelImageEngine::HandleUse::~HandleUse() {
  // An invalid handle was not counted, so a decrement here would wrap the unsigned m_handleUses or
  // end another request's use too early.
  if (!IsValidHandle(m_handle)) return;
  std::lock_guard<std::mutex> lock(m_engine.m_handleMutex);
  if (--m_engine.m_handleUses == 0) m_engine.m_handleUsesEnded.notify_all();
}

// Looks at held records as well as current ones, over all streams. DeleteChannel and PopImage
// decide by it whether an entry has to stay in m_detached.
bool CKernelImageEngine::KernelChannelEntry::AnyHandedOut() const {
  for (const auto& list : records)
    for (const auto& r : list)
      if (r->handedOut) return true;
  return false;
}

// The iterator is good only while the engine lock is kept, because another thread may add or erase
// channels and so move the elements.
CKernelImageEngine::Entries::iterator CKernelImageEngine::Find(uint32_t key) {
  for (auto it = m_channels.begin(); it != m_channels.end(); ++it)
    if ((*it)->key == key) return it;
  return m_channels.end();
}

// Matches by the record's address and not by key, since a new channel may already use the key of
// the deleted one.
CKernelImageEngine::Entries::iterator CKernelImageEngine::FindDetached(const CFrameRecord* record) {
  for (auto it = m_detached.begin(); it != m_detached.end(); ++it)
    for (const auto& list : (*it)->records)
      for (const auto& r : list)
        if (r.get() == record) return it;
  return m_detached.end();
}

// A socket that only holds a stream port: the driver takes the datagrams
// before they reach it, so no receive thread runs on it.
bool CKernelImageEngine::AddSocket() {
  auto socket = std::make_shared<CUdpSocket>();
  // Listed and registered before the bind, so that Shutdown also stops and unregisters a socket
  // whose bind failed.
  m_sockets.push_back(socket);
  m_manager->Register(socket, kPortKindStream);
  // Port 0 lets the system choose a free port; RegisterPort reads it back with GetLocalPort.
  return socket->Bind(0, CAddress::FromIpv4(0), false);
}

bool CKernelImageEngine::RegisterPort(const std::shared_ptr<CUdpSocket>& socket, uint32_t code) {
  // Tells the driver the new port whenever the socket reports one. The callback takes a HandleUse
  // of its own because it can run long after this function has returned, and it does nothing once
  // Shutdown has withdrawn the handle.
  socket->AddPortCallback([this, code](uint16_t port) {
    const HandleUse driver(*this);
    if (!IsValidHandle(driver.get())) return;
    const pktsieve::PortIn in{port};
    DriverIoControlIn(driver.get(), code, &in, sizeof in);
  });
  const pktsieve::PortIn in{socket->GetLocalPort()};
  const HandleUse driver(*this);
  return IsValidHandle(driver.get()) && DriverIoControlIn(driver.get(), code, &in, sizeof in);
}

bool CKernelImageEngine::Initialize() {
  std::lock_guard<std::mutex> sockets(m_socketsMutex);
  for (uint32_t i = 0; i < kSocketsAtStart; ++i)
    if (!AddSocket()) return false;
  m_driver = OpenFilterDriver();
  if (!IsValidHandle(m_driver.load())) return false;
  // OpenStreamPorts starts at this index, so the first socket is not registered a second time.
  m_streamPortCount = 1;
  // Setting the first port makes the driver forget every other port of
  // this process.
  return RegisterPort(m_sockets.front(), IOCTL_SET_PORT);
}

// Registers every bound socket, not just count of them. After Initialize a call with 2 binds
// nothing but registers sockets 1 and 2, which brings m_streamPortCount to 3; a call with 5 binds
// two more and registers sockets 1 to 4. Repeating the call sends no request.
bool CKernelImageEngine::OpenStreamPorts(uint32_t count) {
  std::lock_guard<std::mutex> sockets(m_socketsMutex);
  while (m_sockets.size() < count)
    if (!AddSocket()) return false;
  for (std::size_t i = m_streamPortCount; i < m_sockets.size(); ++i) {
    if (!RegisterPort(m_sockets[i], IOCTL_ADD_PORT)) return false;
    // Raised one port at a time, so after a failed request the next call resumes at the port that
    // failed.
    ++m_streamPortCount;
  }
  return true;
}

// The order matters: withdraw the handle, delete the channels, stop the sockets, cancel a pending
// wait, let the running uses end, close the handle. The user buffers are freed last, since the
// driver may have them mapped until the close.
void CKernelImageEngine::Shutdown() {
  DriverHandle h;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    {
      // No use of the handle starts any more; the first request below ends
      // a pending wait.
      std::lock_guard<std::mutex> uses(m_handleMutex);
      // From here on only h has the real handle, for the requests below; later readers of m_driver
      // get the invalid value.
      h = m_driver.exchange(INVALID_HANDLE_VALUE);
    }
    for (const auto& e : m_channels) {
      const Key in{e->key};
      DriverIoControlIn(h, IOCTL_DELETE_CHANNEL, &in, sizeof in);
    }
    m_channels.clear();
    m_detached.clear();
    {
      // Unregistered, so that no rebind of the manager calls this engine
      // back once it is gone.
      std::lock_guard<std::mutex> sockets(m_socketsMutex);
      for (const auto& s : m_sockets) {
        s->Stop();
        if (m_manager) m_manager->Unregister(s);
      }
      m_sockets.clear();
    }
    CancelDriverWait(h);
  }
  // Without the engine lock: a request holding a use may take it on its way
  // out.
  {
    std::unique_lock<std::mutex> uses(m_handleMutex);
    m_handleUsesEnded.wait(uses, [this] { return m_handleUses == 0; });
  }
  CloseDriverHandle(h);
  // The handle's cleanup has unlocked every buffer of its channels.
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& [memory, bytes] : m_userMemory) FreeDriverMemory(memory, bytes);
  m_userMemory.clear();
}

void* CKernelImageEngine::AllocateUserBuffer(uint32_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  void* memory = AllocateDriverMemory(m_driver, length);
  // The length is kept beside the pointer because FreeDriverMemory takes both at Shutdown.
  if (memory) m_userMemory.emplace_back(memory, length);
  return memory;
}

// A key that already has a channel answers true and leaves that channel as it is. A new entry
// joins m_channels only after the driver has accepted the channel, so a refused request leaves
// nothing behind in the list.
bool CKernelImageEngine::CreateChannel(uint32_t key, uint32_t hostAddress, uint32_t framesPerStream,
                                       uint32_t streamCount) {
  const HandleUse driver(*this);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Find(key) != m_channels.end()) return true;
  }
  bool created;
  if (streamCount == 1) {
    const pktsieve::CreateChannelIn in{key, hostAddress, framesPerStream};
    created = DriverIoControlIn(driver.get(), IOCTL_CREATE_CHANNEL, &in, sizeof in);
  } else {
    const pktsieve::CreateChannelStreamsIn in{key, hostAddress, framesPerStream, streamCount};
    created = DriverIoControlIn(driver.get(), IOCTL_CREATE_CHANNEL_STREAMS, &in, sizeof in);
  }
  if (!created) return false;
  auto entry = std::make_unique<KernelChannelEntry>();
  entry->key = key;
  entry->records.resize(streamCount);
  // Each stream starts with one empty record, so that back() in GetImage and HoldImage has
  // something to refer to.
  for (auto& list : entry->records) list.push_back(NewRecord());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_channels.push_back(std::move(entry));
  return true;
}

void CKernelImageEngine::DeleteChannel(uint32_t key) {
  const HandleUse driver(*this);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Find(key) == m_channels.end()) return;
  }
  const Key in{key};
  DriverIoControlIn(driver.get(), IOCTL_DELETE_CHANNEL, &in, sizeof in);
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = Find(key);
  if (it == m_channels.end()) return;
  (*it)->active = 0;
  // Moving the pointer out leaves a null element in m_channels. The erase must follow under the
  // same lock, because Find dereferences each element it passes. An entry with no record out is
  // freed by the erase itself.
  if ((*it)->AnyHandedOut()) m_detached.push_back(std::move(*it));
  m_channels.erase(it);
}

bool CKernelImageEngine::GetImage(uint32_t key, CFrameRecord** out, uint32_t stream) {
  *out = nullptr;
  // The entry and its records are looked up under the lock; the request
  // itself runs without it.
  const HandleUse driver(*this);
  KernelChannelEntry* entry;
  CFrameRecord* current;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = Find(key);
    if (it == m_channels.end()) return false;
    entry = it->get();
    // While only the first port is registered the count is 1, so stream 1 is refused here even if
    // the channel was created with two streams.
    if (stream != 0 && (stream >= m_streamPortCount || stream >= entry->records.size())) return false;
    current = entry->records[stream].back().get();
  }
  if (stream == 0) {
    const Key in{key};
    if (!DriverIoControl(driver.get(), IOCTL_GET_FRAME, &in, sizeof in, current, kFrameRecordSharedSize))
      return false;
  } else {
    // The reply carries key and stream besides the frame, so it lands in a local block first, and
    // a refused request leaves the current record as it was.
    pktsieve::GetFrameStreamIo io{};
    io.key = key;
    io.stream = stream;
    if (!DriverIoControlInOut(driver.get(), IOCTL_GET_FRAME_STREAM, &io, sizeof io)) return false;
    std::memcpy(current, &io.frame, kFrameRecordSharedSize);
    current->stream = stream;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = Find(key);
  if (it == m_channels.end() || it->get() != entry) return false;  // deleted meanwhile
  // This mark makes DeleteChannel keep the entry in m_detached until PopImage. The record stays
  // the current one, so the next GetImage on the stream writes into it again unless HoldImage has
  // set it aside.
  current->handedOut = 1;
  *out = current;
  return true;
}

CKernelImageEngine::FrameWait CKernelImageEngine::WaitForImage(uint32_t key, uint32_t stream, uint32_t timeoutMs) {
  if (m_driverCannotWait) return FrameWait::kUnsupported;
  DriverWait w;
  {
    const HandleUse driver(*this);  // Shutdown keeps the handle open until the wait is over
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!IsValidHandle(driver.get()) || Find(key) == m_channels.end()) return FrameWait::kFailed;
    }
    const pktsieve::KeyStreamIn in{key, stream};
    uint32_t frames = 0, returned = 0;
    w = DriverIoControlWait(driver.get(), IOCTL_WAIT_FRAME_STREAM, &in, sizeof in, &frames, sizeof frames, &returned,
                            timeoutMs);
    // A completed wait has to return the four bytes of the frame count. Any other size sets the
    // flag, and as nothing clears it, later calls answer kUnsupported without a request.
    if (w == DriverWait::kCompleted && returned != sizeof frames) {
      m_driverCannotWait = true;  // a driver that does not know the code
      return FrameWait::kUnsupported;
    }
  }
  switch (w) {
    case DriverWait::kCompleted: return FrameWait::kReady;
    case DriverWait::kTimedOut: return FrameWait::kTimedOut;
    case DriverWait::kCancelled: return FrameWait::kCancelled;
    default: return FrameWait::kFailed;
  }
}

// The hold and give-back requests: the stream-0 code or the stream one.
bool CKernelImageEngine::FrameRequest(uint32_t key, const CFrameRecord& record, uint32_t code0, uint32_t codeStream) {
  // Uses m_driver without a HandleUse, which works because HoldImage and PopImage call this under
  // the engine lock, and Shutdown needs that lock before it withdraws the handle.
  if (record.stream == 0) {
    const pktsieve::KeyIndexIn in{key, record.index};
    return DriverIoControlIn(m_driver, code0, &in, sizeof in);
  }
  const pktsieve::KeyIndexStreamIn in{key, record.index, record.stream};
  return DriverIoControlIn(m_driver, codeStream, &in, sizeof in);
}

bool CKernelImageEngine::HoldImage(uint32_t key, CFrameRecord* record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = Find(key);
  // A record of a deleted channel can only come back.
  if (it == m_channels.end() || FindDetached(record) != m_detached.end()) return false;
  KernelChannelEntry& e = **it;
  if (record->stream >= e.records.size() || !FrameRequest(key, *record, IOCTL_HOLD_FRAME, IOCTL_HOLD_FRAME_STREAM))
    return false;
  // Sets the current record aside and puts an empty one behind it: a list of A becomes A (held),
  // B, and the next GetImage fills B. The driver was asked first, so a refusal changes nothing
  // here.
  e.records[record->stream].back()->held = 1;
  e.records[record->stream].push_back(NewRecord());
  return true;
}

bool CKernelImageEngine::PopImage(uint32_t key, CFrameRecord* record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A record of a deleted channel comes back whatever the driver says; its
  // entry goes with the last one out.
  if (auto d = FindDetached(record); d != m_detached.end()) {
    // Refuses a record given back twice while others of its entry are still out.
    if (!record->handedOut) return false;
    // The driver kept the frame's buffer mapped for the caller until now
    // (nothing to give back for a frame in the caller's own buffer).
    if (record->data) {
      const pktsieve::DetachedFrameIn in{record->data};
      DriverIoControlIn(m_driver, IOCTL_RELEASE_DETACHED_FRAME, &in, sizeof in);
    }
    record->handedOut = 0;
    // Erasing the entry frees its records, so the record must not be touched after this.
    if (!(*d)->AnyHandedOut()) m_detached.erase(d);
    return true;
  }
  auto it = Find(key);
  if (it == m_channels.end()) return false;
  KernelChannelEntry& e = **it;
  if (record->stream >= e.records.size() ||
      !FrameRequest(key, *record, IOCTL_RELEASE_FRAME, IOCTL_RELEASE_FRAME_STREAM))
    return false;
  record->handedOut = 0;
  auto& list = e.records[record->stream];
  // Only a held record leaves the list; the current one stays for the next GetImage. From A
  // (held), B, giving back A leaves B and frees A, which ends the caller's pointer. The loop must
  // stop there, as the erase invalidates r.
  for (auto r = list.begin(); r != list.end(); ++r)
    if (r->get() == record && record->held == 1) {
      list.erase(r);
      break;
    }
  return true;
}

void CKernelImageEngine::ClearImageBuffer(uint32_t key) {
  const HandleUse driver(*this);
  const Key in{key};
  DriverIoControlIn(driver.get(), IOCTL_FLUSH, &in, sizeof in);
}

// The word goes out holding preset and the request's result is not looked at, so whatever the
// driver leaves unwritten comes back as the caller's default: 1 for IOCTL_IS_EMPTY, 0 for the
// other two codes.
uint32_t CKernelImageEngine::StreamZeroWord(uint32_t key, uint32_t code, uint32_t preset) {
  const Key in{key};
  uint32_t word = preset;
  DriverIoControl(m_driver, code, &in, sizeof in, &word, sizeof word);
  return word;
}

bool CKernelImageEngine::QueueState(uint32_t key, uint32_t stream, pktsieve::QueueStateIo* io) {
  *io = pktsieve::QueueStateIo{0, key, stream, 0, 0, {}};
  return DriverIoControlInOut(m_driver, IOCTL_QUEUE_STATE, io, sizeof *io);
}

// A refused request reads as empty, not full, nothing pending.
bool CKernelImageEngine::IsBufferEmpty(uint32_t key, uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (stream == 0) return StreamZeroWord(key, IOCTL_IS_EMPTY, 1) != 0;
  pktsieve::QueueStateIo io;
  return QueueState(key, stream, &io) ? io.empty != 0 : true;
}

bool CKernelImageEngine::IsBufferFull(uint32_t key, uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (stream == 0) return StreamZeroWord(key, IOCTL_IS_FULL, 0) != 0;
  pktsieve::QueueStateIo io;
  return QueueState(key, stream, &io) && io.full != 0;
}

uint32_t CKernelImageEngine::GetPendingImagesCount(uint32_t key, uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (stream == 0) return StreamZeroWord(key, IOCTL_PENDING_COUNT, 0);
  pktsieve::QueueStateIo io;
  return QueueState(key, stream, &io) ? io.count : 0;
}

bool CKernelImageEngine::SetDriverParameter(uint32_t id, uint32_t value) {
  const HandleUse driver(*this);
  const pktsieve::DriverParameterIn in{id, value};
  return DriverIoControlIn(driver.get(), IOCTL_SET_DRIVER_PARAMETER, &in, sizeof in);
}

// A refused request reads as 0, the same as a parameter whose value is 0.
uint64_t CKernelImageEngine::GetDriverParameter(uint32_t id) {
  const HandleUse driver(*this);
  uint64_t value = 0;
  return DriverIoControl(driver.get(), IOCTL_GET_DRIVER_PARAMETER, &id, sizeof id, &value, sizeof value) ? value : 0;
}

uint64_t CKernelImageEngine::GetChannelParameter(uint32_t key, uint32_t id) {
  const HandleUse driver(*this);
  const pktsieve::ChannelGetIn in{key, id, 0};
  uint64_t value = 0;
  return DriverIoControl(driver.get(), IOCTL_GET_CHANNEL_PARAMETER, &in, sizeof in, &value, sizeof value) ? value : 0;
}

bool CKernelImageEngine::SetChannelParameter(uint32_t key, uint32_t id, uint32_t value) {
  // The value travels as 64 bits, zero-extended.
  const HandleUse driver(*this);
  const pktsieve::ChannelSetIn in{key, id, value, 0};
  return DriverIoControlIn(driver.get(), IOCTL_SET_CHANNEL_PARAMETER, &in, sizeof in);
}

std::string CKernelImageEngine::GetDriverVersion() {
  // If the driver writes nothing, this preset is the answer: seven characters and the ending zero
  // fill the eight bytes.
  char text[8] = {'0', '.', '0', '.', '0', '.', '0', '\0'};
  const HandleUse driver(*this);
  DriverIoControlOut(driver.get(), IOCTL_GET_VERSION, text, sizeof text);
  // Read no further than the buffer, whether the driver ended it or not.
  return std::string(text, strnlen(text, sizeof text));
}

// The array reference fixes the length at 24 bytes at compile time, so sizeof record is the
// array's size and not a pointer's.
bool CKernelImageEngine::SetChannelInfo(uint32_t key, const uint8_t (&record)[24]) {
  pktsieve::ChannelInfoIn in{key, {}};
  std::memcpy(in.info, record, sizeof record);
  const HandleUse driver(*this);
  return DriverIoControlIn(driver.get(), IOCTL_SET_CHANNEL_INFO, &in, sizeof in);
}

void CKernelImageEngine::ResetImageQueue(uint32_t key) {
  const HandleUse driver(*this);
  const Key in{key};
  DriverIoControlIn(driver.get(), IOCTL_FREE_STREAM_RESOURCES, &in, sizeof in);
}

bool CKernelImageEngine::InitImageQueue(uint32_t key, uint32_t frames, bool engineAllocates) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const pktsieve::InitImageQueueIn in{key, frames, uint8_t(engineAllocates ? 1 : 0), {}};
  return DriverIoControlIn(m_driver, IOCTL_INIT_IMAGE_QUEUE, &in, sizeof in);
}

bool CKernelImageEngine::AddToUserImageQueue(uint32_t key, void* buffer, uint32_t length, uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (Find(key) == m_channels.end()) return false;
  // Always addressed by key and stream: the stream-0 form feeds whichever
  // channel was initialised last, which may be another device's.
  const pktsieve::AddUserBufferStreamIn in{key, stream, uint64_t(reinterpret_cast<uintptr_t>(buffer)), length};
  return DriverIoControlIn(m_driver, IOCTL_ADD_USER_BUFFER_STREAM, &in, sizeof in);
}

bool CKernelImageEngine::SetBufferSize(uint32_t key, uint32_t size, uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (stream == 0) {
    const pktsieve::KeySizeIn in{key, size};
    return DriverIoControlIn(m_driver, IOCTL_SET_BUFFER_SIZE, &in, sizeof in);
  }
  const pktsieve::KeyStreamSizeIn in{key, stream, size};
  return DriverIoControlIn(m_driver, IOCTL_SET_BUFFER_SIZE_STREAM, &in, sizeof in);
}

void CKernelImageEngine::SendFirewallPacket(uint32_t deviceAddress, uint16_t devicePort, uint16_t localPort) {
  std::vector<std::shared_ptr<CUdpSocket>> list;
  {
    std::lock_guard<std::mutex> sockets(m_socketsMutex);
    // Sending from a copy keeps the mutex free during the sends, and the shared pointers keep the
    // sockets alive if Shutdown clears the list meanwhile.
    list = m_sockets;
  }
  for (const auto& s : list) {
    if (s->GetLocalPort() != localPort) continue;
    // A best effort: a send that fails with a system error is dropped and does not reach the
    // caller.
    try {
      s->SendTo(kFirewallPacket, sizeof kFirewallPacket, CAddress::FromIpv4(deviceAddress), devicePort);
    } catch (const std::system_error&) {
    }
  }
}

}  // namespace tsx
