// The driver stand-in from its callers' side: device files and handles, the
// transfer limits, memory transfers into the register model, the manifest,
// the stream's queues and the removal event, each through a host of the
// test's own. Requests are built here from the layouts in usbsieve/driver.h.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "gigecam/Streamer.h"
#include "usbsieve/camera.h"
#include "usbsieve/driver.h"
#include "usbsieve/host.h"
#include <test_support/scratch_folder.h>
#include <test_support/thread_signal.h>

namespace usbsieve {
namespace {

constexpr uint32_t kRw = kGenericRead | kGenericWrite;
constexpr uint32_t kTransferSize = 65576;
constexpr uint32_t kWidthRegister = 0xA000;        // big-endian, as gigecam's description has it
constexpr uint32_t kAcquisitionStart = 0xA014;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | uint64_t(Le32(p + 4)) << 32; }
void SetLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> 8 * i);
}
void SetLe64(uint8_t* p, uint64_t v) {
  SetLe32(p, uint32_t(v));
  SetLe32(p + 4, uint32_t(v >> 32));
}

CameraConfig Config(const std::string& serial, double frameRate = 200) {
  CameraConfig c;
  c.camera.identity.serialNumber = serial;
  c.camera.stream.frameRate = frameRate;
  return c;
}

// One open handle and the requests of the tests.
struct Client {
  explicit Client(const std::string& path, uint32_t access = kRw) : handle(open(path, access, 3, kOpenExisting)) {}
  ~Client() {
    if (handle != kInvalidHandle) close(handle);
  }
  bool Request(uint32_t code, const void* in = nullptr, uint32_t inLength = 0, void* out = nullptr,
               uint32_t outLength = 0) {
    uint32_t returned = 0;
    return control(handle, code, in, inLength, out, outLength, &returned);
  }
  bool Transfer(int direction, int space, uint64_t address, int32_t length, uint8_t* data = nullptr,
                uint32_t* status = nullptr) {
    std::vector<uint8_t> b(kTransferSize);
    SetLe32(&b[0], uint32_t(direction));
    SetLe32(&b[8], uint32_t(space));
    SetLe64(&b[16], address);
    SetLe32(&b[24], uint32_t(length));
    if (direction == 1 && data) std::memcpy(&b[48], data, std::size_t(length));
    const bool ok = Request(0x8000E018, b.data(), kTransferSize, b.data(), kTransferSize);
    if (status) *status = Le32(&b[28]);
    if (ok && direction == 0 && data) std::memcpy(data, &b[48], std::size_t(length));
    return ok;
  }
  bool WriteBe32(uint64_t address, uint32_t value) {
    uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return Transfer(1, 4, address, 4, b);
  }
  bool Command(uint32_t command) {
    uint8_t in[12] = {};
    SetLe32(in, command);
    return Request(0x8000E000, in, 12);
  }
  // Buffers, open, stream enable and acquisition start.
  bool StartStreaming(uint32_t buffers) {
    uint8_t count[4];
    SetLe32(count, buffers);
    uint8_t enable[4] = {1, 0, 0, 0};
    return Request(0x8000E020, count, 4) && Command(1) && Transfer(1, 2, 4, 4, enable) &&
           WriteBe32(kAcquisitionStart, 1);
  }
  bool NextFrame(uint8_t (&record)[90]) { return Request(0x80006038, nullptr, 0, record, 90); }
  std::array<uint32_t, 3> QueueState() {
    uint8_t b[12] = {};
    EXPECT_TRUE(Request(0x80006044, nullptr, 0, b, 12));
    return {Le32(b), Le32(b + 4), Le32(b + 8)};
  }
  Handle handle;
};

TEST(UsbsieveDevices, EnumerationListsAttachedCamerasAndOpenFindsThemByPath) {
  LocalHost host;
  Camera a(Config("U3V-A")), b(Config("U3V-B"));
  const std::string pa = a.plug(host), pb = b.plug(host);
  EXPECT_NE(pa, pb);
  std::vector<std::string> serials;
  for (const DeviceEntry& e : enumerate())
    if (e.path == pa || e.path == pb) serials.push_back(e.serialNumber);
  EXPECT_EQ(serials, (std::vector<std::string>{"U3V-A", "U3V-B"}));

  EXPECT_EQ(open("/dev/usbsieve/none", kRw, 3, kOpenExisting), kInvalidHandle);
  EXPECT_EQ(last_error(), error::file_not_found);
  EXPECT_EQ(open(pa, kRw, 3, 2 /* create always */), kInvalidHandle);
  EXPECT_EQ(last_error(), error::invalid_parameter);

  b.unplug();
  for (const DeviceEntry& e : enumerate()) EXPECT_NE(e.path, pb);
  EXPECT_EQ(open(pb, kRw, 3, kOpenExisting), kInvalidHandle);
}

TEST(UsbsieveDevices, ALocalHostIsTheDriverWhileItLivesThenTheOneBeforeIsAgain) {
  const std::string before = std::getenv("USBSIEVE_SOCKET") ? std::getenv("USBSIEVE_SOCKET") : "";
  ASSERT_FALSE(before.empty()) << "a test program runs with a driver socket of its own";
  {
    LocalHost outer;
    const std::string outer_socket = std::getenv("USBSIEVE_SOCKET");
    EXPECT_NE(outer_socket, before);
    { LocalHost inner; }
    ASSERT_NE(std::getenv("USBSIEVE_SOCKET"), nullptr);
    EXPECT_EQ(std::getenv("USBSIEVE_SOCKET"), outer_socket);
  }
  ASSERT_NE(std::getenv("USBSIEVE_SOCKET"), nullptr);
  EXPECT_EQ(std::getenv("USBSIEVE_SOCKET"), before);
}

// A local host's socket folder goes with it, also after a session ran and
// the host was stopped first.
TEST(UsbsieveDevices, ALocalHostLeavesNoFolderBehind) {
  std::string folder;
  {
    LocalHost host;
    ASSERT_TRUE(host.ok());
    folder = host.socketPath().substr(0, host.socketPath().rfind('/'));
    Camera camera(Config("U3V-GONE"));
    const Handle h = open(camera.plug(host), kRw, 3, kOpenExisting);
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_TRUE(close(h));
    host.stop();
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the folder lives as long as the host";
  }
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

TEST(UsbsieveDevices, CodesNeedTheAccessTheirAccessBitsName) {
  LocalHost host;
  Camera camera(Config("U3V-ACC"));
  Client reader(camera.plug(host), kGenericRead);
  uint8_t record[90] = {};
  EXPECT_FALSE(reader.Request(0x8000A03C, record, 90));  // write access
  EXPECT_EQ(last_error(), error::access_denied);
  EXPECT_FALSE(reader.Transfer(0, 4, kWidthRegister, 4));  // read and write
  EXPECT_EQ(last_error(), error::access_denied);
  uint8_t state[12];
  EXPECT_TRUE(reader.Request(0x80006044, nullptr, 0, state, 12));  // read
  EXPECT_FALSE(reader.Request(0x800060FC));                       // no such request
  EXPECT_EQ(last_error(), error::invalid_function);
  EXPECT_FALSE(control(0x7FFFFFFF, 0x80006044, nullptr, 0, state, 12, nullptr));
  EXPECT_EQ(last_error(), error::invalid_handle);
}

TEST(UsbsieveDevices, ShortBuffersAreRefusedAndLeftAsTheyWere) {
  LocalHost host;
  Camera camera(Config("U3V-SHORT"));
  Client client(camera.plug(host));
  struct Case {
    uint32_t code, inLength, outLength;
  };
  const Case cases[] = {
      {0x80006044, 0, 0},   // queue state: 12 out
      {0x80006044, 0, 8},
      {0x80006048, 0, 31},  // statistics: 32 out
      {0x80006038, 0, 89},  // frame record: 90 out
      {0x8000E020, 3, 0},   // buffer count: 4 in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code << " in " << c.inLength << " out " << c.outLength);
    uint8_t in[16] = {4}, out[96];
    std::memset(out, 0xAB, sizeof out);
    EXPECT_FALSE(client.Request(c.code, in, c.inLength, out, c.outLength));
    EXPECT_EQ(last_error(), error::insufficient_buffer);
    for (uint8_t b : out) ASSERT_EQ(b, 0xAB);
  }
}

TEST(UsbsieveTransfers, LengthsBeyondTheCameraLimitsAreRefused) {
  LocalHost host;
  struct Case {
    uint32_t maxCommand, maxAck;
    int direction;
    int32_t length;
    bool accepted;
  };
  const Case cases[] = {
      {12 + 65535, 12 + 65535, 1, 65527, true},   // 8 bytes of address before the data
      {12 + 65535, 12 + 65535, 1, 65528, false},
      {12 + 65535, 12 + 65535, 0, 65528, true},   // as much as the request carries
      {12 + 65535, 12 + 65535, 0, 65529, false},
      {12 + 8 + 512, 12 + 256, 1, 512, true},
      {12 + 8 + 512, 12 + 256, 1, 516, false},
      {12 + 8 + 512, 12 + 256, 0, 256, true},
      {12 + 8 + 512, 12 + 256, 0, 260, false},
      {12 + 65535, 12 + 65535, 0, 0, false},
      {12 + 65535, 12 + 65535, 2, 4, false},      // no such direction
  };
  for (const Case& c : cases) {
    CameraConfig config = Config("U3V-LIM");
    config.maxCommandTransfer = c.maxCommand;
    config.maxAckTransfer = c.maxAck;
    Camera camera(config);
    Client client(camera.plug(host));
    // Device memory from the description's start: readable throughout and
    // read-only, so an accepted write is refused by the register model.
    std::vector<uint8_t> data(std::size_t(std::max(c.length, 1)));
    uint32_t status = 0;
    const bool ok = client.Transfer(c.direction, 4, 0x00100000, c.length, data.data(), &status);
    SCOPED_TRACE(::testing::Message() << "direction " << c.direction << " length " << c.length);
    // Accepted: the register model answered (the description ends and is
    // read-only, so long transfers stop there with its status).
    EXPECT_EQ(ok || status != 0, c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(last_error(), error::invalid_parameter);
      EXPECT_EQ(camera.counters().refused, 1u);
    }
  }
}

TEST(UsbsieveTransfers, DeviceMemoryIsTheRegisterModel) {
  LocalHost host;
  Camera camera(Config("U3V-MEM"));
  Client client(camera.plug(host));
  uint8_t b[4] = {};
  ASSERT_TRUE(client.Transfer(0, 4, kWidthRegister, 4, b));
  EXPECT_EQ(b[2] << 8 | b[3], 640);
  ASSERT_TRUE(client.WriteBe32(kWidthRegister, 320));
  EXPECT_EQ(camera.readRegister(kWidthRegister), 320u);

  uint32_t status = 0;
  uint8_t serial[16] = {};
  ASSERT_TRUE(client.Transfer(0, 4, 0xD8, 16, serial));  // the identity registers
  EXPECT_STREQ(reinterpret_cast<char*>(serial), "U3V-MEM");
  EXPECT_FALSE(client.Transfer(1, 4, 0x48, 4, b, &status));  // manufacturer name: read-only
  EXPECT_EQ(status, 0x8004u);
  EXPECT_FALSE(client.Transfer(0, 4, 0x7FF0, 4, b, &status));  // nothing there
  EXPECT_EQ(status, 0x8003u);
  EXPECT_FALSE(client.Transfer(0, 3, 0, 4, b));  // no such register space
  EXPECT_FALSE(client.Transfer(1, 2, 0, 4, b));  // only the control register is writable
}

TEST(UsbsieveManifest, OneEntryPointsAtTheDescriptionInDeviceMemory) {
  LocalHost host;
  for (bool zipped : {false, true}) {
    CameraConfig config = Config("U3V-MAN");
    config.camera.zipXml = zipped;
    Camera camera(config);
    Client client(camera.plug(host));
    uint8_t entry[72] = {};
    ASSERT_TRUE(client.Request(0x8000E01C, entry, 72, entry, 72));
    EXPECT_EQ(Le32(entry + 8), 1u);
    std::memset(entry, 0, sizeof entry);
    entry[8] = 1;
    ASSERT_TRUE(client.Request(0x8000E01C, entry, 72, entry, 72));
    EXPECT_EQ((Le32(entry + 28) >> 10) & 0x3F, zipped ? 1u : 0u);
    const uint64_t address = Le64(entry + 32), size = Le64(entry + 40);
    std::vector<uint8_t> file(size);
    ASSERT_TRUE(client.Transfer(0, 4, address, int32_t(size), file.data()));
    if (zipped) {
      EXPECT_EQ(file[0], 'P');
      EXPECT_EQ(file[1], 'K');
    } else {
      EXPECT_EQ(std::string(file.begin(), file.end()), gigecam::DefaultDescription());
    }
    entry[8] = 2;
    EXPECT_FALSE(client.Request(0x8000E01C, entry, 72, entry, 72));
    EXPECT_EQ(last_error(), error::no_more_items);
  }
}

TEST(UsbsieveStream, FramesFillTheBuffersOnlyOnceEverySwitchIsOn) {
  LocalHost host;
  Camera camera(Config("U3V-STR", 500));
  Client client(camera.plug(host));
  uint8_t record[90];
  EXPECT_FALSE(client.NextFrame(record));
  EXPECT_FALSE(client.Command(1));  // nothing prepared to open
  EXPECT_EQ(last_error(), error::not_ready);

  ASSERT_TRUE(client.WriteBe32(kWidthRegister, 64));
  ASSERT_TRUE(client.WriteBe32(kWidthRegister + 4, 8));  // height
  uint8_t count[4] = {3, 0, 0, 0};
  ASSERT_TRUE(client.Request(0x8000E020, count, 4));
  ASSERT_TRUE(client.Command(1));
  ASSERT_TRUE(client.WriteBe32(kAcquisitionStart, 1));
  EXPECT_FALSE(camera.streaming());  // the streaming interface is still disabled
  uint8_t enable[4] = {1, 0, 0, 0};
  ASSERT_TRUE(client.Transfer(1, 2, 4, 4, enable));
  EXPECT_TRUE(camera.streaming());

  // Three buffers and nobody taking frames: full, and the rest are lost.
  ASSERT_TRUE(camera.waitFor([](const Counters& c) { return c.frames == 3 && c.lost > 0; }, std::chrono::seconds(5)));
  EXPECT_EQ(client.QueueState(), (std::array<uint32_t, 3>{0, 1, 3}));
  uint8_t stats[32];
  ASSERT_TRUE(client.Request(0x80006048, nullptr, 0, stats, 32));
  EXPECT_GE(Le64(stats), 1u);      // lost images
  EXPECT_EQ(Le64(stats + 8), 3u);  // leaders
  EXPECT_EQ(Le64(stats + 24), 3u); // trailers

  ASSERT_TRUE(client.NextFrame(record));
  EXPECT_EQ(Le32(record + 16), 1u);  // the first frame
  EXPECT_EQ(Le32(record + 56), 64u);
  EXPECT_EQ(Le32(record + 60), 8u);
  EXPECT_EQ(Le32(record + 28), 64u * 8);
  const auto* data = reinterpret_cast<const uint8_t*>(uintptr_t(Le64(record + 20)));
  EXPECT_TRUE(gigecam::Streamer::IsIntact(data, Le32(record + 28)));
  EXPECT_EQ(gigecam::Streamer::FrameNumberOf(data, Le32(record + 28)), 0u);

  // Hold it: the next frame is the oldest now; the held one comes back by
  // its held flag only.
  uint8_t held[90];
  std::memcpy(held, record, 90);
  ASSERT_TRUE(client.Request(0x8000E040, held, 90, held, 90));
  EXPECT_EQ(Le32(held + 82), 1u);
  uint8_t second[90];
  ASSERT_TRUE(client.NextFrame(second));
  EXPECT_EQ(Le32(second + 16), 2u);
  EXPECT_FALSE(client.Request(0x8000A03C, record, 90));  // held flag clear: not a queued frame
  ASSERT_TRUE(client.Request(0x8000A03C, held, 90));
  EXPECT_FALSE(client.Request(0x8000A03C, held, 90));    // given back already

  ASSERT_TRUE(client.Request(0x80002030));  // stopped: no frame comes in between
  EXPECT_FALSE(camera.streaming());
  ASSERT_TRUE(client.Request(0x80002028));  // reset: the queue empties
  EXPECT_EQ(client.QueueState()[2], 0u);
  ASSERT_TRUE(client.Request(0x80002024));
  EXPECT_FALSE(client.Request(0x80002024));
}

TEST(UsbsieveStream, ClosingTheOwnerHandleEndsItsStream) {
  LocalHost host;
  Camera camera(Config("U3V-OWN", 500));
  const std::string path = camera.plug(host);
  Client other(path);
  {
    Client owner(path);
    ASSERT_TRUE(owner.StartStreaming(4));
    ASSERT_TRUE(camera.waitForFrames(1, std::chrono::seconds(5)));
  }
  EXPECT_FALSE(camera.streaming());
  uint8_t record[90];
  EXPECT_FALSE(other.NextFrame(record));
}

TEST(UsbsieveEvents, RemovalEndsTheWaitOfEveryHandleOnce) {
  LocalHost host;
  Camera camera(Config("U3V-EVT"));
  const std::string path = camera.plug(host);
  Client first(path), second(path);
  const auto wait = [](Client& c) {
    return std::async(std::launch::async, [&c] {
      uint8_t b[8] = {};
      const bool ok = c.Request(0x8000E04C, b, 8, b, 8);
      return std::make_pair(ok ? Le32(b + 4) : 0u, ok ? 0u : last_error());
    });
  };
  auto a = wait(first), b = wait(second);
  EXPECT_EQ(a.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  camera.unplug();
  EXPECT_EQ(a.get(), std::make_pair(1u, 0u));
  EXPECT_EQ(b.get(), std::make_pair(1u, 0u));
  EXPECT_EQ(wait(first).get(), std::make_pair(0u, error::device_removed));
  uint8_t state[12];
  EXPECT_FALSE(first.Request(0x80006044, nullptr, 0, state, 12));
  EXPECT_EQ(last_error(), error::device_removed);
}

TEST(UsbsieveEvents, AnEndRequestOrACloseEndsAPendingWaitWithoutAnEvent) {
  LocalHost host;
  Camera camera(Config("U3V-END"));
  const std::string path = camera.plug(host);
  Client control(path);
  const auto pendingWait = [&](Client& waiter) {
    auto result = std::async(std::launch::async, [&waiter] {
      uint8_t out[8] = {};
      return waiter.Request(0x8000E04C, out, 8, out, 8) ? 0u : last_error();
    });
    EXPECT_TRUE(camera.waitFor([](const Counters& c) { return c.pendingWaits == 1; }, std::chrono::seconds(5)));
    return result;
  };
  uint8_t two[8] = {2}, one[8] = {1};
  Client waiter(path);
  auto ended = pendingWait(waiter);
  EXPECT_FALSE(control.Request(0x8000E050, one, 8));  // only 2 ends waits
  EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(10)), std::future_status::timeout);
  ASSERT_TRUE(control.Request(0x8000E050, two, 8));
  EXPECT_EQ(ended.get(), error::operation_aborted);

  Client closing(path);
  auto closed = pendingWait(closing);
  close(closing.handle);
  EXPECT_EQ(closed.get(), error::operation_aborted);
  closing.handle = kInvalidHandle;
  EXPECT_EQ(camera.counters().eventWaits, 0u);
}

using namespace std::chrono_literals;

// Whether thread `tid` of this process is blocked in system call `number`.
// The driver's host as its socket shows it: records of a 56-byte header
// (type, code, handle, lengths, flags, error, bytes returned, reserved,
// value, memory bytes) and their data.
struct WireHeader {
  uint32_t type, code;
  uint64_t handle;
  uint32_t inLength, outLength, flags, error, returned, reserved;
  uint64_t value, bytes;
};
static_assert(sizeof(WireHeader) == 56, "the wire's header");
constexpr uint32_t kReplyType = 7;

// A program whose first open waits for room in the host's queue of new
// connections, cut by a signal meanwhile, opens once the host takes it.
TEST(UsbsieveDevices, AnOpenWhoseConnectASignalCutConnectsOnceTheHostHasRoom) {
  const test_support::scratch_folder folder("usbsieve-connect");
  const std::string path = folder.file("driver");
  struct Socket {
    const char* before = std::getenv("USBSIEVE_SOCKET");
    const std::string restore = before ? before : "";
    explicit Socket(const std::string& path) { setenv("USBSIEVE_SOCKET", path.c_str(), 1); }
    ~Socket() { before ? setenv("USBSIEVE_SOCKET", restore.c_str(), 1) : unsetenv("USBSIEVE_SOCKET"); }
  } socketPath(path);
  test_support::full_unix_listener listener(path);

  test_support::application_signal signal;
  std::atomic<pid_t> tid{0};
  Handle handle = kInvalidHandle;
  std::thread opening([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    handle = open("/dev/usbsieve/0", kRw, 3, kOpenExisting);
  });
  const bool waiting = test_support::wait_for([&] { return tid && test_support::blocked_in(tid, SYS_connect); }, 30s);
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(waiting && signal.interrupt(tid));
  const int s = listener.accept_next(30s);
  EXPECT_GE(s, 0) << "the program gave up";
  // The hello, then the open: each answered with its value (a session, a
  // handle).
  for (uint64_t value : {uint64_t{1}, uint64_t{9}}) {
    uint8_t request[1024];
    if (s < 0 || recv(s, request, sizeof request, 0) < ssize_t(sizeof(WireHeader))) break;
    WireHeader reply{};
    reply.type = kReplyType;
    reply.value = value;
    send(s, &reply, sizeof reply, MSG_NOSIGNAL);
  }
  opening.join();
  EXPECT_NE(handle, kInvalidHandle);
  if (s >= 0) ::close(s);  // the host goes: the handle's session is lost
  if (handle != kInvalidHandle) close(handle);
}

}  // namespace
}  // namespace usbsieve
