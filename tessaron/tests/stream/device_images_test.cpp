// Images through the device object and the camera API: a connected camera
// streams once "AcquisitionStart" runs; the caller waits, takes, holds and
// pops images; the statistics nodes read the engine; packet size detection
// finds what the link carries.
#include <gtest/gtest.h>

#include "api/DeviceFixture.h"
#include "gigecam/Streamer.h"

namespace tsx {
namespace {

using namespace test;
using namespace std::chrono_literals;
using gigecam::Streamer;

struct Streaming : ::testing::Test {
  Streaming()
      : rig([](gigecam::CameraConfig& c) {
          c.stream.frameRate = 100;
          c.stream.frameCount = 6;
        }) {}
  void SetUp() override {
    TSX_REQUIRE_NETNS();
    ASSERT_TRUE(rig.found());
    rig.In([&] { ASSERT_TRUE(device().Connect()); });
  }
  CDevice& device() { return rig.device(); }
  DeviceRig rig;
};

TEST_F(Streaming, ImagesAreTakenHeldAndPopped) {
  EXPECT_FALSE(device().WaitForImage(0.1, 0)) << "nothing streams yet";
  ASSERT_TRUE(device().SetIntegerNodeValue("Width", 320));
  ASSERT_TRUE(device().SetIntegerNodeValue("Height", 200));
  ASSERT_TRUE(device().CommandNodeExecute("AcquisitionStart"));
  ASSERT_TRUE(device().WaitForImage(5.0, 0));

  IImageInfo* first = nullptr;
  ASSERT_TRUE(device().GetImageInfo(&first, 0));
  EXPECT_EQ(first->GetWidth(), 320u);
  EXPECT_EQ(first->GetHeight(), 200u);
  EXPECT_EQ(first->GetRawDataSize(), 64000u);
  EXPECT_TRUE(Streamer::IsIntact(first->GetRawData(0), first->GetRawDataSize()));
  const uint32_t firstId = first->GetImageID();
  ASSERT_TRUE(device().HoldImage(first));

  ASSERT_TRUE(device().WaitForImage(5.0, 0));
  IImageInfo* second = nullptr;
  ASSERT_TRUE(device().GetImageInfo(&second, 0));
  EXPECT_NE(second, first) << "a held image keeps its image info";
  EXPECT_EQ(second->GetImageID(), firstId + 1);
  EXPECT_EQ(first->GetImageID(), firstId);
  EXPECT_TRUE(Streamer::IsIntact(first->GetRawData(0), first->GetRawDataSize()));
  EXPECT_FALSE(device().PopImage(nullptr));
  EXPECT_TRUE(device().PopImage(first));
  EXPECT_TRUE(device().PopImage(second));
  EXPECT_FALSE(device().PopImage(second)) << "given back already";

  // The other frames, then none.
  std::set<uint32_t> ids = {firstId, firstId + 1};
  IImageInfo* info = nullptr;
  while (device().WaitForImage(0.5, 0) && device().GetImageInfo(&info, 0)) {
    ids.insert(info->GetImageID());
    EXPECT_TRUE(device().PopImage(info));
  }
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_TRUE(device().IsBufferEmpty(0));
  EXPECT_EQ(device().GetPendingImagesCount(0), 0u);
  EXPECT_FALSE(device().IsBufferFull(0));

  // The statistics node map reads the engine's counters of the device.
  int64_t value = -1;
  EXPECT_TRUE(device().GetStatisticsNode("LostImages").GetIntegerNodeValue(value));
  EXPECT_EQ(value, 0);
}

TEST_F(Streaming, ChannelsBeyondTheDevicesAreRefusedWithALog) {
  const uint32_t beyond = uint32_t(device().GetStreamChannelCount());
  IImageInfo* info = nullptr;
  EXPECT_FALSE(device().GetImageInfo(&info, beyond));
  EXPECT_FALSE(device().WaitForImage(0.1, beyond));
  EXPECT_EQ(device().GetPendingImagesCount(beyond), 0u);
  EXPECT_EQ(rig.LogCount("TessaronAPI: Device does not support channel with index " + std::to_string(beyond)), 3u);
}

TEST_F(Streaming, QueueOperationsNeedAConnection) {
  rig.In([&] { device().Disconnect(); });
  EXPECT_FALSE(device().WaitForImage(0.0, 0));
  IImageInfo* info = nullptr;
  EXPECT_FALSE(device().GetImageInfo(&info, 0));
  EXPECT_FALSE(device().ClearImageBuffer());
  EXPECT_FALSE(device().ResetImageQueue());
  EXPECT_FALSE(device().InitKernelImageQueue(0));
}

TEST_F(Streaming, PacketSizeDetectionFindsWhatTheLinkCarries) {
  // A veth link of MTU 1500: the larger test packets never come.
  uint32_t size = 0;
  const auto start = std::chrono::steady_clock::now();
  rig.In([&] { size = device().DetectPacketSize(0); });
  EXPECT_EQ(size, 1500u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(rig.camera().readRegister(gvcp::reg::StreamChannelRegister(0, gvcp::reg::kStreamChannelPort)),
            rig.api().GetStreamPorts().at(0))
      << "the stream channel points at the engine again";
}

// The built-in description with an Integer stream channel selector that
// indexes the packet size register of two channels.
std::string DescriptionWithChannelSelector() {
  std::string xml = DescriptionWith("<pFeature>GevSCPSPacketSize</pFeature>",
                                    "<pFeature>GevStreamChannelSelector</pFeature>\n"
                                    "    <pFeature>GevSCPSPacketSize</pFeature>");
  const std::string reg = "<MaskedIntReg Name=\"GevSCPSPacketSize\" NameSpace=\"Standard\">\n    <Address>0x0D04</Address>";
  const auto at = xml.find(reg);
  if (at == std::string::npos) return {};
  xml.replace(at, reg.size(),
              "<Integer Name=\"GevStreamChannelSelector\" NameSpace=\"Standard\">\n"
              "    <Value>0</Value><Min>0</Min><Max>1</Max>\n"
              "    <pSelected>GevSCPSPacketSize</pSelected>\n"
              "  </Integer>\n\n" +
                  reg + "\n    <pIndex Offset=\"64\">GevStreamChannelSelector</pIndex>");
  return xml;
}

TEST(PacketSize, DetectedAtConnectForEveryChannelWithinThePathMtu) {
  TSX_REQUIRE_NETNS();
  const std::string xml = DescriptionWithChannelSelector();
  ASSERT_FALSE(xml.empty());
  DeviceRig rig([&](gigecam::CameraConfig& c) {
    c.streamChannels = 2;
    c.xml = xml;
  });
  ASSERT_TRUE(rig.found());
  // The camera's link carries 9000 bytes, the host's end only 4000.
  const auto& net = rig.net();
  ASSERT_EQ(std::system(("ip -n " + net.cameraNs(0).name() + " link set dev " + net.cameraLink(0) + " mtu 9000").c_str()), 0);
  rig.In([&] { ASSERT_EQ(std::system(("ip link set dev " + net.hostLink(0) + " mtu 4000").c_str()), 0); });
  for (uint32_t c = 0; c < 2; ++c)
    rig.camera().pokeRegister(gvcp::reg::StreamChannelRegister(c, gvcp::reg::kStreamChannelPacketSize), 8000);
  rig.device().SetDetectOptimalPacketSize(true);
  rig.In([&] {
    ASSERT_TRUE(rig.device().Connect());
    for (uint32_t c = 0; c < 2; ++c) {
      SCOPED_TRACE(c);
      const uint32_t size =
          rig.camera().readRegister(gvcp::reg::StreamChannelRegister(c, gvcp::reg::kStreamChannelPacketSize)) & 0xFFFF;
      EXPECT_EQ(size, 3008u) << "the largest candidate that fits the path";
    }
    int64_t selected = -1;
    EXPECT_TRUE(rig.device().GetIntegerNodeValue("GevStreamChannelSelector", selected));
    EXPECT_EQ(selected, 0) << "the selection is restored";
  });
}

TEST(PacketSize, CandidatesNeverRepeat) {
  struct Case {
    int64_t increment, maximum;
    std::vector<uint32_t> expected;
  } cases[] = {
      {4, 9000, {9000, 7008, 6008, 5008, 4008, 3008, 2008, 1500}},
      {4, 1500, {1500}},
      {1001, 9000, {9000, 6998}},
      {8, 4, {4, 1500}},  // a maximum below the increment
      {0, 16000, {16000}},  // no increment: nothing below the maximum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.increment) + "/" + std::to_string(c.maximum));
    EXPECT_EQ(CDevice::PacketSizeCandidates(c.increment, c.maximum), c.expected);
  }
}

}  // namespace
}  // namespace tsx
