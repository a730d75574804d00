#pragma once
// When a batch receiver's thread reads the next datagrams. The receiver is
// faster than most senders: reading as each datagram comes costs one
// wake-up (and one receive call) every few datagrams. After a short batch,
// while the receiver expects more right away (the rest of a frame), the
// thread sleeps for about the time a batch takes to arrive, so that the
// next read takes them together. The wait follows the measured arrival
// rate, stops at the receiver's bound, and is kept to what a quarter of the
// kernel's receive buffer holds, so that nothing is dropped meanwhile.
#include <cstddef>
#include <cstdint>

namespace tsx {

// What a batch receiver says of the datagrams after its batch.
struct CBatchHint {
  // Datagrams expected right after the batch; 0: none known (the next ones
  // are read as they come).
  uint32_t following = 0;
  // How long they may wait in the kernel to be read together.
  uint64_t maxWaitNs = 0;
};

class CBatchGather {
 public:
  // Datagrams aimed at per wait (of a batch of 64): a faster burst still
  // fits the next read.
  static constexpr uint32_t kTarget = 48;
  // Never longer, whatever the receiver allows.
  static constexpr uint64_t kLongestWaitNs = 1'000'000;
  // Shorter waits are not worth a sleep.
  static constexpr uint64_t kShortestWaitNs = 2'000;

  // A read at `nowNs` returned `count` datagrams, the largest `largest`
  // bytes long; `full`: it filled the batch (more may be queued).
  void Read(uint64_t nowNs, std::size_t count, std::size_t largest, bool full);
  // The reads after this one come after a pause of the stream (the receiver
  // expected nothing): the time until then is no arrival interval.
  void Pause() { m_sinceNs = 0; }
  // How long to sleep before the next read; 0: read now.
  uint64_t WaitNs(const CBatchHint& hint, int receiveBufferBytes) const;
  // The smoothed time between datagrams; 0 while unknown.
  uint64_t IntervalNs() const { return m_intervalNs; }

 private:
  // Kernel memory a queued datagram of `bytes` takes at most (its buffer
  // and bookkeeping).
  static uint64_t Charge(std::size_t bytes) { return 2 * uint64_t(bytes) + 1024; }

  uint64_t m_intervalNs = 0;
  // The last read that emptied the queue, and the datagrams read since.
  uint64_t m_sinceNs = 0;
  uint64_t m_readSince = 0;
  std::size_t m_largest = 0;
};

}  // namespace tsx
