// The camera API object: start-up, settings, the API parameter node map,
// log records and the C interface. Each case runs in a namespace of its
// own, so the adapter list and every port belong to the test.
#include <gtest/gtest.h>

#include <GenApi/GenApi.h>

#include "api/ApiFixture.h"
#include "resources/EmbeddedResources.h"
#include "tessaron/tessaron.h"
#include "util/SystemUtilities.h"

namespace tsx {
namespace {

using namespace test;

struct Lifecycle : ::testing::Test {
  void SetUp() override {
    TSX_REQUIRE_NETNS();
    ns = std::make_unique<netns::Namespace>("api");
    api = StartApi(*ns);
  }
  void TearDown() override {
    api.reset();
    ns.reset();
  }
  std::unique_ptr<netns::Namespace> ns;
  std::unique_ptr<CTessaronAPI> api;
};

TEST_F(Lifecycle, StartsWithTheSocketEngineAndItsDescription) {
  EXPECT_FALSE(api->IsUsingKernelDriver());
  EXPECT_EQ(api->GetAPIVersion(), "4.10.4.0");
  EXPECT_EQ(api->GetGevDriverVersion(), "4.10.4.0");
  EXPECT_TRUE(api->GetApiRootParametersNode().GetNode());
  EXPECT_TRUE(api->GetApiParametersNode("ResendCheckPacketsCount").GetNode());
  EXPECT_FALSE(api->GetApiParametersNode("PacketResendTimeout").GetNode());  // only with the filter driver
  EXPECT_EQ(api->GetFrameBufferCount(), 10u);
  EXPECT_DOUBLE_EQ(api->GetHeartbeatTime(), 1.0);
  // One control socket (no adapter but loopback), a message socket and
  // three stream sockets are registered.
  EXPECT_EQ(api->GetPortManager()->GetPorts(kPortKindControl).size(), 1u);
  EXPECT_EQ(api->GetPortManager()->GetPorts(kPortKindMessage).size(), 1u);
  EXPECT_EQ(api->GetPortManager()->GetPorts(kPortKindStream).size(), 3u);
}

TEST_F(Lifecycle, CommandWaitTimes) {
  struct Case {
    double total, perTry;
    bool accepted;
  } cases[] = {{0.5, 1.0, false}, {1.0, 1.0, true}, {2.5, 0.5, true}, {1.0, 0.0, false}};
  for (const Case& c : cases) {
    double totalBefore, perTryBefore;
    api->GetCommandWaitTime(&totalBefore, &perTryBefore);
    EXPECT_EQ(api->SetCommandWaitTime(c.total, c.perTry), c.accepted) << c.total << " " << c.perTry;
    double total, perTry;
    api->GetCommandWaitTime(&total, &perTry);
    EXPECT_DOUBLE_EQ(total, c.accepted ? c.total : totalBefore);
    EXPECT_DOUBLE_EQ(perTry, c.accepted ? c.perTry : perTryBefore);
  }
}

TEST_F(Lifecycle, ApiParametersReachTheLibrarysSettings) {
  ns->Run([&] {
    GenApi::CIntegerPtr frames = api->GetApiParametersNode("ImageBufferFrameCount").GetNode();
    ASSERT_TRUE(frames);
    frames->SetValue(20);
    EXPECT_EQ(api->GetFrameBufferCount(), 20u);
    EXPECT_THROW(frames->SetValue(1001), GenICam::GenericException);  // the description's maximum

    // The stream ports as text, ascending, joined by commas.
    const auto ports = api->GetPortManager()->GetPortSet(kPortKindStream);
    std::string expected;
    for (uint16_t p : ports) expected += (expected.empty() ? "" : ",") + std::to_string(p);
    GenApi::CStringPtr streamPorts = api->GetApiParametersNode("StreamPorts").GetNode();
    ASSERT_TRUE(streamPorts);
    EXPECT_EQ(std::string(streamPorts->GetValue().c_str()), expected);

    // Ports from a range: rebinding takes the range's lowest ports, and the
    // text follows (the port change invalidates the node).
    GenApi::CBooleanPtr staticPort = api->GetApiParametersNode("EnableStaticPort").GetNode();
    GenApi::CIntegerPtr lowest = api->GetApiParametersNode("MinimumPortNumber").GetNode();
    staticPort->SetValue(true);
    lowest->SetValue(52000);
    EXPECT_TRUE(api->GetPortManager()->GetUseRange());
    EXPECT_EQ(api->GetPortManager()->GetLowestPort(), 52000);
    GenApi::CCommandPtr(api->GetApiParametersNode("GetNewGVSPPortNumber").GetNode())->Execute();
    EXPECT_EQ(std::string(streamPorts->GetValue().c_str()), "52000,52001,52002");
    GenApi::CIntegerPtr first = api->GetApiParametersNode("PortNumber").GetNode();
    EXPECT_EQ(first->GetValue(), 52000);

    // Stream receiver parameters go to the image engine.
    GenApi::CIntegerPtr retries = api->GetApiParametersNode("MaxResendPacketRetry").GetNode();
    EXPECT_EQ(retries->GetValue(), 5);
    retries->SetValue(7);
    EXPECT_EQ(api->GetImageEngine()->GetDriverParameter(0xB005), 7u);
    GenApi::CCommandPtr(api->GetApiParametersNode("SetParametersToDefault").GetNode())->Execute();
    EXPECT_EQ(retries->GetValue(), 5);

    GenApi::CEnumerationPtr location = api->GetApiParametersNode("GenICamXMLLocation").GetNode();
    GenApi::CStringPtr file = api->GetApiParametersNode("GenICamXMLFile").GetNode();
    location->FromString("File");
    file->SetValue("/opt/cameras/model.xml");
    EXPECT_EQ(api->GetGenICamXmlLocation(), 1);
    EXPECT_EQ(api->GetGenICamXmlFile(), "/opt/cameras/model.xml");
    EXPECT_EQ(std::string(file->GetValue().c_str()), "/opt/cameras/model.xml");
  });
}

TEST_F(Lifecycle, PortListsCopyOnlyWhatFits) {
  const std::string text = api->GetPortListText(kPortKindStream);
  std::vector<char> buffer(text.size() + 1, 'x');
  api->Read(buffer.data(), 0xD0C0, int64_t(text.size()));  // no room for the zero: nothing copied
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(text.size() + 1, 'x'));
  api->Read(buffer.data(), 0xD0C0, int64_t(buffer.size()));
  EXPECT_STREQ(buffer.data(), text.c_str());

  // A write of the file name takes at most its length, zero or not.
  const char name[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  api->Write(name, 0xD101, 4);
  EXPECT_EQ(api->GetGenICamXmlFile(), "abcd");
}

TEST_F(Lifecycle, LogRecordsAndTheLastError) {
  EXPECT_FALSE(api->Log(nullptr, kLogTypeApi, kLogError, 0, "dropped"));
  RecordingSink first, second;
  EXPECT_TRUE(api->RegisterCallback(&first));
  EXPECT_TRUE(api->RegisterCallback(&second));  // replaces the first
  EXPECT_TRUE(api->Log(nullptr, kLogTypeApi, kLogWarning, 0, "hello"));
  EXPECT_TRUE(first.Logs().empty());
  ASSERT_EQ(second.Logs().size(), 1u);
  EXPECT_EQ(second.Logs()[0], "TessaronAPI: hello");
  EXPECT_TRUE(api->UnregisterCallback());
  EXPECT_FALSE(api->Log(nullptr, kLogTypeApi, kLogWarning, 0, "gone"));

  EXPECT_EQ(api->GetLastError(false), 0);
  api->SetLastError(9);
  api->SetLastError(0);  // 0 keeps the code
  EXPECT_EQ(api->GetLastError(false), 9);
  EXPECT_EQ(api->GetLastError(true), 9);
  EXPECT_EQ(api->GetLastError(false), 0);
}

TEST_F(Lifecycle, RequestIdsSkipZero) {
  uint16_t id = api->GetNextRequestId();
  EXPECT_EQ(id, 1);
  for (int i = 0; i < 65534; ++i) id = api->GetNextRequestId();
  EXPECT_EQ(id, 65535);
  EXPECT_EQ(api->GetNextRequestId(), 1);
}

TEST_F(Lifecycle, CommandHeaderAndAcknowledgeCheck) {
  uint8_t header[8];
  ASSERT_TRUE(api->BuildCommandHeader(header, 0x11, 0x0002, 0, 0x1234));
  const uint8_t expected[8] = {0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x12, 0x34};
  EXPECT_EQ(std::memcmp(header, expected, 8), 0);

  // Nothing sent with a remembered destination yet: any sender passes.
  uint8_t ack[12] = {0x80, 0x06, 0x00, 0x83, 0x00, 0x04, 0x12, 0x34};
  EXPECT_TRUE(api->CheckAcknowledge(ack, sizeof ack, 0x0083, 0x1234, Ip(10, 0, 0, 1), 3956));
  EXPECT_FALSE(api->CheckAcknowledge(ack, sizeof ack, 0x0081, 0x1234, Ip(10, 0, 0, 1), 3956));
  EXPECT_FALSE(api->CheckAcknowledge(ack, sizeof ack, 0x0083, 0x1235, Ip(10, 0, 0, 1), 3956));
  EXPECT_FALSE(api->CheckAcknowledge(ack, 0, 0x0083, 0x1234, Ip(10, 0, 0, 1), 3956));
  EXPECT_EQ(CTessaronAPI::GetStatusName(ack), "GEV_STATUS_ACCESS_DENIED");
}

TEST(CInterface, CreatesOnceAndExitsTwice) {
  TSX_REQUIRE_NETNS();
  netns::Namespace ns("capi");
  ns.Run([] {
    EXPECT_TRUE(tsx_ExitCameraAPI());  // none yet: nothing to do
    ASSERT_TRUE(tsx_InitCameraAPI());
    TSX_API_HANDLE api = tsx_GetCameraAPI();
    ASSERT_TRUE(api);
    EXPECT_EQ(tsx_GetCameraAPI(), api);
    EXPECT_STREQ(tsx_ICameraAPI_GetAPIVersion(api), "4.10.4.0");
    EXPECT_STREQ(tsx_ICameraAPI_GetGevDriverVersion(api), "4.10.4.0");
    TSX_DEVICE_HANDLE* devices = reinterpret_cast<TSX_DEVICE_HANDLE*>(1);
    uint32_t count = 7;
    tsx_ICameraAPI_GetAllDevices(api, &devices, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(devices, nullptr);
    EXPECT_TRUE(tsx_ICameraAPI_GetApiParametersNode(api, "StreamPorts"));
    EXPECT_FALSE(tsx_ICameraAPI_GetApiParametersNode(api, "NoSuchNode"));
    auto callback = [](TSX_API_HANDLE, void*, uint32_t, const TSX_EVENT_RECORD*) {};
    EXPECT_TRUE(tsx_ICameraAPI_RegisterCallback(api, callback));
    EXPECT_FALSE(tsx_ICameraAPI_RegisterCallback(api, callback));  // one at a time
    EXPECT_TRUE(tsx_ICameraAPI_UnregisterCallback(api, callback));
    EXPECT_TRUE(tsx_ExitCameraAPI());
    EXPECT_TRUE(tsx_ExitCameraAPI());
  });
}

}  // namespace
}  // namespace tsx

namespace tsx {
namespace {

// The descriptions the library carries, and the simulated camera's, load in
// the GenApi layer.
TEST(Descriptions, LoadAsNodeMaps) {
  for (const char* name : {"ApiParametersSock.xml", "ApiParametersWin.xml", "ApiParametersLinux.xml",
                           "DeviceStatisticsU3V.xml"}) {
    GenApi::CNodeMapRef map("Device");
    const std::string text(OpenEmbeddedFile(std::string("resources/") + name));
    EXPECT_NO_THROW(map._LoadXMLFromString(text.c_str())) << name;
    EXPECT_TRUE(map._GetNode("Root")) << name;
  }
  std::string statistics(OpenEmbeddedFile("resources/DeviceStatisticsGEV.xml"));
  AddChannelEnumEntries(statistics, 3);
  GenApi::CNodeMapRef map("Device");
  ASSERT_NO_THROW(map._LoadXMLFromString(statistics.c_str()));
  GenApi::CEnumerationPtr selector = map._GetNode("ChannelSelector");
  ASSERT_TRUE(selector);
  GenApi::StringList_t symbolics;
  selector->GetSymbolics(symbolics);
  EXPECT_EQ(symbolics.size(), 3u);

  gigecam::Camera camera;  // not started: its description only
  GenApi::CNodeMapRef device("Device");
  ASSERT_NO_THROW(device._LoadXMLFromString(camera.xml().c_str()));
  for (const char* node : {"Width", "PixelFormat", "PayloadSize", "Gain", "GevSCPSPacketSize", "DeviceReset",
                           "TLParamsLocked", "SourceControlSelector", "GevCCP"})
    EXPECT_TRUE(device._GetNode(node)) << node;
}

}  // namespace
}  // namespace tsx
