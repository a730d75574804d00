// Images through the device object and the camera API: a connected camera
// streams once "AcquisitionStart" runs; the caller waits, takes, holds and
// pops images; the statistics nodes read the engine; packet size detection
// finds what the link carries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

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

// The built-in description with the packet size register indexed by
// `index` (64 bytes a channel) and `selector` (its node elements) before it.
std::string DescriptionWithSelector(const std::string& selector, const std::string& index) {
  std::string xml = DescriptionWith("<pFeature>GevSCPSPacketSize</pFeature>",
                                    "<pFeature>GevStreamChannelSelector</pFeature>\n"
                                    "    <pFeature>GevSCPSPacketSize</pFeature>");
  const std::string reg = "<MaskedIntReg Name=\"GevSCPSPacketSize\" NameSpace=\"Standard\">\n    <Address>0x0D04</Address>";
  const auto at = xml.find(reg);
  if (at == std::string::npos) return {};
  xml.replace(at, reg.size(), selector + "\n\n" + reg + "\n    <pIndex Offset=\"64\">" + index + "</pIndex>");
  return xml;
}

// An Integer selector of two channels.
std::string DescriptionWithIntegerSelector(const std::string& range = "<Min>0</Min><Max>1</Max>") {
  return DescriptionWithSelector("<Integer Name=\"GevStreamChannelSelector\" NameSpace=\"Standard\">\n"
                                 "    <Value>0</Value>" + range + "\n"
                                 "    <pSelected>GevSCPSPacketSize</pSelected>\n"
                                 "  </Integer>",
                                 "GevStreamChannelSelector");
}

// An Enumeration selector of two channels, its entries' values in an Integer.
std::string DescriptionWithEnumerationSelector() {
  return DescriptionWithSelector("<Enumeration Name=\"GevStreamChannelSelector\" NameSpace=\"Standard\">\n"
                                 "    <EnumEntry Name=\"StreamChannel0\"><Value>0</Value></EnumEntry>\n"
                                 "    <EnumEntry Name=\"StreamChannel1\"><Value>1</Value></EnumEntry>\n"
                                 "    <pValue>GevStreamChannelIndex</pValue>\n"
                                 "    <pSelected>GevSCPSPacketSize</pSelected>\n"
                                 "  </Enumeration>\n"
                                 "  <Integer Name=\"GevStreamChannelIndex\"><Value>0</Value><Min>0</Min><Max>1</Max></Integer>",
                                 "GevStreamChannelIndex");
}

// The built-in description without the packet size node.
std::string DescriptionWithoutPacketSizeNode() {
  std::string xml = DescriptionWith("<pFeature>GevSCPSPacketSize</pFeature>", "");
  const std::string node = "<MaskedIntReg Name=\"GevSCPSPacketSize\"";
  const auto at = xml.find(node);
  if (at == std::string::npos) return {};
  xml.replace(at, node.size(), "<MaskedIntReg Name=\"StreamPacketSizeUnnamed\"");
  return xml;
}

std::vector<std::string> PacketSizeWarnings(DeviceRig& rig) {
  std::vector<std::string> found;
  for (const std::string& line : rig.sink().Logs())
    if (line.find("Packet size not applied") != std::string::npos) found.push_back(line);
  return found;
}

// The camera's link carries 9000 bytes, the host's end only 4000; the
// camera starts at 8000-byte packets on both channels, which never arrive.
// Connecting finds the largest candidate that fits (3008) and writes it to
// every channel the description reaches; without a selector that is
// channel 0 alone, and without the packet size node its register.
TEST(PacketSize, DetectedAtConnectForEveryChannelWithinThePathMtu) {
  TSX_REQUIRE_NETNS();
  struct Case {
    const char* shape;
    std::string xml;
    uint32_t expected[2];
    std::string selection;  // "": no selector
  } cases[] = {
      {"Integer selector", DescriptionWithIntegerSelector(), {3008, 3008}, "0"},
      {"Enumeration selector", DescriptionWithEnumerationSelector(), {3008, 3008}, "StreamChannel0"},
      {"no selector", gigecam::DefaultDescription(), {3008, 8000}, ""},
      // Without the node its range is unknown: only the standard size is tried.
      {"no selector, no packet size node", DescriptionWithoutPacketSizeNode(), {1500, 8000}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    ASSERT_FALSE(c.xml.empty());
    DeviceRig rig([&](gigecam::CameraConfig& config) {
      config.streamChannels = 2;
      config.xml = c.xml;
      config.stream.frameRate = 100;
      config.stream.frameCount = 3;
    });
    ASSERT_TRUE(rig.found());
    const auto& net = rig.net();
    ASSERT_EQ(std::system(("ip -n " + net.cameraNs(0).name() + " link set dev " + net.cameraLink(0) + " mtu 9000").c_str()), 0);
    rig.In([&] { ASSERT_EQ(std::system(("ip link set dev " + net.hostLink(0) + " mtu 4000").c_str()), 0); });
    for (uint32_t channel = 0; channel < 2; ++channel)
      rig.camera().pokeRegister(gvcp::reg::StreamChannelRegister(channel, gvcp::reg::kStreamChannelPacketSize), 8000);
    rig.device().SetDetectOptimalPacketSize(true);
    rig.In([&] {
      ASSERT_TRUE(rig.device().Connect());
      for (uint32_t channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        const uint32_t size = rig.camera().readRegister(
                                  gvcp::reg::StreamChannelRegister(channel, gvcp::reg::kStreamChannelPacketSize)) &
                              0xFFFF;
        EXPECT_EQ(size, c.expected[channel]);
      }
      if (!c.selection.empty()) {
        std::string selected;
        EXPECT_TRUE(rig.device().GetStringNodeValue("GevStreamChannelSelector", selected));
        EXPECT_EQ(selected, c.selection) << "the selection is put back";
      }
      EXPECT_EQ(PacketSizeWarnings(rig), std::vector<std::string>());
      ASSERT_TRUE(rig.device().CommandNodeExecute("AcquisitionStart"));
      ASSERT_TRUE(rig.device().WaitForImage(5.0, 0)) << "images arrive";
      IImageInfo* info = nullptr;
      ASSERT_TRUE(rig.device().GetImageInfo(&info, 0));
      EXPECT_TRUE(Streamer::IsIntact(info->GetRawData(0), info->GetRawDataSize()));
      EXPECT_TRUE(rig.device().PopImage(info));
    });
  }
}

// A description through which the size cannot reach the channels: the
// connect goes on, and the log says why, once.
TEST(PacketSize, NotAppliedSaysWhy) {
  TSX_REQUIRE_NETNS();
  std::string readOnly = DescriptionWithIntegerSelector();
  const auto node = readOnly.find("Name=\"GevSCPSPacketSize\"");
  const auto mode = readOnly.find("<AccessMode>RW</AccessMode>", node);
  ASSERT_NE(mode, std::string::npos);
  readOnly.replace(mode, 27, "<AccessMode>RO</AccessMode>");
  const struct {
    const char* what;
    std::string xml;
    std::string warning;  // the start of the one warning
  } cases[] = {
      {"empty range", DescriptionWithIntegerSelector("<Min>1</Min><Max>0</Max>"),
       "Packet size not applied: GevStreamChannelSelector has an empty range (1 to 0)"},
      {"selector of another kind",
       DescriptionWithSelector("<String Name=\"GevStreamChannelSelector\"><Value>0</Value></String>\n"
                               "  <Integer Name=\"GevStreamChannelIndex\"><Value>0</Value></Integer>",
                               "GevStreamChannelIndex"),
       "Packet size not applied: GevStreamChannelSelector is neither an Integer nor an Enumeration"},
      {"read-only packet size", readOnly,
       "Packet size not applied: GevSCPSPacketSize of channel 0 refused "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.xml.find("GevStreamChannelSelector"), std::string::npos);
    DeviceRig rig([&](gigecam::CameraConfig& config) {
      config.streamChannels = 2;
      config.xml = c.xml;
    });
    ASSERT_TRUE(rig.found());
    rig.device().SetDetectOptimalPacketSize(true);
    rig.In([&] { ASSERT_TRUE(rig.device().Connect()); });
    const std::vector<std::string> warnings = PacketSizeWarnings(rig);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
  }
}

// Registers of a camera as a sparse memory, zero where never written; the
// stream channel count register says two channels.
class RegisterMemory : public GenApi::CPortImpl {
 public:
  RegisterMemory() { Store32(0x0904, 2); }
  void Read(void* buffer, int64_t address, int64_t length) override {
    for (int64_t i = 0; i < length; ++i) static_cast<uint8_t*>(buffer)[i] = bytes[address + i];
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    for (int64_t i = 0; i < length; ++i) bytes[address + i] = static_cast<const uint8_t*>(buffer)[i];
  }
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  uint32_t Load32(int64_t address) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | bytes[address + i];
    return value;
  }
  void Store32(int64_t address, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[address + i] = uint8_t(value >> (24 - 8 * i));
  }
  std::map<int64_t, uint8_t> bytes;
};

// Real cameras' descriptions: the channels the packet size reaches, read
// the way a connect reads them, and the size written to each.
TEST(PacketSize, ChannelsOfRealDescriptions) {
  using Shape = CDevice::PacketSizeChannels::Shape;
  const struct {
    const char* file;
    Shape shape;
    std::vector<int64_t> indices;
    std::vector<std::string> entries;
    std::map<int64_t, uint32_t> range;  // registers of the packet size's minimum and maximum
    std::vector<int64_t> sizeRegisters;    // where each channel's size lies (low 16 bits)
  } cases[] = {
      {"Basler-acA1920-25gm.xml", Shape::Enumeration, {}, {"StreamChannel0"}, {{0xC000, 576}, {0xC004, 9000}}, {0xD04}},
      {"PGR_Flea3_GE_28S4C.xml", Shape::Enumeration, {}, {"StreamChannel0"},
       {{0xF0F04050, 576}, {0xF0F04054, 9000}}, {0xD04}},
      {"FLIR_A35.xml", Shape::Integer, {0}, {}, {}, {0xD04}},
      {"FLIR_BFS_PGE_19S4M.xml", Shape::Integer, {0, 1}, {}, {{0x4050, 576}, {0x4054, 9000}}, {0xD04, 0xD44}},
      {"Teledyne_ShadoBox.xml", Shape::Integer, {0, 1}, {}, {}, {0xD04, 0xD44}},
      {"AVT_GT1930.xml", Shape::NoSelector, {}, {}, {}, {0xD04}},
      {"Basler-a2A2600-20gmBAS.xml", Shape::NoSelector, {}, {}, {}, {0x10000DC8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(GENAPI_CAMERA_XML_DIR) + "/" + c.file;
    if (::access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "requires: " << path;
    GenApi::CNodeMapRef map;
    map._LoadXMLFromFile(path.c_str());
    RegisterMemory port;
    for (const auto& [address, value] : c.range) port.Store32(address, value);
    ASSERT_TRUE(map._Connect(&port));
    const CDevice::PacketSizeChannels channels = CDevice::FindPacketSizeChannels(map._Ptr);
    EXPECT_EQ(channels.failure, "");
    EXPECT_EQ(int(channels.shape), int(c.shape));
    EXPECT_EQ(channels.indices, c.indices);
    EXPECT_EQ(channels.entries, c.entries);
    EXPECT_EQ(CDevice::WritePacketSize(map._Ptr, channels, 1500), std::vector<std::string>());
    for (int64_t address : c.sizeRegisters) EXPECT_EQ(port.Load32(address) & 0xFFFF, 1500u) << std::hex << address;
    if (c.shape == Shape::Enumeration) {
      EXPECT_EQ(GenApi::CEnumerationPtr(map._GetNode("GevStreamChannelSelector"))->ToString(), "StreamChannel0");
    } else if (c.shape == Shape::Integer) {
      EXPECT_EQ(GenApi::CIntegerPtr(map._GetNode("GevStreamChannelSelector"))->GetValue(), 0);
    }
  }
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
