// The AF_PACKET adapter: a TPACKET_V3 receive ring walked block by block on
// a thread of its own, each frame described by a cached list, buffer and
// MDL over the ring memory; the block goes back to the kernel once the
// filter has returned every list of it.
#include "ndis/packet_wire.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "internal.h"

using namespace ndis::detail;

namespace {
constexpr ULONG kWireTag = PoolTag("Wire");
PVOID const kWithFilter = reinterpret_cast<PVOID>(1);
}  // namespace

struct ndis::PacketWire::Impl final : ListOwner {
  Options opt;
  int fd = -1;
  int wake = -1;
  unsigned ifIndex = 0;
  uint8_t* ring = nullptr;
  size_t ringBytes = 0;
  std::unique_ptr<Feeder> adapter;
  NDIS_HANDLE pool = nullptr;
  std::thread thread;
  std::atomic<bool> stop{false};

  // The lists are the wire thread's: it hands a batch to the filter and
  // takes the batch back once the filter has returned every list of it
  // (most often inside the indication), so only a wait takes the lock.
  std::mutex mu;
  std::condition_variable returned;
  std::vector<PNET_BUFFER_LIST> free;  // cached lists, not with the filter
  std::vector<PNET_BUFFER_LIST> all;
  std::atomic<size_t> withFilter{0};

  std::atomic<uint64_t> received{0}, sent{0}, sendErrors{0};
  mutable std::mutex statsMu;
  mutable uint64_t drops = 0;

  ~Impl() {
    for (PNET_BUFFER_LIST l : all) {
      IoFreeMdl(l->FirstNetBuffer->MdlChain);
      NdisFreeNetBufferList(l);
    }
    if (pool) NdisFreeNetBufferListPool(pool);
    if (ring) munmap(ring, ringBytes);
    if (fd >= 0) close(fd);
    if (wake >= 0) close(wake);
  }

  // One count update for the whole run: the wire thread may reuse the
  // lists once the count reaches 0.
  bool TakeBack(PNET_BUFFER_LIST* chain) override {
    bool ok;
    const size_t n = TakeRun(this, kWithFilter, chain, &ok);
    if (n && withFilter.fetch_sub(n, std::memory_order_acq_rel) == n) {
      std::lock_guard<std::mutex> g(mu);  // a waiting wire thread sees the count under the lock
      returned.notify_all();
    }
    return ok;
  }

  // Wire thread only.
  PNET_BUFFER_LIST Take() {
    if (!free.empty()) {
      PNET_BUFFER_LIST l = free.back();
      free.pop_back();
      return l;
    }
    PMDL m = IoAllocateMdl(ring, 1, FALSE, FALSE, nullptr);
    if (!m) return nullptr;
    DescribeDeviceMemory(m, ring, 1);
    PNET_BUFFER_LIST l = NdisAllocateNetBufferAndNetBufferList(pool, 0, 0, m, 0, 1);
    if (!l) {
      IoFreeMdl(m);
      return nullptr;
    }
    l->MiniportReserved[1] = static_cast<ListOwner*>(this);
    all.push_back(l);
    return l;
  }

  void Indicate(std::vector<PNET_BUFFER_LIST>& batch) {
    if (batch.empty()) return;
    for (size_t i = 0; i < batch.size(); ++i) {
      batch[i]->Next = i + 1 < batch.size() ? batch[i + 1] : nullptr;
      batch[i]->MiniportReserved[2] = kWithFilter;
    }
    withFilter.fetch_add(batch.size(), std::memory_order_acq_rel);
    if (IndicateOwn(adapter->impl_.get(), batch[0], static_cast<ULONG>(batch.size()))) {
      received += batch.size();
    } else {
      PNET_BUFFER_LIST chain = batch[0];  // not running: dropped
      TakeBack(&chain);
    }
    // The frames live in the ring block: it is released only once the
    // filter has given every list back.
    if (withFilter.load(std::memory_order_acquire) != 0) {
      std::unique_lock<std::mutex> g(mu);
      returned.wait(g, [this] { return withFilter.load(std::memory_order_acquire) == 0; });
    }
    free.insert(free.end(), batch.begin(), batch.end());
    batch.clear();
  }

  void Walk(tpacket_block_desc* block, std::vector<PNET_BUFFER_LIST>& batch) {
    auto* base = reinterpret_cast<uint8_t*>(block);
    uint8_t* at = base + block->hdr.bh1.offset_to_first_pkt;
    for (uint32_t i = 0; i < block->hdr.bh1.num_pkts; ++i) {
      auto* h = reinterpret_cast<tpacket3_hdr*>(at);
      auto* ll = reinterpret_cast<sockaddr_ll*>(at + TPACKET_ALIGN(sizeof(tpacket3_hdr)));
      if (ll->sll_pkttype != PACKET_OUTGOING && h->tp_snaplen) {
        if (PNET_BUFFER_LIST l = Take()) {
          PNET_BUFFER nb = l->FirstNetBuffer;
          DescribeDeviceMemory(nb->MdlChain, at + h->tp_mac, h->tp_snaplen);
          nb->CurrentMdl = nb->MdlChain;
          nb->CurrentMdlOffset = 0;
          nb->DataOffset = 0;
          nb->DataLength = h->tp_snaplen;
          l->Status = NDIS_STATUS_SUCCESS;
          batch.push_back(l);
          if (batch.size() >= opt.listsPerIndication) Indicate(batch);
        }
      }
      at += h->tp_next_offset;
    }
    Indicate(batch);
  }

  void Run() {
    pthread_setname_np(pthread_self(), "ndis-wire");
    std::vector<PNET_BUFFER_LIST> batch;
    batch.reserve(opt.listsPerIndication);
    size_t next = 0;
    while (!stop.load()) {
      auto* block = reinterpret_cast<tpacket_block_desc*>(ring + next * opt.blockBytes);
      if (!(__atomic_load_n(&block->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER)) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        poll(p, 2, 100);
        continue;
      }
      Walk(block, batch);
      __atomic_store_n(&block->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
      next = (next + 1) % opt.blocks;
    }
  }

  void Transmit(const uint8_t* frame, size_t bytes) {
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(ifIndex);
    to.sll_halen = ETH_ALEN;
    if (bytes >= ETH_ALEN) std::memcpy(to.sll_addr, frame, ETH_ALEN);
    ssize_t n;
    do n = sendto(fd, frame, bytes, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(bytes))
      ++sent;
    else
      ++sendErrors;
  }
};

std::unique_ptr<ndis::PacketWire> ndis::PacketWire::Open(const Options& options, NDIS_STATUS* status) {
  *status = NDIS_STATUS_FAILURE;
  std::unique_ptr<PacketWire> w(new PacketWire);
  w->impl_.reset(new Impl);
  Impl& i = *w->impl_;
  i.opt = options;
  if (i.opt.listsPerIndication == 0) i.opt.listsPerIndication = 1;
  i.ifIndex = if_nametoindex(options.interface.c_str());
  i.fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  i.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!i.ifIndex || i.fd < 0 || i.wake < 0) return nullptr;
  int version = TPACKET_V3, one = 1;
  tpacket_req3 req{};
  req.tp_block_size = options.blockBytes;
  req.tp_block_nr = options.blocks;
  req.tp_frame_size = 2048;
  req.tp_frame_nr = options.blockBytes / req.tp_frame_size * options.blocks;
  req.tp_retire_blk_tov = options.blockTimeoutMs;
  if (setsockopt(i.fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0 ||
      setsockopt(i.fd, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) != 0)
    return nullptr;
  setsockopt(i.fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);  // else told apart per frame
  i.ringBytes = size_t{options.blockBytes} * options.blocks;
  void* ring = mmap(nullptr, i.ringBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_LOCKED, i.fd, 0);
  if (ring == MAP_FAILED) ring = mmap(nullptr, i.ringBytes, PROT_READ | PROT_WRITE, MAP_SHARED, i.fd, 0);
  if (ring == MAP_FAILED) return nullptr;
  i.ring = static_cast<uint8_t*>(ring);
  sockaddr_ll at{};
  at.sll_family = AF_PACKET;
  at.sll_protocol = htons(ETH_P_ALL);
  at.sll_ifindex = static_cast<int>(i.ifIndex);
  if (bind(i.fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return nullptr;
  NET_BUFFER_LIST_POOL_PARAMETERS pp{};
  pp.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof pp};
  pp.fAllocateNetBuffer = TRUE;
  pp.PoolTag = kWireTag;
  i.pool = NdisAllocateNetBufferListPool(nullptr, &pp);
  if (!i.pool) return nullptr;

  Feeder::Options fo;
  fo.name = options.interface;
  fo.ifIndex = i.ifIndex;
  fo.record = false;
  fo.transmit = [&i](const uint8_t* frame, size_t bytes) { i.Transmit(frame, bytes); };
  i.adapter = std::make_unique<Feeder>(fo);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, options.interface.c_str(), IFNAMSIZ - 1);
  if (ioctl(i.fd, SIOCGIFHWADDR, &ifr) == 0)
    i.adapter->setMac(reinterpret_cast<const uint8_t*>(ifr.ifr_hwaddr.sa_data));
  *status = i.adapter->Attach();
  if (*status != NDIS_STATUS_SUCCESS) return nullptr;
  *status = i.adapter->Restart();
  if (*status != NDIS_STATUS_SUCCESS) return nullptr;
  i.thread = std::thread([&i] { i.Run(); });
  return w;
}

ndis::PacketWire::~PacketWire() {
  impl_->stop = true;
  uint64_t one = 1;
  if (write(impl_->wake, &one, sizeof one) < 0) {
    // the poll's own time-out ends the thread
  }
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->adapter.reset();  // pauses and detaches a module still attached
}

ndis::PacketWire::Counters ndis::PacketWire::counters() const {
  Counters c;
  c.received = impl_->received;
  c.passedUp = PassedUpCount(impl_->adapter->impl_.get());
  c.sent = impl_->sent;
  c.sendErrors = impl_->sendErrors;
  tpacket_stats_v3 st{};
  socklen_t len = sizeof st;
  std::lock_guard<std::mutex> g(impl_->statsMu);
  // Reading the statistics clears them in the kernel: they are summed here.
  if (getsockopt(impl_->fd, SOL_PACKET, PACKET_STATISTICS, &st, &len) == 0) impl_->drops += st.tp_drops;
  c.ringDrops = impl_->drops;
  return c;
}

ndis::Feeder& ndis::PacketWire::adapter() { return *impl_->adapter; }
