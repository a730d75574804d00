// The driver under threads: a handle closed while its requests are in
// progress, and two devices streaming at once on the real clock with lost
// packets, a camera answering the resend requests, slot timers firing and
// control calls that drop the lock to map and unmap frames. Run clean
// under ThreadSanitizer too.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "harness.h"

namespace {

using namespace pst;
using namespace pktsieve;

// Cleanup runs at once while requests are in progress: it waits for the
// channel they hold, frees it and removes the caller's mappings in the
// caller's context; the close itself comes after the requests returned.
TEST_F(Driver, CloseWhileRequestsAreInProgress) {
  ASSERT_EQ(SetPort(kPort), STATUS_SUCCESS);
  ASSERT_EQ(Create(kCamera, 4, 2), STATUS_SUCCESS);
  for (uint16_t b = 1; b <= 3; ++b) SendImage(Image(b, 64, 64, 1024, b));
  std::atomic<int> calls{0};
  std::atomic<bool> closed{false};
  std::mutex mu;
  std::set<uint64_t> mapped;
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&, t] {
      while (!closed) {
        FrameDescriptor d;
        if (GetFrame(&d) == STATUS_SUCCESS) {
          std::lock_guard<std::mutex> g(mu);
          mapped.insert(d.data);
        }
        QueueStateIo q{0, kCamera, uint32_t(t % 2), 0, 0, {}};
        Call(kQueueState, q, &q, sizeof q);
        uint64_t v;
        Call(kGetChannelParameter, ChannelGetIn{kCamera, kChannelFrameCount, 0}, &v, 8);
        ++calls;
      }
    });
  while (calls < 200) std::this_thread::yield();
  EXPECT_EQ(dev->Close(), STATUS_SUCCESS);
  // Every request from now on is refused by the closed handle.
  FrameDescriptor d;
  EXPECT_EQ(GetFrame(&d), STATUS_INVALID_PARAMETER);
  closed = true;
  for (auto& t : callers) t.join();
  ASSERT_FALSE(mapped.empty());
  for (uint64_t a : mapped) EXPECT_FALSE(proc.Contains(reinterpret_cast<void*>(a), 1)) << "still mapped";
  for (const ndis::PoolUse& u : ndis::PoolOutstanding())
    EXPECT_TRUE(u.tag != PoolTag("VqDL") && u.tag != PoolTag("VqDT")) << ndis::TagText(u.tag);
  dev.reset();
}

// A handle closed while another thread of its process creates channels on
// it: a create that was already on its way when the cleanup began creates
// nothing, so no channel outlives the handle and every key comes free.
TEST_F(Driver, ChannelsCreatedWhileTheHandleClosesDoNotOutliveIt) {
  for (uint32_t round = 0; round < 1000; ++round) {
    std::unique_ptr<ndis::DeviceHandle> h = Open(proc);
    ASSERT_TRUE(h);
    const uint32_t base = 0x0A000000 + 4 * round;
    std::atomic<int> created{0};
    std::atomic<bool> stop{false};
    // Two threads, each creating and deleting a channel of its own.
    std::vector<std::thread> creators;
    for (uint32_t t = 0; t < 2; ++t)
      creators.emplace_back([&, t] {
        for (uint32_t n = 0; !stop; ++n) {
          const uint32_t key = base + 2 * t + n % 2;
          if (Create(key, 1, 1, h.get()) == STATUS_SUCCESS) ++created;
          Call(kDeleteChannel, KeyIn{base + 2 * t + (n + 1) % 2}, nullptr, 0, nullptr, h.get());
        }
      });
    while (created == 0) std::this_thread::yield();
    EXPECT_EQ(h->Close(), STATUS_SUCCESS);
    stop = true;
    for (auto& c : creators) c.join();
    for (uint32_t key = base; key < base + 4; ++key) {
      ASSERT_EQ(Create(key, 1), STATUS_SUCCESS) << "round " << round << ": a channel of the closed handle is left";
      ASSERT_EQ(Call(kDeleteChannel, KeyIn{key}), STATUS_SUCCESS);
    }
  }
}

// A camera on the feeder: it streams its frames with some first sends
// withheld and answers the driver's resend requests from the frames it has
// sent.
class Camera {
 public:
  Camera(Driver& d, uint32_t address, uint32_t width) : d_(d), address_(address), width_(width) {}

  Image Frame(uint16_t block) const { return Image(block, width_, 8, 64, block); }
  // Sends frame `block`, withholding every 13th packet of the stream.
  void Stream(uint16_t block) {
    Image img = Frame(block);
    {
      std::lock_guard<std::mutex> g(mu_);
      sent_.insert_or_assign(block, img);
    }
    for (uint32_t id = 0; id <= img.payloads() + 1; ++id)
      if (++packets_ % 13 != 0) Send(img.Get(id));
  }
  // Answers a resend request sent to this camera.
  void Answer(const Bytes& request) {
    auto be = [&](size_t at, int n) {
      uint32_t v = 0;
      for (int i = 0; i < n; ++i) v = v << 8 | request[at + i];
      return v;
    };
    if (request.size() < 62 || be(30, 4) != address_) return;
    uint16_t block = uint16_t(be(52, 2));
    Image img = Frame(block);
    {
      std::lock_guard<std::mutex> g(mu_);
      auto it = sent_.find(block);
      if (it == sent_.end()) return;
      img = it->second;
    }
    for (uint32_t id = be(55, 3); id <= be(59, 3) && id <= img.payloads() + 1; ++id) Send(img.Get(id));
  }

 private:
  void Send(const Bytes& gvsp) {
    Wire w;
    w.src = address_;
    Bytes f = w.Frame(gvsp);
    d_.feeder->ReceiveOne(Packet{f});
  }
  Driver& d_;
  uint32_t address_, width_;
  uint64_t packets_ = 0;
  std::mutex mu_;
  std::map<uint16_t, Image> sent_;
};

TEST_F(Driver, TwoDevicesStreamWithTimersAndControlCallsAtOnce) {
  // Resend waits of about two milliseconds.
  ASSERT_EQ(SetParameter(kPacketResendTimeout, 500), STATUS_SUCCESS);
  ASSERT_EQ(SetParameter(kPacketResendResponseTimeoutUs, 500), STATUS_SUCCESS);
  ASSERT_EQ(SetParameter(kMaxResendPacketRetry, 50), STATUS_SUCCESS);
  ASSERT_EQ(SetPort(kPort), STATUS_SUCCESS);
  constexpr uint32_t kKeys[2] = {kCamera, kCamera + 1};
  constexpr uint32_t kWidths[2] = {64, 96};
  constexpr uint16_t kFrames = 150;
  std::vector<std::unique_ptr<Camera>> cameras;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Create(kKeys[i], 6), STATUS_SUCCESS);
    ASSERT_EQ(SetChannelValue(kChannelPacketResend, 1, kKeys[i]), STATUS_SUCCESS);
    cameras.push_back(std::make_unique<Camera>(*this, kKeys[i], kWidths[i]));
  }

  std::atomic<bool> done{false};
  // The resend requests leave below the filter; the cameras answer them.
  std::thread responder([&] {
    size_t seen = 0;
    while (!done) {
      auto sent = feeder->sent();
      for (; seen < sent.size(); ++seen)
        for (auto& c : cameras) c->Answer(sent[seen]);
      std::this_thread::yield();
    }
  });

  struct Tally {
    std::mutex mu;
    std::condition_variable cv;
    int finished = 0;  // delivered or given up
    int delivered = 0, bad = 0;
  } tally[2];
  auto finishedCount = [&](int i) {
    uint64_t lost = ChannelValue(kChannelLostImages, kKeys[i]);
    std::lock_guard<std::mutex> g(tally[i].mu);
    return tally[i].delivered + int(lost);
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // The camera keeps at most three frames ahead of what is finished.
    threads.emplace_back([&, i] {
      for (uint16_t b = 1; b <= kFrames; ++b) {
        while (finishedCount(i) < b - 3 && !done) std::this_thread::yield();
        cameras[i]->Stream(b);
      }
    });
    // The application takes, checks, sometimes holds, and gives back.
    threads.emplace_back([&, i] {
      std::vector<uint32_t> held;
      while (finishedCount(i) < kFrames && !done) {
        FrameDescriptor d;
        if (GetFrame(&d, kKeys[i]) != STATUS_SUCCESS) {
          std::this_thread::yield();
          continue;
        }
        bool good = Read(d) == cameras[i]->Frame(uint16_t(d.blockId)).pixels;
        if (d.blockId % 5 == 0 && Call(kHoldFrame, KeyIndexIn{kKeys[i], d.bufferIndex}) == STATUS_SUCCESS)
          held.push_back(d.bufferIndex);
        else
          EXPECT_EQ(Call(kReleaseFrame, KeyIndexIn{kKeys[i], d.bufferIndex}), STATUS_SUCCESS);
        if (held.size() == 2) {
          for (uint32_t h : held) EXPECT_EQ(Call(kReleaseFrame, KeyIndexIn{kKeys[i], h}), STATUS_SUCCESS);
          held.clear();
        }
        std::lock_guard<std::mutex> g(tally[i].mu);
        ++tally[i].delivered;
        if (!good) ++tally[i].bad;
      }
      for (uint32_t h : held) Call(kReleaseFrame, KeyIndexIn{kKeys[i], h});
    });
  }
  // A deadline for a stuck stream, so that a failure shows as one.
  std::thread watchdog([&] {
    for (int n = 0; n < 6000 && !(finishedCount(0) >= kFrames && finishedCount(1) >= kFrames); ++n)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done = true;
  });
  for (auto& t : threads) t.join();
  done = true;
  watchdog.join();
  responder.join();

  EXPECT_GT(Param(kPacketResendsAmount), 0u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(finishedCount(i), kFrames) << "device " << i;
    EXPECT_EQ(tally[i].bad, 0) << "device " << i;
    // Every lost packet was asked for and came: frames are only given up
    // when a slot or buffer runs out.
    EXPECT_GE(tally[i].delivered, kFrames * 9 / 10) << "device " << i;
  }
}

}  // namespace
