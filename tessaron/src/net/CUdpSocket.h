#pragma once
// One UDP socket of the library (IPv4), owned through shared references.
// It binds to a port that its manager allows, receives on a thread of its
// own (an asio I/O service), queues every datagram with its sender and the
// local address it arrived on, and tells its listeners.
//
// An adapter socket is bound to one interface (SO_BINDTODEVICE) on the
// any-address: only so does a limited broadcast leave through that adapter,
// and only so does it hear answers broadcast on that adapter. Its local
// endpoint is the adapter's address.
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/CAddress.h"
#include "net/CBatchGather.h"
#include "net/CRingQueue.h"
#include "threading/CCallbackTable.h"

namespace tsx {

// A datagram handed to a batch receiver: it points into the socket's
// receive ring and is valid only during the call.
struct CReceivedDatagram {
  const uint8_t* data;
  std::size_t length;
  uint32_t sender;  // IPv4, host order
  uint16_t senderPort;
  // Set when the datagram's bytes after its first kPlacedHeader went
  // straight to the destination a placement gave for them: `data` then
  // holds only those first bytes and `payload` the rest (length -
  // kPlacedHeader bytes).
  const uint8_t* payload = nullptr;
};

// Where the payload of one of the next datagrams may be written straight
// away: a datagram from `sender` that begins with `header` and has exactly
// `length` bytes after it gets those at `payload`. Any other datagram read
// into that message is handed over whole as usual (its bytes after the
// header pass through `payload` first, so the destination must be one that
// no other datagram of the batch holds).
inline constexpr std::size_t kPlacedHeader = 8;
struct CPlacement {
  uint8_t header[kPlacedHeader];
  uint32_t sender;
  uint8_t* payload;
  std::size_t length;
};
// Fills at most `max` placements for the datagrams that follow the last
// batch, oldest first, and returns how many. When it returns any, the
// destinations stay valid until the batch receiver has been called once
// more (with the datagrams then read, perhaps none).
using BatchPlacer = std::function<std::size_t(CPlacement* placements, std::size_t max)>;
// Gets the datagrams of one batch, oldest first, and says what follows
// them (a default hint: read the next ones as they come).
using BatchReceiver = std::function<CBatchHint(const CReceivedDatagram* datagrams, std::size_t count)>;

class CUdpSocket {
 public:
  CUdpSocket(bool useRange = false, uint16_t lowestPort = 50000, uint16_t highestPort = 65000);
  virtual ~CUdpSocket();
  CUdpSocket(const CUdpSocket&) = delete;
  CUdpSocket& operator=(const CUdpSocket&) = delete;

  // The body of the receive thread.
  virtual void Run();
  // Binds when not yet open, arms the receive and starts the receive thread;
  // nothing while receiving. False when the bind fails.
  virtual bool Start();
  bool StartReceive() { return Start(); }
  // Closes the socket and joins the receive thread.
  virtual void Stop();
  // Binds to (address, port); port 0 with the range on (or during a
  // rebind) takes the lowest allowed port of the range that binds.
  virtual bool Bind(uint16_t port, const CAddress& address, bool reuseAddress);

  // Makes this an adapter socket of `interface`, whose address is
  // `adapterAddress`; takes effect at the next bind.
  void SetDevice(const std::string& interface, const CAddress& adapterAddress);
  const std::string& GetDevice() const { return m_device; }

  CAddress GetLocalEndpoint() const;
  uint16_t GetLocalPort() const;
  bool GetReuseAddress() const;
  bool IsOpen() const;
  // Asks the kernel for a receive buffer of `bytes` (beyond the system's
  // limit where the process may); false when the socket is not open.
  bool SetReceiveBufferSize(int bytes);
  // The receive buffer the kernel granted (what it counts queued datagrams
  // against); 0 when the socket is not open.
  int GrantedReceiveBuffer() const { return m_grantedBuffer.load(std::memory_order_relaxed); }

  bool HasData() const;
  std::size_t GetNextSize() const;
  // Pops the oldest datagram: copies at most `size` bytes of it and returns
  // its whole size (0 when none is queued, outputs untouched).
  std::size_t Receive(void* buffer, std::size_t size, CAddress& sender, uint16_t& senderPort,
                      CAddress* local = nullptr);
  // Sends one datagram; throws std::system_error "send_to" on failure.
  std::size_t SendTo(const void* data, std::size_t length, const CAddress& destination, uint16_t port);

  int AddCallback(std::function<void()> callback) { return m_dataCallbacks.AddCallback(std::move(callback)); }
  int AddPortCallback(std::function<void(uint16_t)> callback) { return m_portCallbacks.AddCallback(std::move(callback)); }

  // Port policy, set by the manager.
  void SetPortCheck(std::function<bool(uint16_t port, bool any)> check);
  void SetUseRange(bool on) { m_useRange = on; }
  void SetLowestPort(uint16_t port) { m_lowestPort = port; }
  void SetHighestPort(uint16_t port) { m_highestPort = port; }
  void BeginRebind(int kind) {
    m_rebindKind = kind;
    m_forcedRange = true;
  }
  void EndRebind() { m_forcedRange = false; }

  // Set before Start: the receive thread then reads datagrams in batches
  // (recvmmsg into a ring of buffers, blocking until one is there) and hands
  // each batch to `receiver` on that thread; nothing is queued and no data
  // callback runs. After a short batch it lets the datagrams the receiver
  // expects gather for a while (CBatchGather).
  void SetBatchReceiver(BatchReceiver receiver) { m_batchReceiver = std::move(receiver); }
  // Set with the batch receiver: after a gathering wait or a full batch, the
  // datagrams read next (without blocking) may have their payloads placed
  // by `placer`.
  void SetBatchPlacer(BatchPlacer placer) { m_batchPlacer = std::move(placer); }

  // Datagrams dropped: empty, too large, or lost to a receive error.
  uint64_t DroppedDatagrams() const { return m_dropped; }

 private:
  struct Datagram {
    uint16_t senderPort;
    CAddress sender;
    CAddress local;
    std::vector<uint8_t> payload;
  };

  bool BindOne(uint16_t port, const CAddress& address, bool reuseAddress);
  // Under the socket lock.
  void ReadGrantedBuffer();
  void RunBatches(int fd);
  void ArmReceive();
  void OnReadable(const std::error_code& error);
  void Close();

  CCallbackTable<> m_dataCallbacks;
  CCallbackTable<uint16_t> m_portCallbacks;
  std::vector<uint8_t> m_buffer;  // the datagram being received
  // Queued datagrams, and the buffers of datagrams read (for the next ones):
  // a steady stream allocates nothing per datagram.
  CRingQueue<Datagram> m_queue;
  std::vector<std::vector<uint8_t>> m_spare;
  CAddress m_requestedAddress;
  uint16_t m_requestedPort = 0;
  std::string m_device;
  CAddress m_deviceAddress;

  asio::io_context m_io;
  asio::ip::udp::socket m_socket;
  std::atomic<bool> m_receiving{false};
  std::atomic<bool> m_stopping{false};
  std::atomic<uint64_t> m_dropped{0};
  std::atomic<int> m_grantedBuffer{0};

  std::mutex m_checkMutex;
  std::function<bool(uint16_t, bool)> m_portCheck;
  std::atomic<bool> m_useRange;
  std::atomic<uint16_t> m_lowestPort, m_highestPort;
  std::atomic<int> m_rebindKind{0};
  std::atomic<bool> m_forcedRange{false};

  BatchReceiver m_batchReceiver;
  BatchPlacer m_batchPlacer;
  std::unique_ptr<uint8_t[]> m_ring;  // batch receive buffers

  std::mutex m_threadMutex;  // starting and joining the receive thread
  std::thread m_thread;
  mutable std::mutex m_mutex;        // the queue
  mutable std::mutex m_socketMutex;  // opening, binding, sending and closing the socket
};

}  // namespace tsx
