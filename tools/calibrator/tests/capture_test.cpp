// The camera wrapper and the capture manager on the simulated camera.
#include <gtest/gtest.h>

#include <camfw/firmware.h>
#include <camfw/hw_monitor_wire.h>
#include <camfw/registry.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <korvane2/kv2_test_hooks.h>

#include "capture_manager.h"
#include "kv_arvo_device.h"
#include "main_view.h"
#include "process_dyn_calib.h"

namespace {

using devicewrapper::KvArvoDevice;
using Fieldtuner::CaptureManager;

// Replaces the simulated cameras by those in `json`. The C call reports failure through `e`, which
// has to be passed on, or a rejected description would go unnoticed.
void Simulate(const char* json) {
  kv2_error* e = nullptr;
  kv2_test_reset_simulation(json, &e);
  kv2::error::handle(e);
}

// Asks through a context of its own, so the answer does not depend on the wrapper under test. An
// unknown serial also records a failure, since the returned false alone would satisfy an
// EXPECT_FALSE.
bool AdvancedModeOn(const std::string& serial) {
  kv2::context ctx;
  auto list = ctx.query_devices();
  for (uint32_t i = 0; i < list.size(); ++i)
    if (serial == list[i].get_info(KV2_CAMERA_INFO_SERIAL_NUMBER))
      return std::string(list[i].get_info(KV2_CAMERA_INFO_ADVANCED_MODE)) == "YES";
  ADD_FAILURE() << "no camera " << serial;
  return false;
}

// Collects delivered frame sets; waits on a count, never on time alone.
struct Sink {
  // Guards the fields below, which the delivering thread writes while the test waits or reads.
  std::mutex m;
  std::condition_variable cv;
  int sets = 0;
  uint64_t lastTime = 0;
  bool thirdSeen = false;
  bool leftNonZero = false;
  // Needs a left image of more than 1000 bytes, as it samples bytes 0 and 1000. The two |= flags
  // are sticky: one set with a third image is enough to keep thirdSeen true.
  void operator()(const uint8_t* l, const uint8_t*, const uint8_t* third, uint64_t t) {
    std::lock_guard<std::mutex> g(m);
    ++sets;
    lastTime = t;
    thirdSeen |= third != nullptr;
    leftNonZero |= l[0] != 0 || l[1000] != 0;
    cv.notify_all();
  }
  // Counts from the sink's creation, so sets that came before the call count too. The 20 seconds
  // are just a limit for failure; false means fewer than n sets arrived.
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(20), [&] { return sets >= n; });
  }
};

class CaptureTest : public testing::Test {
 protected:
  // Resets before as well as after, so cameras described by one test do not reach the next.
  void SetUp() override { Simulate(nullptr); }
  void TearDown() override { Simulate(nullptr); }
};

TEST_F(CaptureTest, EnumerationListsModesFlagsAndRanges) {
  Simulate(R"({"devices":[{"serial":"S1","product_id":"0B49","sensors":["depth"]},
                          {"serial":"S2","product_id":"0B5C"},
                          {"serial":"S3","sensors":["color"]}]})");
  KvArvoDevice dev;
  const auto cams = dev.EnumerateDevices();
  // An ASSERT, because the lines below index both entries.
  ASSERT_EQ(cams.size(), 2u);  // S3 has no depth sensor
  EXPECT_EQ(cams[0].serialNumber, "S1");
  ASSERT_GE(cams[0].streamModes.size(), 1u);
  EXPECT_EQ(cams[0].streamModes[0].width, 720);
  EXPECT_EQ(cams[0].streamModes[0].height, 720);
  // The same bit is clear for S1, which has just a depth sensor, and set for S2, whose description
  // leaves the sensors at their default.
  EXPECT_EQ(cams[0].capabilityFlags & 4u, 0u);
  EXPECT_EQ(cams[1].streamModes[0].width, 1280);
  ASSERT_EQ(cams[1].streamModes.size(), 2u);
  EXPECT_EQ(cams[1].streamModes[1].width, 1280);
  EXPECT_EQ(cams[1].streamModes[1].frameRate, 60);
  EXPECT_NE(cams[1].capabilityFlags & 4u, 0u);
  EXPECT_NE(cams[1].capabilityFlags & 0x10u, 0u);
  EXPECT_LT(cams[1].depthExposureMin, cams[1].depthExposureMax);
  EXPECT_EQ(cams[1].aeSetpointMax, 4095);
  EXPECT_LT(cams[1].colorBrightnessMin, cams[1].colorBrightnessMax);
  const int32_t minFirmware[4] = {5, 10, 6, 0};
  // Compares the four numbers as raw bytes, so the field must hold them as consecutive 32-bit
  // integers.
  EXPECT_EQ(std::memcmp(cams[1].minFirmware, minFirmware, sizeof minFirmware), 0);
}

TEST_F(CaptureTest, OpeningSwitchesAdvancedModeOnAndTheDestructorOffAgain) {
  Simulate(R"({"devices":[{"serial":"OFF","advanced_mode":false},{"serial":"ON","advanced_mode":true}]})");
  {
    KvArvoDevice dev;
    // A failed open must leave the object usable: the next line opens another camera with it.
    EXPECT_FALSE(dev.OpenDevice("NOPE"));
    ASSERT_TRUE(dev.OpenDevice("OFF"));
    EXPECT_TRUE(AdvancedModeOn("OFF"));
    EXPECT_TRUE(dev.HasColorSensor());
    EXPECT_EQ(dev.GetProductId(), "0B3A");
  }
  // Read after the inner scope, because it is the destructor that switches the mode back.
  EXPECT_FALSE(AdvancedModeOn("OFF"));
  {
    KvArvoDevice dev;
    ASSERT_TRUE(dev.OpenDevice("ON"));
  }
  // This camera had the mode on beforehand, so closing must leave it on: the destructor undoes no
  // more than the open changed.
  EXPECT_TRUE(AdvancedModeOn("ON"));
}

TEST_F(CaptureTest, MediaModeAndStartPreconditions) {
  KvArvoDevice dev;
  // An empty serial names no particular camera; the simulation's default one is opened.
  ASSERT_TRUE(dev.OpenDevice(""));
  Sink sink;
  auto cb = [&sink](const uint8_t* l, const uint8_t* r, const uint8_t* t, uint64_t ts) { sink(l, r, t, ts); };
  try {
    dev.StartCapture(cb);
    FAIL() << "started without a media mode";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "SetMediaMode() must be called before StartCapture()!");
  }
  try {
    // No media mode is set here either, yet the callback message is expected: the callback is
    // checked before the mode.
    dev.StartCapture(nullptr);
    FAIL() << "started without a callback";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "SetCallback() must be called before StartCapture()!");
  }
  // Asking for the depth and the colour image together is refused, as a frame set has room for one
  // third image. The next line is refused for its size.
  EXPECT_FALSE(dev.SetMediaMode(1280, 720, 30, true, true));
  EXPECT_FALSE(dev.SetMediaMode(1000, 700, 30, false, false));
  EXPECT_TRUE(dev.SetMediaMode(848, 480, 90, true, false));
}

TEST_F(CaptureTest, DeliversMatchedSetsInEachTimestampDomain) {
  struct Case {
    const char* json;
    bool depth, color;
  };
  // The flags choose the third image: depth, colour, or none, in which case the callback must get
  // a null pointer.
  const Case cases[] = {
      {R"({"devices":[{"serial":"H"}]})", true, false},
      {R"({"devices":[{"serial":"H"}]})", false, true},
      {R"({"devices":[{"serial":"H","timestamp_domain":"system_time"}]})", false, false},
      {R"({"devices":[{"serial":"H","timestamp_domain":"global_time"}]})", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Simulate(c.json);
    KvArvoDevice dev;
    ASSERT_TRUE(dev.OpenDevice("H"));
    ASSERT_TRUE(dev.SetMediaMode(848, 480, 30, c.depth, c.color));
    Sink sink;
    // Taken before the start, so a system-time stamp can't lie earlier than this.
    const auto before = std::chrono::system_clock::now();
    dev.StartCapture([&sink](const uint8_t* l, const uint8_t* r, const uint8_t* t, uint64_t ts) { sink(l, r, t, ts); });
    // EXPECT rather than ASSERT: after a time-out the capture must still be stopped before `sink`,
    // which the callback refers to, is destroyed.
    EXPECT_TRUE(sink.WaitFor(5));
    // Stops before taking the lock; a callback waiting for the mutex could otherwise hold up the
    // stop.
    dev.StopCapture();
    std::lock_guard<std::mutex> g(sink.m);
    EXPECT_EQ(sink.thirdSeen, c.depth || c.color);
    EXPECT_TRUE(sink.leftNonZero);
    const auto since1970 =
        std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
    // System-time stamps are milliseconds since 1970 and so reach `since1970`. In the other cases,
    // global_time included, the stamps must stay below half of it, which shows they count from
    // another origin.
    if (std::string(c.json).find("system_time") != std::string::npos)
      EXPECT_GE(sink.lastTime, static_cast<uint64_t>(since1970));
    else
      EXPECT_LT(sink.lastTime, static_cast<uint64_t>(since1970) / 2);
  }
  // By now each device of the loop has been destroyed, so a frame still alive would be a leak.
  EXPECT_EQ(kv2_test_live_frames(), 0);
}

TEST_F(CaptureTest, DumpLevelFromTheDumpOption) {
  // Pairs of dump option and expected level: -1 gives 0, 0 gives 1, and from 1 upwards the level
  // stays at 2.
  const int cases[][2] = {{-1, 0}, {0, 1}, {1, 2}, {5, 2}};
  for (const auto& c : cases) EXPECT_EQ(CaptureManager(nullptr, c[0], false, 0).DumpLevel(), c[1]);
}

TEST(HexDump, LayoutOfTwentyBytes) {
  // The unnamed bytes are zero. Twenty bytes make one full row of 16 and a row of 4, so the 0xFF
  // at index 16 opens the row labelled 000010, in hexadecimal.
  uint8_t bytes[20] = {0x14, 0x00, 0xAB};
  bytes[16] = 0xFF;
  const std::string text = Fieldtuner::HexDump(bytes, 20);
  // The rule of 58 dashes is as wide as the heading: 10 characters for "Offset (h)" plus 16
  // columns of 3.
  const std::string expected =
      "buffer size: 20 bytes\n\nOffset (h) 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n" + std::string(58, '-') +
      "\n000000 ==> 14 00 AB 00 00 00 00 00 00 00 00 00 00 00 00 00\n000010 ==> FF 00 00 00\n\n";
  EXPECT_EQ(text, expected);
}

// Reads the camera's depth-table control the way a tool beside the program would.
struct DepthControl {
  // Field order and sizes must match the reply, which is copied over this struct as raw bytes.
  // Five 4-byte fields leave no padding, so two of these can also be compared with memcmp.
  uint32_t units;
  int32_t clampMin, clampMax;
  uint32_t mode;
  int32_t shift;
};
DepthControl ReadControl(const std::string& serial) {
  kv2::context ctx;
  auto list = ctx.query_devices();
  for (uint32_t i = 0; i < list.size(); ++i) {
    if (serial != list[i].get_info(KV2_CAMERA_INFO_SERIAL_NUMBER)) continue;
    kv2::debug_protocol debug(list[i]);
    const std::vector<uint8_t> cmd = {20, 0, 0xAB, 0xCD, 0x2C, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto reply = debug.send_and_receive_raw_data(cmd);
    DepthControl d{};
    // Skips the first 4 bytes of the reply and copies the 20 that follow, hence the minimum of 24.
    // A shorter reply leaves the struct at zero.
    if (reply.size() >= 24) std::memcpy(&d, reply.data() + 4, sizeof d);
    return d;
  }
  ADD_FAILURE() << "no camera " << serial;
  return {};
}

TEST_F(CaptureTest, DepthTableControlIsChangedForTwoModelsAndRestored) {
  // B's product id is in lower case and must be recognised all the same.
  Simulate(R"({"devices":[{"serial":"A","product_id":"0B4D"},{"serial":"B","product_id":"0b5b"},
                          {"serial":"C","product_id":"0B4E"}]})");
  struct Case {
    const char* serial;
    bool shift, units;
  };
  // A gets its disparity shift set to 120, B its depth units set to 1000, and C is left as it was.
  const Case cases[] = {{"A", true, false}, {"B", false, true}, {"C", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    const DepthControl before = ReadControl(c.serial);
    CaptureManager manager(nullptr, -1, false, 0);
    ASSERT_TRUE(manager.OpenDevice(c.serial));
    ASSERT_EQ(manager.StartCapture(848, 480, 30, 0, true, 1000, 0, true, false, 15, false), 0);
    // Starting again while a capture runs must succeed without taking the already changed control
    // for the camera's own; the comparison after the restore would show it.
    EXPECT_EQ(manager.StartCapture(848, 480, 30, 0, true, 1000, 0, true, false, 15, false), 0);
    const DepthControl during = ReadControl(c.serial);
    EXPECT_EQ(during.shift, c.shift ? 120 : before.shift);
    EXPECT_EQ(during.units, c.units ? 1000u : before.units);
    EXPECT_EQ(manager.DepthTableChanged(), c.shift || c.units);
    EXPECT_TRUE(manager.RestoreDepthTableControl());
    const DepthControl after = ReadControl(c.serial);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    // Restoring the control also ends the capture and the library session.
    EXPECT_FALSE(manager.Capturing());
    EXPECT_FALSE(manager.Procedure()->HasSession());
  }
}

// A camera that refuses the write putting its control back: the stop says
// so, and what the camera is left at, however often it is asked.
TEST_F(CaptureTest, ARefusedRestoreOfTheDepthTableControlIsReported) {
  Simulate(R"({"devices":[{"serial":"A","product_id":"0B4D"}]})");
  const DepthControl before = ReadControl("A");
  CaptureManager manager(nullptr, -1, false, 0);
  ASSERT_TRUE(manager.OpenDevice("A"));
  ASSERT_EQ(manager.StartCapture(848, 480, 30, 0, true, 1000, 0, true, false, 15, false), 0);
  const auto firmware = camfw::FindFirmware("A");
  ASSERT_TRUE(firmware);
  // Injected after the start, because starting has to write the control itself. The fault lasts
  // until ClearFaults, so both restores below are refused.
  firmware->InjectReplyFault({camfw::ReplyFault::kRefused, 0, camfw::wire::kWriteDepthControl, -1});
  EXPECT_FALSE(manager.RestoreDepthTableControl());
  EXPECT_FALSE(manager.RestoreDepthTableControl());
  const std::string left = "disparity shift 120 (was " + std::to_string(before.shift) + ")";
  EXPECT_EQ(manager.DepthTableControlLeft(), left);
  // Read from the camera, not the manager, to confirm that the reported value is the real one.
  EXPECT_EQ(ReadControl("A").shift, 120);
  // The next session keeps the camera's own settings to put back.
  firmware->ClearFaults();
  ASSERT_EQ(manager.StartCapture(848, 480, 30, 0, true, 1000, 0, true, false, 15, false), 0);
  EXPECT_TRUE(manager.RestoreDepthTableControl());
  EXPECT_EQ(ReadControl("A").shift, before.shift);
  EXPECT_EQ(manager.DepthTableControlLeft(), "");
}

TEST_F(CaptureTest, ColourBrightnessBelowZeroReachesTheCamera) {
  CaptureManager manager(nullptr, -1, false, 0);
  ASSERT_TRUE(manager.OpenDevice(""));
  kv2::context ctx;
  kv2::sensor color;
  // Finds the colour sensor by its contrast option. If no sensor offers one, `color` stays empty
  // and the ASSERT stops the test.
  for (const auto& s : ctx.query_devices()[0].query_sensors())
    if (s.supports(KV2_OPTION_CONTRAST)) color = s;
  ASSERT_TRUE(color);
  for (const int value : {-20, 0, 30}) {
    // The setter takes an unsigned value, so -20 travels as 4294967276 and must come out at the
    // camera as -20.
    manager.SetBrightness(static_cast<uint32_t>(value), true);
    EXPECT_EQ(color.get_option(KV2_OPTION_BRIGHTNESS), value);
  }
}

TEST_F(CaptureTest, RgbOnlyNeedsAColourSensor) {
  Simulate(R"({"devices":[{"serial":"D","sensors":["depth"]}]})");
  CaptureManager manager(nullptr, -1, false, 0);
  ASSERT_TRUE(manager.OpenDevice("D"));
  // The fourth argument is 4 here, where the other tests pass 0. With no colour sensor the start
  // must return 9950 and leave nothing running.
  EXPECT_EQ(manager.StartCapture(848, 480, 30, 4, true, 1000, 0, true, false, 15, false), 9950);
  EXPECT_FALSE(manager.Capturing());
}

TEST(ProcessDynCalib, LowerAeSetpointSequence) {
  // Each result is the next input: steps of 100 down to 600, then of 50 down to 300, from where it
  // jumps up to 1200 and descends again.
  const uint32_t expected[] = {900, 800, 700, 600, 550, 500, 450, 400, 350, 300, 1200, 1100};
  uint32_t v = 1000;
  for (uint32_t e : expected) EXPECT_EQ(v = Fieldtuner::ProcessDynCalib::LowerAeSetpoint(v), e);
  // Larger values fall in larger steps: 600 from 4000 and 400 from 2400.
  EXPECT_EQ(Fieldtuner::ProcessDynCalib::LowerAeSetpoint(4000), 3400u);
  EXPECT_EQ(Fieldtuner::ProcessDynCalib::LowerAeSetpoint(2400), 2000u);
}

// Counts the no-frames errors the procedure reports to its view.
class NoFramesView : public Fieldtuner::MainView {
 public:
  int Run() override { return 0; }
  int OnPhaseComplete(std::string, bool) override { return 0; }
  void OnError(int code) override { noFrames += code == 3102 ? 1 : 0; }
  void Display() override {}
  void OnKeyboard(unsigned char, int, int) override {}
  void ShowStatus(std::string) override {}
  // Atomic because errors may be reported from the update thread while the test thread owns the
  // view.
  std::atomic<int> noFrames{0};
};

// The frame watchdog counts from the newest frame set: the first sets of a
// camera that took longer than the watchdog's five seconds to start, made
// while the GLUT thread runs its update steps, are no timeout.
TEST(ProcessDynCalib, FirstFrameSetsAfterASlowStartAreNoTimeout) {
  CaptureManager manager(nullptr, -1, false, 0);
  NoFramesView view;
  // A procedure separate from the manager's own, so that its errors reach `view`.
  Fieldtuner::ProcessDynCalib procedure(&view, &manager, 0, false);
  // No camera is open: the session cannot start, but the frame size is set;
  // the frames then only feed the watchdog and the view.
  EXPECT_NE(procedure.Initialize(64, 48, 0, 1000, 0, true, false, true, 8, false, 0), 0);
  procedure.EndSession();
  std::atomic<bool> stop{false};
  std::thread glut([&] {
    while (!stop) procedure.Update();
  });
  // Just over the five seconds, with updates running and no frame yet: a watchdog counting from
  // the start would already be due when the first set comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(5200));
  // Sized for the 64 x 48 given to Initialize, one byte per pixel.
  const std::vector<uint8_t> image(64 * 48, 128);
  // Thirty sets 33 ms apart keep frames coming for about a second while updates go on, so a late
  // report would still be counted.
  for (int k = 0; k < 30; ++k) {
    procedure.OnFrames(image.data(), image.data(), nullptr, static_cast<uint64_t>(k) * 33000);
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  // Must come before the join, or the update loop would never end. The results are read once that
  // thread has finished.
  stop = true;
  glut.join();
  EXPECT_EQ(procedure.FramesReceived(), 30);
  EXPECT_EQ(view.noFrames, 0);
}

// Start and stop with frame sets in flight: the delivery thread, the SDK's
// sensor threads and the library session must end cleanly every time.
TEST_F(CaptureTest, ThousandStartStopCyclesWithFramesInFlight) {
  CaptureManager manager(nullptr, -1, false, 0);
  ASSERT_TRUE(manager.OpenDevice(""));
  // Fetched once and used through all the cycles, so the manager must keep the same procedure
  // across starts and stops.
  auto* procedure = manager.Procedure();
  for (int cycle = 0; cycle < 1000; ++cycle) {
    ASSERT_EQ(manager.StartCapture(424, 240, 90, 0, true, 1000, 0, true, false, 15, false), 0) << cycle;
    // Wait for a frame set to reach the procedure, then stop during the next.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (procedure->FramesReceived() < 1 && std::chrono::steady_clock::now() < deadline) manager.Update();
    // The wait above also ends at its deadline; this tells a frame that arrived from a time-out
    // and names the cycle.
    ASSERT_GE(procedure->FramesReceived(), 1) << cycle;
    // This is the stop of the cycle: it ends capture and session as well as restoring the control.
    ASSERT_TRUE(manager.RestoreDepthTableControl());
  }
  // The manager is still alive here, so stopping alone must have released the frames that were in
  // flight.
  EXPECT_EQ(kv2_test_live_frames(), 0);
}

}  // namespace
