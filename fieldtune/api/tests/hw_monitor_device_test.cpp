// Get and Set over the simulated camera's SDK debug channel, answered by its
// firmware.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <korvane2/kv2_test_hooks.h>
#include <kvwrap/kvwrap.h>
#include <opencv2/calib3d.hpp>

#include "camfw/registry.h"
#include "fieldtune/calibration_tables.h"
#include "fieldtune/hw_monitor_packet.h"
#include "hw_monitor_channel.h"

namespace FieldtuneAPI {
namespace {

using camfw::ReplyFault;

// Returned by value: in Command(...).data() the temporary lives until the whole call has finished,
// long enough for Get and Set to read it.
std::array<unsigned char, 24> Command(uint32_t opcode, uint32_t p1 = 0, uint32_t p2 = 0) {
  std::array<unsigned char, 24> bytes;
  StorePacket(MakeHwMonitorCommand(opcode, p1, p2), bytes.data());
  return bytes;
}

// Table has to match the camera's layout byte for byte, since sizeof t is also the number of bytes
// requested. A failed read is recorded but does not stop the test; the caller then goes on with a
// struct full of 0xCC.
template <typename Table>
Table Read(void* device, uint16_t type) {
  Table t;
  std::memset(&t, 0xCC, sizeof t);
  EXPECT_TRUE(HwMonitorCmd_Get(device, Command(kOpReadTable, type).data(), reinterpret_cast<uint8_t*>(&t), sizeof t));
  return t;
}

// The video profile of `stream` at 1280 x 720.
kv2::video_stream_profile Profile(const kv2::device& device, kv2_stream stream, int index) {
  for (const kv2::sensor& s : device.query_sensors())
    for (const kv2::stream_profile& p : s.get_stream_profiles()) {
      const kv2::video_stream_profile v(p);
      // v is empty when the profile is not a video one, so it is tested before its width and
      // height are asked.
      if (v && p.stream_type() == stream && (index < 0 || p.stream_index() == index) && v.width() == 1280 &&
          v.height() == 720)
        return v;
    }
  // Marks the test as failed without ending it; the caller receives an empty profile.
  ADD_FAILURE() << "no 1280 x 720 profile of stream " << stream;
  return {};
}

class HwMonitorDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset("{\"seed\": 3}"); }
  // Injected errors live outside the fixture, so one that no call has used up would otherwise hit
  // the next test.
  void TearDown() override { kv2_test_clear_injected_errors(); }

  // Rebuilds the simulated cameras from a JSON description. Old injections are cleared first so
  // that they cannot hit the calls made here, and the device and firmware are fetched again
  // because the previous ones belong to the simulation just replaced. A failing ASSERT leaves only
  // this function, so a test that calls Reset itself would carry on.
  void Reset(const char* description) {
    kv2_test_clear_injected_errors();
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(description, &e);
    ASSERT_EQ(e, nullptr) << kv2_get_error_message(e);
    const kv2::device_list list = context.query_devices();
    ASSERT_GT(list.size(), 0u);
    device = list[0];
    // The serial number ties the SDK's device to the firmware object that answers for it, which
    // lets a test inject faults and read the log on the other side of the SDK.
    firmware = camfw::FindFirmware(device.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER));
  }

  // Makes one raw-data call fail inside the SDK; with a count of 1, the call after it goes through
  // again.
  static void InjectSendError(kv2_exception_type type) {
    kv2_test_error_injection injection{};
    injection.function = "kv2_send_and_receive_raw_data";
    injection.type = type;
    injection.message = "injected";
    injection.count = 1;
    kv2_test_inject_error(&injection);
  }

  // Members are destroyed in reverse order, so the device goes before the context it came from.
  kv2::context context;
  kv2::device device;
  std::shared_ptr<camfw::Firmware> firmware;
};

TEST_F(HwMonitorDeviceTest, ReadsTheCamerasOwnCalibration) {
  // The firmware pointer is dereferenced below, so a failed lookup has to end the test here.
  ASSERT_TRUE(firmware);
  const auto c = Read<ZelqCoefficientsParamsTable>(&device, kCoefficientsTableType);
  const auto d = Read<ZelqDepthCalibrationParamsTable>(&device, kDepthTableType);
  const auto r = Read<ZelqRgbCalibrationParamsTable>(&device, kRgbTableType);
  EXPECT_EQ(std::memcmp(&c, firmware->Table(kCoefficientsTableType).data(), sizeof c), 0);
  EXPECT_EQ(ValidateCalibrationTableHeader(&c.header, sizeof c), 0);
  EXPECT_EQ(ValidateCalibrationTableHeader(&d.header, sizeof d), 0);
  EXPECT_EQ(ValidateCalibrationTableHeader(&r.header, sizeof r), 0);

  // The 1280 x 720 entry is what the camera reports for its 1280 x 720 streams.
  const kv2_intrinsics depth = Profile(device, KV2_STREAM_DEPTH, -1).get_intrinsics();
  const RectifiedIntrinsics& entry = c.rectified[1];
  EXPECT_FLOAT_EQ(entry.fx, depth.fx);
  EXPECT_FLOAT_EQ(entry.fy, depth.fy);
  EXPECT_FLOAT_EQ(entry.ppx, depth.ppx);
  EXPECT_FLOAT_EQ(entry.ppy, depth.ppy);
  EXPECT_FLOAT_EQ(c.baseline, -50.0f);
  EXPECT_NEAR(d.translation[0], -50.0f, 1e-4);

  // The colour extrinsics are the reported left-to-colour transform.
  const kv2_extrinsics e =
      Profile(device, KV2_STREAM_INFRARED, 1).get_extrinsics_to(Profile(device, KV2_STREAM_COLOR, -1));
  cv::Matx33d R;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) R(row, col) = e.rotation[col * 3 + row];
  cv::Vec3d rv;
  cv::Rodrigues(R, rv);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(r.rotation[i], rv[i], 1e-6) << i;
    // The SDK reports metres and the table holds millimetres: 0.015 becomes 15.
    EXPECT_NEAR(r.translation[i], e.translation[i] * 1000.0f, 1e-3) << i;
  }

  std::vector<uint8_t> version(kVersionBlockSize);
  ASSERT_TRUE(HwMonitorCmd_Get(&device, Command(kOpReadVersionBlock).data(), version.data(), kVersionBlockSize));
  EXPECT_EQ(version[kVersionBlockSensorFlagsOffset] & kVersionBlockColourSensorBit, 1);
}

TEST_F(HwMonitorDeviceTest, CameraDescriptionShapesTheFlash) {
  Reset(R"({"devices": [{"baseline_mm": 60, "sensors": ["depth"]}]})");
  const auto d = Read<ZelqDepthCalibrationParamsTable>(&device, kDepthTableType);
  // The described baseline of 60 mm comes back as a negative x translation, just as the default
  // camera gives -50.
  EXPECT_NEAR(d.translation[0], -60.0f, 1e-4);
  std::vector<uint8_t> version(kVersionBlockSize);
  ASSERT_TRUE(HwMonitorCmd_Get(&device, Command(kOpReadVersionBlock).data(), version.data(), kVersionBlockSize));
  // With only a depth sensor described, the colour bit reads 0, the counterpart of the 1 expected
  // from the default camera.
  EXPECT_EQ(version[kVersionBlockSensorFlagsOffset] & kVersionBlockColourSensorBit, 0);
}

TEST_F(HwMonitorDeviceTest, WrittenTableReadsBackAndGoldRestoresTheFactoryTable) {
  auto table = Read<ZelqDepthCalibrationParamsTable>(&device, kDepthTableType);
  const auto factory = table;
  table.rotation[1] = 0.0025f;
  // This has to follow the last change to the body, since the firmware checks the CRC before it
  // accepts a table.
  table.header.crc32 = TableBodyCrc(table);

  ASSERT_TRUE(HwMonitorCmd_Set(&device, Command(kOpWriteTable, kDepthTableType, kWriteActive).data(),
                               reinterpret_cast<const uint8_t*>(&table), sizeof table, 0));
  // Taken before the next read, whose request would become the last entry of the log.
  const camfw::LoggedRequest sent = firmware->RequestLog().back();
  ASSERT_EQ(sent.bytes.size(), 280u);
  uint16_t length;
  std::memcpy(&length, sent.bytes.data(), 2);
  EXPECT_EQ(length, 276);

  auto back = Read<ZelqDepthCalibrationParamsTable>(&device, kDepthTableType);
  EXPECT_EQ(std::memcmp(&back, &table, sizeof table), 0);

  ASSERT_TRUE(HwMonitorCmd_Set(&device, Command(kOpRestoreGold).data(), nullptr, 0, 0));
  back = Read<ZelqDepthCalibrationParamsTable>(&device, kDepthTableType);
  // The factory copy was read before the write, so this also expects the camera to have started
  // with its active table equal to the gold one.
  EXPECT_EQ(std::memcmp(&back, &factory, sizeof factory), 0);
}

TEST_F(HwMonitorDeviceTest, BadRepliesFailGetAndSet) {
  std::vector<uint8_t> out(512, 0xCC);
  // 511 data bytes after the 4-byte head: a single missing byte is enough to fail a whole read.
  firmware->InjectReplyFault({ReplyFault::kShort, 4 + 511});
  EXPECT_FALSE(HwMonitorCmd_GetWhole(&device, Command(kOpReadTable, 0x19).data(), out.data(), 512));
  firmware->InjectReplyFault({ReplyFault::kWrongEcho});
  EXPECT_FALSE(HwMonitorCmd_Get(&device, Command(kOpReadTable, 0x19).data(), out.data(), 512));
  EXPECT_EQ(out, std::vector<uint8_t>(512, 0xCC));

  firmware->InjectReplyFault({ReplyFault::kWrongEcho});
  EXPECT_FALSE(HwMonitorCmd_Set(&device, Command(kOpRestoreGold).data(), nullptr, 0, 0));
  firmware->InjectReplyFault({ReplyFault::kEmpty});
  EXPECT_FALSE(HwMonitorCmd_Set(&device, Command(kOpRestoreGold).data(), nullptr, 0, 0));
  // Nothing was injected this time, so the same command succeeds; the bad replies before it left
  // the channel usable.
  EXPECT_TRUE(HwMonitorCmd_Set(&device, Command(kOpRestoreGold).data(), nullptr, 0, 0));
}

TEST_F(HwMonitorDeviceTest, SdkErrorsFailGetAndReachSetsCaller) {
  std::vector<uint8_t> out(512, 0xCC);
  InjectSendError(KV2_EXCEPTION_TYPE_BACKEND);
  EXPECT_FALSE(HwMonitorCmd_Get(&device, Command(kOpReadTable, 0x19).data(), out.data(), 512));
  EXPECT_EQ(out, std::vector<uint8_t>(512, 0xCC));

  // Get has used up the first injection, so Set needs its own. Here the SDK's exception type must
  // reach the caller unchanged.
  InjectSendError(KV2_EXCEPTION_TYPE_BACKEND);
  EXPECT_THROW(HwMonitorCmd_Set(&device, Command(kOpPowerCycle).data(), nullptr, 0, 0), kv2::backend_error);
  // The same, raised by the firmware's transport.
  firmware->InjectSdkError(KV2_EXCEPTION_TYPE_CAMERA_DISCONNECTED);
  EXPECT_THROW(HwMonitorCmd_Set(&device, Command(kOpPowerCycle).data(), nullptr, 0, 0),
               kv2::camera_disconnected_error);
  // Neither of the two failed commands may have restarted the camera.
  EXPECT_EQ(firmware->PowerCycles(), 0);

  // A null device makes Get return false rather than throw.
  EXPECT_FALSE(HwMonitorCmd_Get(nullptr, Command(kOpReadTable, 0x19).data(), out.data(), 512));
}

TEST_F(HwMonitorDeviceTest, DeviceWithoutDebugExtensionFailsGetAndThrowsFromSet) {
  Reset(R"({"devices": [{"debug_protocol": false}]})");
  // Confirms that the description took effect; otherwise the failures below could have another
  // cause.
  ASSERT_FALSE(device.is<kv2::debug_protocol>());
  std::vector<uint8_t> out(256, 0xCC);
  EXPECT_FALSE(HwMonitorCmd_Get(&device, Command(kOpReadTable, 0x1F).data(), out.data(), 256));
  EXPECT_EQ(out, std::vector<uint8_t>(256, 0xCC));
  EXPECT_THROW(HwMonitorCmd_Set(&device, Command(kOpRestoreGold).data(), nullptr, 0, 0), kv2::error);
}

}  // namespace
}  // namespace FieldtuneAPI
