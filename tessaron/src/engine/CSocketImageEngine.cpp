/*
 * Receives stream datagrams on ordinary sockets, one socket set per stream index, and keeps the
 * frames made from them in one pool per stream of a channel. PlacePayloads may offer frame memory
 * for the next packets, ReceiveBatch then processes what arrived, and a housekeeping thread runs
 * while frames are being assembled. Finished frames wait in a pool's Completed list: GetImage
 * hands out the head, HoldImage moves it to Held and PopImage returns it to Free. m_channelMutex
 * guards channels and counters, m_socketsMutex changes to the socket sets, m_housekeepingMutex the
 * thread's sleep.
 */
#include "engine/CSocketImageEngine.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "tessaron/gvsp/GvspPackets.h"

namespace tsx {

namespace {

// A monotonic clock, so a change of the wall clock does not shift any time-out. Batch times and
// nap lengths both come from it through m_clock and can therefore be compared.
uint64_t SteadyNs() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

CSocketImageEngine::CSocketImageEngine(std::shared_ptr<CUdpSocketManager> manager)
    : m_manager(std::move(manager)), m_clock(SteadyNs) {}

CSocketImageEngine::~CSocketImageEngine() { Shutdown(); }

// Returns false only when kMaxStreamSets is reached, which is what ends the loops in Initialize
// and OpenStreamPorts early.
bool CSocketImageEngine::AddStreamSocketSet() {
  std::lock_guard<std::mutex> lock(m_socketsMutex);
  const std::size_t n = m_streamSocketCount.load();
  if (n >= kMaxStreamSets) return false;
  // Its position is the stream index of every datagram it receives.
  auto set = std::make_shared<CSocket>(
      m_manager, kPortKindStream,
      [this, n](const CReceivedDatagram* datagrams, std::size_t count) {
        return ReceiveBatch(uint32_t(n), datagrams, count);
      },
      [this, n](CPlacement* placements, std::size_t max) { return PlacePayloads(uint32_t(n), placements, max); });
  set->SetReceiveBufferSize(kStreamReceiveBuffer);
  m_streamSockets[n] = std::move(set);
  // The slot is filled before the count grows. The release store pairs with the acquire loads in
  // GetStreamPorts and SendFirewallPacket, which take no lock: a reader that sees n + 1 also sees
  // slot n.
  m_streamSocketCount.store(n + 1, std::memory_order_release);
  return true;
}

bool CSocketImageEngine::Initialize() {
  // Lets the engine start again after a Shutdown, which leaves no socket set and no housekeeping
  // thread behind.
  m_stopping = false;
  while (m_streamSocketCount.load() < kStreamSetsAtStart)
    if (!AddStreamSocketSet()) break;
  // The joinable test keeps a second Initialize from starting another thread; assigning to a
  // std::thread that is still joinable would end the process.
  if (m_useTimer && !m_housekeeping.joinable()) {
    m_housekeepingStop = false;
    m_housekeeping = std::thread([this] { HousekeepingLoop(); });
  }
  return true;
}

void CSocketImageEngine::Shutdown() {
  // No receive routine starts after this, and the one under way (it holds
  // the channel lock throughout) ends before the sockets are stopped (whose
  // receive threads it runs on).
  m_stopping = true;
  { std::lock_guard<std::mutex> wait(m_channelMutex); }
  if (m_housekeeping.joinable()) {
    {
      // Set under the mutex, so the thread cannot test the flag and fall asleep between this
      // change and the notification.
      std::lock_guard<std::mutex> lock(m_housekeepingMutex);
      m_housekeepingStop = true;
    }
    m_housekeepingWake.notify_all();
    m_housekeeping.join();
  }
  {
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    const std::size_t n = m_streamSocketCount.load();
    // The channel lock is not held here, since a receive thread may still need it in ReceiveBatch
    // before it can end.
    for (std::size_t i = 0; i < n; ++i) m_streamSockets[i]->StopReceive();
    // The count drops to 0 before the slots are emptied, so a call that reads it from now on does
    // not index into them.
    m_streamSocketCount.store(0);
    for (std::size_t i = 0; i < n; ++i) m_streamSockets[i].reset();
  }
  {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    // Comes last, when the receive threads and the housekeeping thread have ended and no longer
    // use a channel.
    m_channels.clear();
  }
}

// Every millisecond while frames are being assembled (or until the next
// trailer request comes due, when that is all that can); asleep (no
// wake-up at all) while none are, until the receive routine starts one.
void CSocketImageEngine::HousekeepingLoop() {
  ::pthread_setname_np(::pthread_self(), "tsx-housekeep");
  constexpr uint64_t kTickNs = 1'000'000;
  uint64_t sleepNs = kTickNs;
  std::unique_lock<std::mutex> lock(m_housekeepingMutex);
  while (!m_housekeepingStop) {
    if (m_housekeepingIdle)
      m_housekeepingWake.wait(lock, [&] { return m_housekeepingStop || !m_housekeepingIdle; });
    else
      m_housekeepingWake.wait_for(lock, std::chrono::nanoseconds(sleepNs),
                                  [&] { return m_housekeepingStop || m_housekeepingKicked; });
    // A kick that arrives while Housekeeping runs without this mutex stays set and ends the next
    // timed wait at once, so it is not lost.
    m_housekeepingKicked = false;
    if (m_housekeepingStop) break;
    lock.unlock();
    Housekeeping();
    sleepNs = kTickNs;
    {
      // The nap flag and the due time belong to the channel lock. It is taken while the
      // housekeeping mutex is released, so the two are not nested here.
      std::lock_guard<std::mutex> channels(m_channelMutex);
      if (m_housekeepingNapping) {
        const uint64_t now = m_clock();
        const uint64_t due = m_housekeepingDueNs;
        // Sleeps until the due time, but at least one tick and at most kLongestNapNs. A due time 5
        // ms ahead gives 5 ms if the cap allows it; one already past gives 0, which is raised to 1
        // ms. Testing due > now keeps the unsigned subtraction from wrapping.
        sleepNs = std::min(kLongestNapNs, std::max(kTickNs, due > now ? due - now : 0));
      }
    }
    lock.lock();
  }
}

// Clears the idle flag for a thread in the open-ended wait and sets the kick for one in the timed
// wait, since each wait tests its own flag. ReceiveBatch and ProcessDatagram drop the channel lock
// before the call, so the woken thread can take it.
void CSocketImageEngine::WakeHousekeeping() {
  {
    std::lock_guard<std::mutex> lock(m_housekeepingMutex);
    m_housekeepingIdle = false;
    m_housekeepingKicked = true;
  }
  m_housekeepingWake.notify_one();
}

// Needs the channel lock and only decides; the caller wakes the thread after unlocking. An idle
// thread is woken once some frame is being assembled, a napping one only if m_housekeepingNeeded
// is set. A thread on its normal tick needs no call.
bool CSocketImageEngine::ShouldWakeHousekeeping() {
  if (m_housekeepingIdle.load(std::memory_order_relaxed)) return AnyAssembling();
  if (!m_housekeepingNeeded || !m_housekeepingNapping) return false;
  m_housekeepingNapping = false;  // one wake-up is enough
  return true;
}

bool CSocketImageEngine::AnyAssembling() const {
  for (const auto& c : m_channels) {
    // A deleted channel that only waits for its last frame does not keep the housekeeping thread
    // awake.
    if (!c->enabled) continue;
    for (const auto& p : c->pools)
      if (!p->List(FrameList::Assembling).Empty()) return true;
  }
  return false;
}

// Sets added before the limit is hit stay open, even when the answer is false.
bool CSocketImageEngine::OpenStreamPorts(uint32_t count) {
  while (m_streamSocketCount.load() < count)
    if (!AddStreamSocketSet()) return false;
  return true;
}

std::vector<uint16_t> CSocketImageEngine::GetStreamPorts() const {
  std::vector<uint16_t> ports;
  const std::size_t n = m_streamSocketCount.load(std::memory_order_acquire);
  // The position in the result is the stream index.
  for (std::size_t i = 0; i < n; ++i) ports.push_back(m_streamSockets[i]->GetDefaultPort());
  return ports;
}

void CSocketImageEngine::SetHostAddress(uint32_t address) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  m_hostAddress = address;
}

void CSocketImageEngine::SetMaxFrameSize(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  // SetBufferSize compares this with a 32-bit size, so larger limits are cut: 5,000,000,000
  // becomes 4,294,967,295.
  m_maxFrameSize = std::min<uint64_t>(bytes, UINT32_MAX);
}

// Needs the channel lock, and the pointer is good only while that lock is kept, since DeleteIfIdle
// destroys channels under it.
CSocketImageEngine::Channel* CSocketImageEngine::FindChannel(uint32_t key) const {
  for (const auto& c : m_channels)
    if (c->key == key) return c.get();
  return nullptr;
}

// A deleted channel that still waits for a frame to come back is in the list but does not count
// here.
bool CSocketImageEngine::HasChannel(uint32_t key) const {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  const Channel* c = FindChannel(key);
  return c && c->enabled;
}

// A pool fed by the caller takes packets only once its queue of buffers is complete.
bool CSocketImageEngine::Receives(const CStreamPool& pool) {
  return pool.initialised && (!pool.userOwned || pool.UserQueueComplete());
}

bool CSocketImageEngine::CreateChannel(uint32_t key, uint32_t, uint32_t framesPerStream, uint32_t streamCount) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  if (Channel* existing = FindChannel(key)) {
    // A channel still waiting for its last frame to come back serves the
    // device again.
    existing->enabled = true;
    return true;
  }
  auto c = std::make_unique<Channel>();
  c->key = key;
  // At least one pool per channel, because SetChannelParameter computes pools.size() - 1, which
  // would wrap on an empty list.
  c->streamCount = std::max<uint32_t>(streamCount, 1);
  c->engineOwned = true;
  for (uint32_t i = 0; i < c->streamCount; ++i) {
    c->pools.push_back(std::make_unique<CStreamPool>());
    // The channel has not joined m_channels yet, so a pool that cannot be set up discards it as a
    // whole.
    if (!c->pools.back()->Initialise(framesPerStream, false)) return false;
  }
  m_channels.push_back(std::move(c));
  return true;
}

// May destroy the channel, so a caller must not use the pointer afterwards. An enabled channel, or
// one with a frame still out, is left alone.
void CSocketImageEngine::DeleteIfIdle(Channel* channel) {
  if (channel->enabled) return;
  for (const auto& p : channel->pools)
    if (p->AnyOut()) return;
  m_channels.erase(std::find_if(m_channels.begin(), m_channels.end(),
                                [&](const std::unique_ptr<Channel>& c) { return c.get() == channel; }));
}

// Recomputed over all pools, because one frame coming back does not tell whether others are still
// out.
void CSocketImageEngine::UpdateImageOut(Channel& channel) {
  channel.imageOut = std::any_of(channel.pools.begin(), channel.pools.end(),
                                 [](const std::unique_ptr<CStreamPool>& p) { return p->AnyOut(); });
}

void CSocketImageEngine::DeleteChannel(uint32_t key) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c) return;
  // Stops GetImage and PlacePayloads for this channel at once, while its memory stays as long as
  // the caller may be reading a frame from it.
  c->enabled = false;
  UpdateImageOut(*c);
  if (!c->imageOut) DeleteIfIdle(c);
}

bool CSocketImageEngine::GetImage(uint32_t key, CFrameRecord** record, uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  if (record) *record = nullptr;
  Channel* c = FindChannel(key);
  if (!record || !c || !c->enabled || stream >= c->pools.size()) return false;
  // The head is not taken off the list here, so GetPendingImagesCount goes on counting the frame
  // until HoldImage or PopImage moves it.
  CSocketFrame* f = c->pools[stream]->List(FrameList::Completed).Head();
  if (!f) return false;
  f->stream = stream;
  f->handedOut = 1;
  c->imageOut = true;
  *record = f;
  return true;
}

bool CSocketImageEngine::PopImage(uint32_t key, CFrameRecord* record) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c || !record || record->stream >= c->pools.size()) return false;
  CStreamPool& pool = *c->pools[record->stream];
  CSocketFrame* f = pool.Own(record);
  // The list has to agree with the held mark. A frame given back twice is in Free with held 0 the
  // second time, matches neither case and, on an enabled channel, yields false.
  const bool found = f && (f->held ? f->list == FrameList::Held : f->list == FrameList::Completed);
  if (found) {
    pool.MoveTo(f, FrameList::Free);
    f->held = 0;
    f->handedOut = 0;
  }
  UpdateImageOut(*c);
  if (!c->enabled) {
    // A deleted channel goes once its last frame is back.
    DeleteIfIdle(c);
    return true;
  }
  return found;
}

bool CSocketImageEngine::HoldImage(uint32_t key, CFrameRecord* record) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c) return false;
  if (!c->enabled) {
    DeleteIfIdle(c);
    return true;
  }
  if (!record || record->stream >= c->pools.size()) return false;
  CStreamPool& pool = *c->pools[record->stream];
  if (!pool.initialised || pool.List(FrameList::Completed).Empty()) return false;
  CSocketFrame* f = pool.Own(record);
  if (!f || f->list != FrameList::Completed) return false;
  // With this frame out of Completed the next finished one becomes the head, so GetImage can go on
  // while the caller keeps this one.
  pool.MoveTo(f, FrameList::Held);
  f->held = 1;
  return true;
}

void CSocketImageEngine::ClearImageBuffer(uint32_t key) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c || !c->enabled) return;
  for (auto& pool : c->pools) {
    for (CSocketFrame* f = pool->List(FrameList::Completed).Head(); f;) {
      // MoveTo puts f into another list, so its successor has to be read beforehand.
      CSocketFrame* next = f->next;
      if (!f->handedOut) pool->MoveTo(f, FrameList::Free);  // a frame being read stays
      f = next;
    }
  }
}

// A missing or deleted channel or an unknown stream reads as empty here, as not full in
// IsBufferFull and as 0 in GetPendingImagesCount.
bool CSocketImageEngine::IsBufferEmpty(uint32_t key, uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c || !c->enabled || stream >= c->pools.size()) return true;
  const CStreamPool& pool = *c->pools[stream];
  return !pool.initialised || pool.List(FrameList::Completed).Empty();
}

bool CSocketImageEngine::IsBufferFull(uint32_t key, uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c || !c->enabled || stream >= c->pools.size()) return false;
  return c->pools[stream]->Full();
}

uint32_t CSocketImageEngine::GetPendingImagesCount(uint32_t key, uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c || !c->enabled || stream >= c->pools.size()) return 0;
  return c->pools[stream]->List(FrameList::Completed).Count();
}

void CSocketImageEngine::ResetImageQueue(uint32_t key) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c) return;
  UpdateImageOut(*c);
  if (c->imageOut) return;  // frames the caller reads keep their buffers
  c->engineOwned = true;
  c->userBufferSeen = false;
  c->waiting = false;
  c->userBufferSize = 0;
  // The pools are left without records and not set up, so that
  // InitImageQueue can set them up anew.
  for (auto& pool : c->pools) pool->Release();
}

bool CSocketImageEngine::InitImageQueue(uint32_t key, uint32_t frames, bool engineAllocates) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c || c->waiting) return false;
  bool all = true;
  for (auto& pool : c->pools) {
    // CreateChannel leaves its pools initialised, so ResetImageQueue has to come first. A pool
    // that is still set up ends the loop and leaves engineOwned and waiting as they were.
    if (pool->initialised || !pool->Initialise(frames, !engineAllocates)) {
      all = false;
      break;
    }
  }
  if (all) {
    c->engineOwned = engineAllocates;
    // A queue fed by the caller waits from here until AddToUserImageQueue has completed every
    // pool, and another InitImageQueue is refused for as long.
    c->waiting = !engineAllocates;
  }
  return true;
}

bool CSocketImageEngine::AddToUserImageQueue(uint32_t key, void* buffer, uint32_t length, uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c || !c->waiting || stream >= c->pools.size() || !buffer) return true;
  CStreamPool& pool = *c->pools[stream];
  if (!pool.userOwned || pool.userBuffersAdded >= pool.frames.size()) return true;
  // Buffers go to the records in order: with 4 frames the first call serves frame 0 and the fourth
  // serves frame 3.
  CSocketFrame& f = *pool.frames[pool.userBuffersAdded++];
  f.SetData(buffer);
  // capacity keeps the full length of the caller's buffer, while SetBufferSize may lower size and
  // raise it again.
  f.capacity = length;
  f.size = length;
  c->userBufferSize = length;
  c->userBufferSeen = true;
  // Waiting ends only when every caller-fed pool is complete, so the streams may be fed in any
  // order.
  c->waiting = !std::all_of(c->pools.begin(), c->pools.end(), [](const std::unique_ptr<CStreamPool>& p) {
    return !p->userOwned || p->UserQueueComplete();
  });
  return true;
}

bool CSocketImageEngine::SetBufferSize(uint32_t key, uint32_t size, uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c || stream >= c->pools.size() || size > m_maxFrameSize) return false;
  CStreamPool& pool = *c->pools[stream];
  if (!pool.initialised) return false;
  const bool user = pool.userOwned;
  if (user && !pool.UserQueueComplete()) return false;
  bool ok = true;
  // A frame that cannot take the size makes the result false, but the frames after it are still
  // handled.
  for (auto& f : pool.frames) {
    // Frames out with the caller or being filled keep their buffers.
    if (f->list != FrameList::Free && !(f->list == FrameList::Completed && !f->handedOut)) continue;
    if (user) {
      // The caller's buffer cannot grow. With a capacity of 1000, sizes of 800 and then 1000 are
      // accepted, while 1200 leaves the frame's size unchanged and makes the result false.
      if (size <= f->capacity)
        f->size = size;
      else
        ok = false;
    } else if (!f->AllocateExactly(size)) {
      ok = false;
    }
  }
  return ok;
}

void CSocketImageEngine::SendFirewallPacket(uint32_t deviceAddress, uint16_t devicePort, uint16_t localPort) {
  const std::size_t n = m_streamSocketCount.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i) {
    CSocket& set = *m_streamSockets[i];
    // A stateful firewall admits incoming packets for a port that has sent something, so the
    // packet has to leave from the very port the stream arrives on.
    if (set.GetDefaultPort() != localPort) continue;
    try {
      set.SendTo(kFirewallPacket, sizeof kFirewallPacket, CAddress::FromIpv4(deviceAddress), devicePort, false);
    } catch (const std::system_error&) {
    }
  }
}

// Restored by parameter 0xB777. Flags are kept as 0 or 1, the form in which GetDriverParameter
// returns them.
void CSocketImageEngine::SetDefaults() {
  m_acceptIncompleteImage = 0;
  m_enablePacketResend = 1;
  m_maxMissingPacketsCount = 1;
  m_maxPacketResendGroupSize = 10;
  m_resendCheckPacketsCount = 10;
  m_maxResendPacketRetry = 5;
  m_packetResendResponseTimeoutUs = 2000;
  m_frameStartOnlyOnLeader = 0;
}

bool CSocketImageEngine::SetDriverParameter(uint32_t id, uint32_t value) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  // Time-outs and resend settings change what can come due.
  m_housekeepingNapping = false;
  switch (id) {
    case 0xB001: m_enablePacketResend = value != 0; return true;
    case 0xB002: m_acceptIncompleteImage = value != 0; return true;
    case 0xB004: m_packetResendResponseTimeoutUs = value; return true;
    case 0xB005: m_maxResendPacketRetry = value; return true;
    case 0xB008: m_maxMissingPacketsCount = value; return true;
    case 0xB013: m_frameStartOnlyOnLeader = value != 0; return true;
    case 0xB014: m_maxFrameTimeMs = value; return true;
    case 0xB015: m_maxPacketResendGroupSize = value; return true;
    // A value of 0 is stored as 1, and GetDriverParameter then reports 1.
    case 0xB016: m_resendCheckPacketsCount = value ? value : 1; return true;
    case 0xB666:
      // Clears the engine-wide counters only; those of a stream are cleared by 0xC666 in
      // SetChannelParameter.
      m_lostPackets = m_lostImages = m_ignoredPackets = m_incompleteImages = m_allPackets = m_leaderPackets =
          m_payloadPackets = m_trailerPackets = m_packetResends = 0;
      return true;
    case 0xB777: SetDefaults(); return true;
    default: return false;
  }
}

// An unknown id reads as 0, the same as a counter that has not moved.
uint64_t CSocketImageEngine::GetDriverParameter(uint32_t id) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  switch (id) {
    case 0xB001: return m_enablePacketResend;
    case 0xB002: return m_acceptIncompleteImage;
    case 0xB004: return m_packetResendResponseTimeoutUs;
    case 0xB005: return m_maxResendPacketRetry;
    case 0xB008: return m_maxMissingPacketsCount;
    case 0xB013: return m_frameStartOnlyOnLeader;
    case 0xB014: return m_maxFrameTimeMs;
    case 0xB015: return m_maxPacketResendGroupSize;
    case 0xB016: return m_resendCheckPacketsCount;
    case 0xB102: return m_packetResends;
    case 0xB103: return m_lostPackets;
    case 0xB104: return m_lostImages;
    case 0xB105: return m_ignoredPackets;
    case 0xB106: return m_incompleteImages;
    case 0xB181: return m_allPackets;
    case 0xB183: return m_leaderPackets;
    case 0xB184: return m_payloadPackets;
    case 0xB185: return m_trailerPackets;
    default: return 0;
  }
}

uint64_t CSocketImageEngine::GetChannelParameter(uint32_t key, uint32_t id) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  const Channel* c = FindChannel(key);
  if (!c || c->pools.empty()) return 0;
  // The ids 0xC002 to 0xC006 read the stream chosen with 0xC101: once that is set to 1, 0xC003
  // gives the lost packets of stream 1.
  const CStreamPool& s = *c->pools[std::min<std::size_t>(c->selectedStream, c->pools.size() - 1)];
  switch (id) {
    case 0xC101: return c->selectedStream;
    case 0xC002: return s.packetResends;
    case 0xC003: return s.lostPackets;
    case 0xC004: return s.lostImages;
    case 0xC005: return s.ignoredPackets;
    case 0xC006: return s.incompleteImages;
    case 0xC017: return c->packetResend;
    default: break;
  }
  // Buffer statistics, summed over the channel's streams.
  uint64_t sum = 0;
  // These ids ignore the selected stream. Two streams with 3 and 2 frames being assembled give 5
  // for 0xC01A.
  for (const auto& p : c->pools) {
    switch (id) {
      case 0xC018:  // ConsumedBuffer: filled records not given back yet
        sum += p->List(FrameList::Completed).Count() + p->List(FrameList::Held).Count();
        break;
      case 0xC019:  // StoredBuffer: packets kept until their leader or packet 1
        for (const CSocketFrame* f = p->List(FrameList::Assembling).Head(); f; f = f->next) sum += f->queued.size();
        break;
      case 0xC01A:  // FrameCount: frames being assembled
        sum += p->List(FrameList::Assembling).Count();
        break;
      case 0xD001:  // BufferFrameCount
        sum += p->frames.size();
        break;
      default: return 0;
    }
  }
  return sum;
}

bool CSocketImageEngine::SetChannelParameter(uint32_t key, uint32_t id, uint32_t value) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  Channel* c = FindChannel(key);
  if (!c) return false;
  switch (id) {
    case 0xC101:
      // Refused here, so that selectedStream stays a valid index into the pools.
      if (value >= c->pools.size()) return false;
      c->selectedStream = value;
      return true;
    case 0xC017:
      c->packetResend = value != 0;
      return true;
    case 0xC666: {
      CStreamPool& s = *c->pools[std::min<std::size_t>(c->selectedStream, c->pools.size() - 1)];
      s.packetResends = s.lostPackets = s.lostImages = s.ignoredPackets = s.incompleteImages = 0;
      return true;
    }
    default:
      return false;
  }
}

namespace {
// The engine whose channel lock this thread holds for the placements it
// gave, until the receive routine of their batch.
thread_local const CSocketImageEngine* t_placing = nullptr;
}  // namespace

CBatchHint CSocketImageEngine::ReceiveBatch(uint32_t stream, const CReceivedDatagram* datagrams, std::size_t count) {
  std::unique_lock<std::mutex> lock(m_channelMutex, std::defer_lock);
  // Has to come before the early returns. PlacePayloads left the mutex locked on this thread, and
  // adopting it here makes even an empty batch or a stopping engine unlock it on return; otherwise
  // other threads would block for good.
  if (t_placing == this) {
    t_placing = nullptr;
    lock = std::unique_lock<std::mutex>(m_channelMutex, std::adopt_lock);
  }
  if (m_stopping || count == 0) return {};
  if (!lock.owns_lock()) lock.lock();
  // Tested again because Shutdown may have set the flag while this thread waited for the lock.
  if (m_stopping) return {};
  // One clock reading serves the whole batch; it goes back to 0 after the loop, still under the
  // lock.
  m_batchNs = m_clock();
  for (std::size_t i = 0; i < count; ++i) {
    const CReceivedDatagram& d = datagrams[i];
    // The length is capped at the receive buffer's size, so processing is not told of more bytes
    // than such a buffer has.
    ProcessLocked(d.sender, stream, d.data, std::min(d.length, kReceiveBufferSize), d.payload);
  }
  m_batchNs = 0;
  const bool wake = ShouldWakeHousekeeping();
  const CReceivedDatagram& last = datagrams[count - 1];
  // The header is read only if the datagram is long enough to contain one. Sender and block id
  // tell PlacePayloads which frame the next packets are likely to belong to.
  if (stream < kMaxStreamSets && last.length >= gvsp::kHeaderSize)
    m_lastFrame[stream] = {last.sender, gvsp::Load<gvsp::PacketHeader>(last.data).blockId.get()};
  const CBatchHint hint = FollowingHint(stream, last);
  lock.unlock();
  if (wake) WakeHousekeeping();
  return hint;
}

// Predicts the next packets of the stream and offers frame memory for each payload. A result above
// 0 returns with the channel lock still held, and the same thread must then call ReceiveBatch,
// even for an empty batch. A result of 0 leaves the lock released.
std::size_t CSocketImageEngine::PlacePayloads(uint32_t stream, CPlacement* placements, std::size_t max) {
  if (m_stopping || stream >= kMaxStreamSets) return 0;
  std::unique_lock<std::mutex> lock(m_channelMutex);
  if (m_stopping) return 0;
  const LastFrame last = m_lastFrame[stream];
  const Channel* c = FindChannel(last.sender);
  if (!c || !c->enabled || stream >= c->pools.size() || !Receives(*c->pools[stream])) return 0;
  CSocketFrame* f = c->pools[stream]->FindAssembling(last.block);
  // Only an image frame that places its packets as they come: leader and
  // packet 1 in, nothing queued for them.
  if (!f || f->payloadType != kPayloadTypeImage || !f->leaderReceived || !f->dataSizeKnown || !f->data ||
      f->size == 0 || f->bytesPerPacket < kPlaceFromBytes || !f->queued.empty())
    return 0;
  // An expected count of 5 lets the loop offer ids 1 to 3, 4 being the trailer's. Requiring at
  // least 3 also covers 0, where expected - 1 would wrap to the largest value and no longer bound
  // the loop.
  const uint32_t expected = f->ExpectedCount();
  std::size_t n = 0;
  // Payload ids run 1..expected-2; the trailer's is expected-1.
  for (uint32_t id = std::max<uint32_t>(f->nextExpectedId, 1); n < max && expected >= 3 && id < expected - 1; ++id) {
    // Widened before the multiplication, so large frames do not overflow 32 bits. With 8000 bytes
    // per packet and a size of 20000, ids 1, 2 and 3 go to offsets 0, 8000 and 16000.
    const uint64_t at = uint64_t(id - 1) * f->bytesPerPacket;
    if (at >= f->size || GapTooLarge(*f, id)) break;
    gvsp::PacketHeader h{};
    h.status.set(gvsp::kStatusSuccess);
    h.blockId.set(last.block);
    h.format = gvsp::kFormatPayload;
    h.packetId.set(id);
    CPlacement& p = placements[n++];
    static_assert(sizeof h == kPlacedHeader);
    gvsp::Store(p.header, h);
    p.sender = last.sender;
    p.payload = f->Data() + at;
    // The last payload gets only what is left of the frame, 4000 bytes in the example above, so no
    // placement reaches past its size.
    p.length = std::size_t(std::min<uint64_t>(f->bytesPerPacket, f->size - at));
  }
  if (n == 0) return 0;
  // release() detaches the mutex without unlocking it; t_placing then tells ReceiveBatch on this
  // thread to adopt it.
  lock.release();  // ReceiveBatch takes it over
  t_placing = this;
  return n;
}

// Handles one datagram outside the batch path. It locks the channel mutex itself, so a thread must
// not call it between a successful PlacePayloads and its ReceiveBatch, when it already holds that
// mutex.
void CSocketImageEngine::ProcessDatagram(uint32_t sender, uint32_t stream, const uint8_t* data, std::size_t length) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    ProcessLocked(sender, stream, data, length);
    wake = ShouldWakeHousekeeping();
  }
  if (wake) WakeHousekeeping();
}

// Makes a single pass on the caller's thread, the same one the loop makes after each wake-up.
void CSocketImageEngine::RunHousekeeping() { Housekeeping(); }

}  // namespace tsx
