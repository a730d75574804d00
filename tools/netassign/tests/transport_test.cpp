// The UDP socket, the timer and the callback list, on loopback only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "gvcp_protocol.h"
#include "timer.h"
#include "udp_socket.h"

namespace {

using namespace std::chrono_literals;

// Counts events and lets a test wait for a number of them.
class Events {
 public:
  // The count changes under the mutex that WaitFor's predicate reads under, so an event cannot
  // slip in between a waiter's check and its sleep.
  void Add() {
    std::lock_guard<std::mutex> hold(lock_);
    ++count_;
    changed_.notify_all();
  }
  // Waits for a total, not for n further events: the count is not reset, so after WaitFor(1) the
  // second event is awaited with WaitFor(2). Returns false when the limit passes first.
  bool WaitFor(int n, std::chrono::milliseconds limit = 2000ms) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

void SendLoopback(std::uint16_t port, const std::string& payload) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(payload.size()));
  ::close(fd);
}

// Does not wait for data, so a test waits for the event of a datagram before popping it. The
// buffer is sized from the datagram at the front of the queue.
std::string Pop(tsx::CUdpSocket& s) {
  std::vector<std::uint8_t> buffer(s.GetNextSize());
  asio::ip::address from;
  std::uint16_t port = 0;
  const auto n = s.Receive(buffer.data(), from, port);
  EXPECT_EQ(from, asio::ip::address_v4::loopback());
  EXPECT_NE(port, 0);
  return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
}

class LoopbackSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port, which is why the port is read back below.
    ASSERT_TRUE(socket.Open(asio::ip::address_v4::loopback(), 0));
    // Registered before reception starts, so that no datagram can be queued without being counted.
    socket.AddCallback([this] { events.Add(); });
    ASSERT_TRUE(socket.StartReceive());
    port = socket.GetLocalPort();
    ASSERT_NE(port, 0);
  }
  tsx::CUdpSocket socket;
  Events events;
  std::uint16_t port = 0;
};

TEST_F(LoopbackSocket, QueuesDatagramsInOrderAndRunsCallbacksForEach) {
  EXPECT_EQ(socket.GetLocalEndpoint(), asio::ip::address_v4::loopback());
  SendLoopback(port, "one");
  SendLoopback(port, "two");
  ASSERT_TRUE(events.WaitFor(2));
  EXPECT_TRUE(socket.HasData());
  EXPECT_EQ(socket.GetNextSize(), 3u);
  EXPECT_EQ(Pop(socket), "one");
  EXPECT_EQ(Pop(socket), "two");
  EXPECT_FALSE(socket.HasData());
  std::uint8_t b;
  asio::ip::address from;
  std::uint16_t p = 0;
  // On an empty queue Receive reports 0 bytes, so one byte of buffer is enough here.
  EXPECT_EQ(socket.Receive(&b, from, p), 0u);
}

TEST_F(LoopbackSocket, DropsEmptyAndOversizeDatagramsAndGoesOnReceiving) {
  SendLoopback(port, "");
  SendLoopback(port, std::string(tsx::CUdpSocket::kMaxDatagram + 1, 'x'));
  SendLoopback(port, std::string(tsx::CUdpSocket::kMaxDatagram, 'y'));
  SendLoopback(port, "after");
  // Four datagrams are sent but two events are expected: the empty one and the one a byte too long
  // are dropped without a callback. Waiting for "after" shows that the drops did not end
  // reception.
  ASSERT_TRUE(events.WaitFor(2));
  EXPECT_EQ(Pop(socket), std::string(tsx::CUdpSocket::kMaxDatagram, 'y'));
  EXPECT_EQ(Pop(socket), "after");
  EXPECT_FALSE(socket.HasData());
  EXPECT_EQ(events.count(), 2);
}

TEST_F(LoopbackSocket, SendsAndReportsZeroForAFailedSend) {
  tsx::CUdpSocket sender;
  ASSERT_TRUE(sender.OpenAny(0));
  EXPECT_EQ(sender.SendTo("hi", 2, asio::ip::address_v4::loopback(), port), 2u);
  ASSERT_TRUE(events.WaitFor(1));
  EXPECT_EQ(Pop(socket), "hi");
  // An IPv6 destination on an IPv4 socket cannot be sent to.
  EXPECT_EQ(sender.SendTo("hi", 2, asio::ip::address_v6::loopback(), port), 0u);
}

TEST_F(LoopbackSocket, StopEndsReceptionForGood) {
  socket.Stop();
  SendLoopback(port, "late");
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(socket.HasData());
  EXPECT_FALSE(socket.StartReceive());
}

TEST(UdpSocket, CannotBindAnAddressOfNoInterface) {
  tsx::CUdpSocket s;
  EXPECT_FALSE(s.Open(asio::ip::make_address("192.0.2.77"), 0));
}

TEST(CallbackList, IdsStartAtOneAndCallbacksRunInOrder) {
  tsx::CallbackList list;
  std::string order;
  EXPECT_EQ(list.Add([&] { order += "a"; }), 1);
  EXPECT_EQ(list.Add([&] { order += "b"; }), 2);
  list.RunAll();
  EXPECT_EQ(order, "ab");
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { timer.AddCallback([this] { fired.Add(); }); }
  tsx::CTimer timer;
  Events fired;
};

TEST_F(TimerTest, SingleShotFiresOncePerStartAfterItsPeriod) {
  timer.singleShot = true;
  const auto start = std::chrono::steady_clock::now();
  timer.Start(100);
  ASSERT_TRUE(fired.WaitFor(1));
  // Only the lower bound is checked, as a loaded machine can delay a firing by any amount.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  // Longer than two periods of 100 ms, so a timer that repeated would have raised the count.
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(fired.count(), 1);
  timer.Start(50);
  ASSERT_TRUE(fired.WaitFor(2));
}

TEST_F(TimerTest, StopBeforeThePeriodEndsPreventsTheFiring) {
  timer.singleShot = true;
  timer.Start(200);
  std::this_thread::sleep_for(10ms);
  timer.Stop();
  timer.Start(200);
  timer.Stop();  // before the thread has even woken
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(fired.count(), 0);
}

TEST_F(TimerTest, AStartAfterAStopCountsItsPeriodFromThatStart) {
  timer.singleShot = true;
  // The first start would end 150 ms after the restart (300 - 150). A firing on that old period
  // gives a wait of about 150 ms and fails the 300 ms check. Events add up over the rounds, so
  // round 2 waits for a total of 2.
  for (int round = 1; round <= 3; ++round) {
    timer.Start(300);
    std::this_thread::sleep_for(150ms);  // the period is running
    timer.Stop();
    const auto restart = std::chrono::steady_clock::now();
    timer.Start(300);  // at once, before the timer thread has seen the stop
    ASSERT_TRUE(fired.WaitFor(round, 3000ms));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restart);
    EXPECT_GE(waited.count(), 300) << "round " << round;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fired.count(), round);
  }
}

TEST_F(TimerTest, PeriodicTimerFiresUntilStopped) {
  timer.Start(20);
  ASSERT_TRUE(fired.WaitFor(3));
  timer.Stop();
  // Lets a firing that was already under way when Stop was called finish before the count is
  // taken; the next 100 ms then span five periods.
  std::this_thread::sleep_for(60ms);
  const int settled = fired.count();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fired.count(), settled);
}

TEST(GvcpProtocol, StatusNamesAndBigEndianFields) {
  EXPECT_STREQ(gvcp::StatusName(0x0000), "GEV_STATUS_SUCCESS");
  EXPECT_STREQ(gvcp::StatusName(0x8006), "GEV_STATUS_ACCESS_DENIED");
  EXPECT_STREQ(gvcp::StatusName(0x800E), "GEV_STATUS_INVALID_HEADER");
  EXPECT_STREQ(gvcp::StatusName(0xFFFF), "GEV_STATUS_ERROR");
  EXPECT_STREQ(gvcp::StatusName(0x800F), "GEV_STATUS_UNKNOWN");
  std::uint8_t b[8];
  gvcp::WriteCommandHeader(b, 0x11, gvcp::kDiscoveryCmd, 0, 0xABCD);
  // Key 0x42, the flags 0x11, command 0x0002, length 0 and request id 0xABCD, with each 16-bit
  // field high byte first.
  const std::uint8_t expected[8] = {0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0xAB, 0xCD};
  EXPECT_EQ(std::memcmp(b, expected, 8), 0);
  gvcp::Put32(b, 0xA9FE0105);
  // The round trip alone would also pass with both functions little-endian; the first byte settles
  // the order, 0xA9 rather than 0x05.
  EXPECT_EQ(b[0], 0xA9);
  EXPECT_EQ(gvcp::Get32(b), 0xA9FE0105u);
}

}  // namespace
