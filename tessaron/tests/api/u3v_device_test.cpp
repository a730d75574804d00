// USB3 Vision cameras of the simulated driver through the camera API: they
// join the device list in discovery, connect with the description of their
// manifest, stream at once through the USB3 Vision engine, refuse writes
// above one transfer before the driver sees them, and a removed camera is
// marked disconnected with its serial number sent to the sink.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "api/ApiFixture.h"
#include "gigecam/Streamer.h"
#include "usbsieve/camera.h"
#include "usbsieve/host.h"

namespace tsx {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Each test plugs simulated cameras into the rig's own driver host, runs a discovery, and then
// drives the devices found, so that what the API returns can be compared with what the camera
// counted on its side. The serial number given here is the key by which the tests look up their
// devices. WaitingSink collects logs and messages that arrive from other threads, to be waited for
// or counted afterwards. The order is plug, Discover, Connect, then features. The cameras are
// locals of the test body and so are gone before the rig's host, sink and API object.
usbsieve::CameraConfig U3VConfig(const std::string& serial) {
  usbsieve::CameraConfig c;
  c.camera.identity.serialNumber = serial;
  c.camera.identity.modelName = "Ulvor U3 Sim";
  // At 200 frames per second the 20 frames of the streaming test take about 0.1 s, far below its 5
  // s limit for each wait.
  c.camera.stream.frameRate = 200;
  return c;
}

// Messages and device events as they arrive, waited for by predicate.
class WaitingSink : public ICallbackEvent {
 public:
  void OnDeviceConnected(IDevice*) override {}
  void OnDeviceDisconnected(IDevice*) override {}
  void OnLog(IDevice*, CLogRecord record) override { Add(record.text); }
  // The prefix keeps a posted serial number apart from a log record with the same text, since both
  // land in one list.
  void OnMessage(IDevice*, std::string text) override { Add("message: " + text); }
  // The predicate is checked before the first sleep, so a text that came earlier counts as well.
  // Texts are matched whole and are not removed; false means that the timeout passed without a
  // match.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return Count(text) > 0; });
  }
  std::size_t Seen(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Count(text);
  }

 private:
  void Add(std::string text) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_texts.push_back(std::move(text));
    }
    // Notified after the lock is released, so that a woken waiter need not block on it again.
    m_arrived.notify_all();
  }
  // The caller holds m_mutex. Locking it here would lock it twice, as WaitFor and Seen already
  // have it.
  std::size_t Count(const std::string& text) const { return std::size_t(std::count(m_texts.begin(), m_texts.end(), text)); }
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<std::string> m_texts;
};

// The camera API in a namespace of its own (discovery broadcasts there) and
// simulated USB3 Vision cameras plugged into a driver host of the test's.
struct U3VRig : ::testing::Test {
  // Members are destroyed in reverse order of declaration: api, net, sink and last this host.
  // Moving the lines changes that order.
  usbsieve::LocalHost host;  // outlives the API's handles
  void SetUp() override {
    TSX_REQUIRE_NETNS();
    net = std::make_unique<LoopbackNetwork>(0);
    api = StartApi(net->ns());
    api->RegisterCallback(&sink);
  }
  void TearDown() override {
    // TearDown also runs when SetUp ended early, and api is then still null.
    if (api) api->UnregisterCallback();
  }
  // Filters 0 and 1 find the USB3 Vision cameras, filter 2 passes them over.
  void Discover(int32_t filter = 0) { api->FindAllDevices(0.1, kFlagAckRequiredAndBroadcast, filter); }
  // A serial number that is not listed gives null, and the cast keeps it null, so callers can test
  // the result.
  CDevice* BySerial(const std::string& serial) { return static_cast<CDevice*>(api->GetDeviceBySerialNumber(serial)); }
  // The camera of that serial number, discovered and connected; null when
  // either fails.
  CDevice* Connected(const std::string& serial) {
    // The camera has to be plugged in before this call. A test with two cameras calls Connected
    // twice and goes on using the first pointer, so a new discovery must keep devices that are
    // already listed.
    Discover();
    CDevice* d = BySerial(serial);
    return d && d->Connect() ? d : nullptr;
  }
  WaitingSink sink;  // outlives the API, whose tasks may still report
  std::unique_ptr<LoopbackNetwork> net;
  std::unique_ptr<CTessaronAPI> api;
};

TEST_F(U3VRig, DriverCamerasJoinTheDeviceListOnceAndLeaveTheNetworkWhenGone) {
  usbsieve::Camera a(U3VConfig("U3V-1")), b(U3VConfig("U3V-2"));
  a.plug(host);
  b.plug(host);
  Discover();
  Discover();
  ASSERT_EQ(api->GetAllDevices().size(), 2u) << "a second discovery finds the same cameras";
  for (const char* serial : {"U3V-1", "U3V-2"}) {
    CDevice* d = BySerial(serial);
    ASSERT_NE(d, nullptr) << serial;
    EXPECT_EQ(d->GetDeviceType(), kDeviceTypeU3V);
    EXPECT_TRUE(d->IsU3VDevice());
    EXPECT_TRUE(d->IsOnNetwork());
    EXPECT_EQ(d->GetModelName(), "Ulvor U3 Sim");
    // A USB camera has no network address, so both are reported as 0.
    EXPECT_EQ(d->GetMacAddress(), 0u);
    EXPECT_EQ(d->GetIpAddress(), 0u);
  }
  Discover(2);  // GigE Vision devices only
  // A discovery that does not find a device only clears its on-network mark. The entry stays in
  // the list, which is why the lookup can be dereferenced here.
  EXPECT_FALSE(BySerial("U3V-1")->IsOnNetwork());
  Discover(1);
  EXPECT_TRUE(BySerial("U3V-1")->IsOnNetwork());

  b.unplug();
  Discover();
  EXPECT_FALSE(BySerial("U3V-2")->IsOnNetwork());
  EXPECT_FALSE(BySerial("U3V-2")->Connect());
  EXPECT_EQ(api->GetLastError(true), kErrorDeviceNotFound);
  // An unplugged camera stays listed as well until it is deleted explicitly; that takes the list
  // from two devices to one.
  api->DeleteU3VDevice(BySerial("U3V-2"));
  EXPECT_EQ(api->GetAllDevices().size(), 1u);
}

TEST_F(U3VRig, TwoCamerasStreamAtOnceThroughTheEngine) {
  usbsieve::Camera a(U3VConfig("U3V-A")), b(U3VConfig("U3V-B"));
  a.plug(host);
  b.plug(host);
  Discover();
  CDevice* devices[2] = {BySerial("U3V-A"), BySerial("U3V-B")};
  for (CDevice* d : devices) {
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->Connect());
    EXPECT_EQ(d->GetDescriptionUrl(), "genicamCamera");
    // Set before the acquisition starts, so that all frames have the size checked below: 64 * 16 =
    // 1024 bytes at one byte per pixel.
    ASSERT_TRUE(d->SetIntegerNodeValue("Width", 64));
    ASSERT_TRUE(d->SetIntegerNodeValue("Height", 16));
  }
  // The two consumer threads only count their failures here; the test's thread judges the sum
  // after both joins.
  std::atomic<int> bad{0};
  const auto consume = [&](CDevice* d) {
    if (!d->CommandNodeExecute("AcquisitionStart")) ++bad;
    // Starting from 0 requires the first image ID to be at least 1. Later IDs must rise but may
    // skip: 3 then 5 passes, 3 then 3 counts as bad.
    uint32_t last = 0;
    for (int n = 0; n < 20; ++n) {
      IImageInfo* image = nullptr;
      if (!d->WaitForImage(5.0, 0) || !d->GetImageInfo(&image, 0)) {
        ++bad;
        return;
      }
      const uint8_t* data = image->GetRawData(0);
      if (image->GetWidth() != 64 || image->GetHeight() != 16 || image->GetRawDataSize() != 64 * 16 ||
          !gigecam::Streamer::IsIntact(data, image->GetRawDataSize()) || image->GetImageID() <= last)
        ++bad;
      last = image->GetImageID();
      // Popping gives the image back, so its data and ID are read before this line.
      if (!d->PopImage(image)) ++bad;
    }
    if (!d->CommandNodeExecute("AcquisitionStop")) ++bad;
  };
  std::thread ta(consume, devices[0]), tb(consume, devices[1]);
  ta.join();
  tb.join();
  EXPECT_EQ(bad, 0);
  EXPECT_FALSE(a.streaming());
  EXPECT_GE(a.counters().frames, 20u);
  EXPECT_GE(b.counters().frames, 20u);

  // The statistics node map reads the engine's record of each device.
  int64_t leaders = 0;
  ASSERT_TRUE(devices[0]->GetStatisticsNode("LeaderPackets").GetIntegerNodeValue(leaders));
  // Both counts are at rest once the acquisition has stopped, so they can be compared for
  // equality: one leader for each frame sent.
  EXPECT_EQ(uint64_t(leaders), a.counters().frames);
  ASSERT_TRUE(devices[0]->GetStatisticsNode("ResetAll").CommandNodeExecute());
  ASSERT_TRUE(devices[0]->GetStatisticsNode("LeaderPackets").GetIntegerNodeValue(leaders));
  EXPECT_EQ(leaders, 0);

  // The driver's stream was enabled and disabled around each acquisition.
  EXPECT_EQ(sink.Seen("TessaronAPI: StreamEnable/AcqStart."), 2u);
  EXPECT_EQ(sink.Seen("TessaronAPI: Return from StreamDisable/AcqStop."), 2u);

  CFrameRecord* frame = nullptr;
  EXPECT_FALSE(api->GetNextImage(devices[0], &frame, 1));
  EXPECT_EQ(sink.Seen("TessaronAPI: Stream from multiple channels is not supported for U3V devices."), 1u);
  for (CDevice* d : devices) EXPECT_TRUE(d->Disconnect());
}

TEST_F(U3VRig, AHeldImageKeepsItsFrameUntilItIsPopped) {
  usbsieve::Camera camera(U3VConfig("U3V-HOLD"));
  camera.plug(host);
  CDevice* d = Connected("U3V-HOLD");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->SetIntegerNodeValue("Width", 32));
  ASSERT_TRUE(d->SetIntegerNodeValue("Height", 8));
  ASSERT_TRUE(d->CommandNodeExecute("AcquisitionStart"));
  IImageInfo* first = nullptr;
  ASSERT_TRUE(d->WaitForImage(5.0, 0));
  ASSERT_TRUE(d->GetImageInfo(&first, 0));
  const uint32_t firstId = first->GetImageID();
  // Holding sets this image aside: the next wait and GetImageInfo yield another one, while this
  // one stays readable until it is popped.
  ASSERT_TRUE(d->HoldImage(first));
  IImageInfo* second = nullptr;
  ASSERT_TRUE(d->WaitForImage(5.0, 0));
  ASSERT_TRUE(d->GetImageInfo(&second, 0));
  EXPECT_NE(second, first);
  EXPECT_GT(second->GetImageID(), firstId);
  EXPECT_TRUE(d->PopImage(second));
  ASSERT_TRUE(d->CommandNodeExecute("AcquisitionStop"));
  // Frames went on meanwhile; the held one is as it was.
  EXPECT_EQ(first->GetImageID(), firstId);
  EXPECT_TRUE(gigecam::Streamer::IsIntact(first->GetRawData(0), first->GetRawDataSize()));
  // Image IDs run one ahead of the frame number written in the pixels: frame 0 arrives as image 1.
  // This shows that the held pixels still belong to the held ID.
  EXPECT_EQ(gigecam::Streamer::FrameNumberOf(first->GetRawData(0), first->GetRawDataSize()) + 1, firstId);
  EXPECT_TRUE(d->PopImage(first));  // and its image info is gone
  EXPECT_FALSE(d->PopImage(second)) << "given back already";
  EXPECT_TRUE(d->Disconnect());
}

TEST_F(U3VRig, ARemovedCameraIsDisconnectedAndItsSerialNumberPosted) {
  usbsieve::Camera camera(U3VConfig("U3V-GONE")), stays(U3VConfig("U3V-STAYS"));
  camera.plug(host);
  stays.plug(host);
  CDevice* d = Connected("U3V-GONE");
  CDevice* other = Connected("U3V-STAYS");
  ASSERT_NE(d, nullptr);
  ASSERT_NE(other, nullptr);
  // The removal is reported through the wait that the connected device keeps pending in the
  // driver. Unplugging before that wait is there would test a different path.
  ASSERT_TRUE(camera.waitFor([](const usbsieve::Counters& c) { return c.pendingWaits == 1; }, 5s));
  camera.unplug();
  ASSERT_TRUE(sink.WaitFor("message: U3V-GONE", 5s));
  // These states are read without further waiting, so the device has to be marked before its
  // serial number is posted.
  EXPECT_FALSE(d->IsConnected());
  EXPECT_FALSE(d->IsOnNetwork());
  EXPECT_TRUE(other->IsConnected());
  EXPECT_EQ(sink.Seen("message: U3V-STAYS"), 0u);
  EXPECT_TRUE(other->Disconnect());
}

TEST_F(U3VRig, ADeletedDeviceEndsItsEventWaitWithoutAReport) {
  usbsieve::Camera camera(U3VConfig("U3V-DEL"));
  camera.plug(host);
  CDevice* d = Connected("U3V-DEL");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->CommandNodeExecute("AcquisitionStart"));
  EXPECT_TRUE(camera.streaming());
  ASSERT_TRUE(camera.waitFor([](const usbsieve::Counters& c) { return c.pendingWaits == 1; }, 5s));
  // Deleted while connected and streaming, so this call itself has to end the wait and close the
  // stream. The pointer d must not be used after it; the later lookup gets a new one.
  api->DeleteU3VDevice(d);
  EXPECT_EQ(camera.counters().pendingWaits, 0u) << "the wait ended before the device was gone";
  EXPECT_TRUE(api->GetAllDevices().empty());
  EXPECT_FALSE(camera.streaming()) << "its handles closed, and the stream with them";
  // The camera is still there: the next discovery lists it anew.
  CDevice* again = Connected("U3V-DEL");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->Disconnect());
  EXPECT_EQ(sink.Seen("message: U3V-DEL"), 0u);
}

TEST_F(U3VRig, WritesAboveOneTransferAreRefusedBeforeTheDriver) {
  usbsieve::Camera camera(U3VConfig("U3V-BIG"));
  camera.plug(host);
  CDevice* d = Connected("U3V-BIG");
  ASSERT_NE(d, nullptr);
  // 65524 bytes is a size that still reaches the driver; 65528 is the next multiple of four and
  // must not.
  const std::vector<uint8_t> data(65528);
  // Both calls below return false, so the result cannot tell who refused. Adding accepted and
  // refused writes counts whatever reached the camera, even when it said no.
  const auto seen = [&] { return camera.counters().writes + camera.counters().refused; };
  const uint64_t before = seen();
  EXPECT_FALSE(d->SetMemoryU3V(0x00100000, 65528, data.data()));
  EXPECT_EQ(seen(), before) << "the driver saw the write";
  EXPECT_FALSE(d->SetMemoryU3V(0x00100000, 65524, data.data())) << "the description is read-only";
  EXPECT_GT(seen(), before);
  // The register holds its value with the high byte first: 0x00000100 is 256, the width expected
  // below.
  uint8_t width[4] = {0, 0, 0x01, 0x00};
  EXPECT_TRUE(d->SetMemoryU3V(0xA000, 4, width));
  int64_t value = 0;
  // Reading by name after a raw write shows that the feature follows the register and not a value
  // remembered from before.
  ASSERT_TRUE(d->GetIntegerNodeValue("Width", value));
  EXPECT_EQ(value, 256);
  EXPECT_TRUE(d->Disconnect());
  EXPECT_FALSE(d->SetMemoryU3V(0xA000, 4, width)) << "not connected";
}

}  // namespace
}  // namespace tsx
