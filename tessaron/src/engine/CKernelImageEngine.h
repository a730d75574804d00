#pragma once
// The image engine with the packet filter driver: the driver takes the GVSP
// packets of the registered stream ports off the receive path, asks for
// lost packets and assembles frames into its buffers; this engine manages
// the driver's channels (one per device, keyed by its IPv4 address) and
// passes frame records, hold, give-back, queue, parameter and statistics
// requests on. No pixel is copied here.
//
// The engine lock guards the channel list and every record. CreateChannel
// and DeleteChannel release it around their driver request and look the
// entry up again afterwards; HoldImage, PopImage, AddToUserImageQueue, the
// queue state requests, InitImageQueue, SetBufferSize and Shutdown hold it
// across the request. GetImage runs without it (the device object
// serialises its image operations), as do WaitForImage, the parameter,
// version, flush, channel-info and queue-reset requests and the port
// callbacks: each of these holds a use of the driver handle, and Shutdown
// closes the handle only once no use is left. The socket list has a mutex
// of its own (after the engine lock); the handle uses one that is taken
// last, with no other lock taken under it.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/FilterDriverClient.h"
#include "engine/IImageEngine.h"
#include "net/CUdpSocket.h"
#include "net/CUdpSocketManager.h"

namespace tsx {

class CKernelImageEngine : public CImageEngineBase {
 public:
  explicit CKernelImageEngine(std::shared_ptr<CUdpSocketManager> manager);
  ~CKernelImageEngine() override;

  bool Initialize() override;
  void Shutdown() override;
  bool OpenStreamPorts(uint32_t count) override;
  bool CreateChannel(uint32_t key, uint32_t hostAddress, uint32_t framesPerStream, uint32_t streamCount) override;
  void DeleteChannel(uint32_t key) override;
  bool GetImage(uint32_t key, CFrameRecord** record, uint32_t stream) override;
  bool PopImage(uint32_t key, CFrameRecord* record) override;
  bool HoldImage(uint32_t key, CFrameRecord* record) override;
  void ClearImageBuffer(uint32_t key) override;
  bool IsBufferEmpty(uint32_t key, uint32_t stream) override;
  bool IsBufferFull(uint32_t key, uint32_t stream) override;
  uint32_t GetPendingImagesCount(uint32_t key, uint32_t stream) override;
  bool SetDriverParameter(uint32_t id, uint32_t value) override;
  uint64_t GetDriverParameter(uint32_t id) override;
  uint64_t GetChannelParameter(uint32_t key, uint32_t id) override;
  bool SetChannelParameter(uint32_t key, uint32_t id, uint32_t value) override;
  std::string GetDriverVersion() override;
  bool SetChannelInfo(uint32_t key, const uint8_t (&record)[24]) override;
  void ResetImageQueue(uint32_t key) override;
  bool InitImageQueue(uint32_t key, uint32_t frames, bool engineAllocates) override;
  bool AddToUserImageQueue(uint32_t key, void* buffer, uint32_t length, uint32_t stream) override;
  bool SetBufferSize(uint32_t key, uint32_t size, uint32_t stream) override;
  void SendFirewallPacket(uint32_t deviceAddress, uint16_t devicePort, uint16_t localPort) override;

  // Waits in the driver, for at most timeoutMs, until the stream has a frame
  // for GetImage. kUnsupported: the driver cannot wait (look again later).
  // Any other request of the engine (a give-back from another thread,
  // DeleteChannel, Shutdown) ends the wait at once with kCancelled.
  enum class FrameWait { kReady, kTimedOut, kCancelled, kUnsupported, kFailed };
  FrameWait WaitForImage(uint32_t key, uint32_t stream, uint32_t timeoutMs);

  // A buffer for AddToUserImageQueue: the driver locks and maps caller
  // buffers only in memory shared with it. Zeroed; freed by Shutdown (or the
  // destructor), after the driver has let go of it. nullptr without a driver.
  void* AllocateUserBuffer(uint32_t length);

 private:
  // The last record of a stream's list is its current record; the ones
  // before it are held.
  struct KernelChannelEntry {
    uint8_t active = 1;  // 0 once the driver's channel is deleted
    uint32_t key = 0;
    std::vector<std::vector<std::unique_ptr<CFrameRecord>>> records;
    // Whether any stream still has a record in the caller's hands.
    bool AnyHandedOut() const;
  };
  using Entries = std::vector<std::unique_ptr<KernelChannelEntry>>;

  // A use of the driver handle by a request made without the engine lock;
  // an invalid handle (and no use) once Shutdown has begun.
  class HandleUse {
   public:
    explicit HandleUse(CKernelImageEngine& engine);
    ~HandleUse();
    HandleUse(const HandleUse&) = delete;
    HandleUse& operator=(const HandleUse&) = delete;
    DriverHandle get() const { return m_handle; }

   private:
    CKernelImageEngine& m_engine;
    DriverHandle m_handle;
  };

  // Under the engine lock.
  Entries::iterator Find(uint32_t key);
  bool AddSocket();
  bool RegisterPort(const std::shared_ptr<CUdpSocket>& socket, uint32_t code);
  bool FrameRequest(uint32_t key, const CFrameRecord& record, uint32_t code0, uint32_t codeStream);
  // The entry of a deleted channel that still owns the record.
  Entries::iterator FindDetached(const CFrameRecord* record);
  uint32_t StreamZeroWord(uint32_t key, uint32_t code, uint32_t preset);
  bool QueueState(uint32_t key, uint32_t stream, pktsieve::QueueStateIo* io);

  Entries m_channels;  // the driver's channels, by key
  // Requests using the driver handle without the engine lock (HandleUse);
  // Shutdown closes it when none is. Under m_handleMutex, as is the change
  // of m_driver at Shutdown.
  uint32_t m_handleUses = 0;
  std::condition_variable m_handleUsesEnded;
  std::mutex m_handleMutex;
  // Entries of deleted channels with records still in the caller's hands:
  // each goes when its last record comes back. A new channel of the same key
  // is a new entry.
  Entries m_detached;
  std::mutex m_mutex;
  // A device connecting while another streams: the port count is read by
  // GetImage, the socket list changed by OpenStreamPorts.
  std::atomic<uint32_t> m_streamPortCount{0};
  std::vector<std::shared_ptr<CUdpSocket>> m_sockets;
  std::mutex m_socketsMutex;  // the socket list; taken after the engine lock
  // Read by the port callbacks on whatever thread rebinds a socket.
  std::atomic<DriverHandle> m_driver{INVALID_HANDLE_VALUE};
  std::atomic<bool> m_driverCannotWait{false};  // its driver completed a wait without data
  std::vector<std::pair<void*, std::size_t>> m_userMemory;  // under the engine lock
  std::shared_ptr<CUdpSocketManager> m_manager;
};

}  // namespace tsx
