#include "net/CBatchGather.h"

#include <algorithm>

namespace tsx {

void CBatchGather::Read(uint64_t nowNs, std::size_t count, std::size_t largest, bool full) {
  m_readSince += count;
  if (largest) m_largest = largest;
  // Only between two reads that emptied the queue did every datagram read
  // arrive in the time between them.
  if (full) return;
  if (m_sinceNs && m_readSince && nowNs > m_sinceNs) {
    const uint64_t sample = std::min<uint64_t>((nowNs - m_sinceNs) / m_readSince, kLongestWaitNs);
    m_intervalNs = m_intervalNs ? (3 * m_intervalNs + sample) / 4 : sample;
  }
  m_sinceNs = nowNs;
  m_readSince = 0;
}

uint64_t CBatchGather::WaitNs(const CBatchHint& hint, int receiveBufferBytes) const {
  // One datagram is read as cheaply when it wakes the thread.
  if (hint.following < 2 || m_intervalNs == 0 || m_largest == 0 || receiveBufferBytes <= 0) return 0;
  const uint64_t room = uint64_t(receiveBufferBytes) / Charge(m_largest) / 4;
  const uint64_t count = std::min<uint64_t>({hint.following, kTarget, room});
  if (count < 2) return 0;
  const uint64_t wait = std::min({count * m_intervalNs, hint.maxWaitNs, kLongestWaitNs});
  return wait < kShortestWaitNs ? 0 : wait;
}

}  // namespace tsx
