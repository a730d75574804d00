// The features of a connected camera by name, and the GVCP commands through
// which the device's port reaches them: registers for a schema 1.0
// description, memory for schema 1.1, and register writes for a camera
// without WRITEMEM.
#include <gtest/gtest.h>

#include "api/DeviceFixture.h"

namespace tsx {
namespace {

using namespace test;
using gvcp::Command;

constexpr uint32_t kWidth = 0xA000, kUserName = 0x00E8, kModelName = 0x0068;

class DeviceNodes : public ::testing::Test {
 protected:
  void Connect(const std::function<void(gigecam::CameraConfig&)>& configure = {}) {
    rig = std::make_unique<DeviceRig>(configure);
    ASSERT_TRUE(rig->found());
    rig->In([&] { ASSERT_TRUE(rig->device().Connect()); });
    rig->camera().clearHistory();
  }
  CDevice& device() { return rig->device(); }
  std::unique_ptr<DeviceRig> rig;
};

TEST_F(DeviceNodes, EveryKindOfFeature) {
  TSX_REQUIRE_NETNS();
  Connect();
  rig->In([&] {
    int64_t i = 0;
    EXPECT_TRUE(device().SetIntegerNodeValue("Width", 1024));
    EXPECT_EQ(rig->camera().readRegister(kWidth), 1024u);
    EXPECT_TRUE(device().GetIntegerNodeMax("Width", i));
    EXPECT_EQ(i, 1280);
    EXPECT_TRUE(device().GetIntegerNodeIncrement("Width", i));
    EXPECT_EQ(i, 16);
    EXPECT_FALSE(device().SetIntegerNodeValue("Width", 1000));  // off the increment
    EXPECT_TRUE(device().GetIntegerNodeValue("PayloadSize", i));
    EXPECT_EQ(i, 1024 * 480);

    double f = 0;
    EXPECT_TRUE(device().SetFloatNodeValue("ExposureTime", 2500.0));
    EXPECT_TRUE(device().GetFloatNodeValue("ExposureTime", f));
    EXPECT_DOUBLE_EQ(f, 2500.0);
    std::string unit;
    EXPECT_TRUE(device().GetFloatNodeUnit("ExposureTime", unit));
    EXPECT_EQ(unit, "us");
    EXPECT_TRUE(device().GetFloatNodeValue("DeviceTemperature", f));
    EXPECT_FLOAT_EQ(float(f), 42.5f);

    std::vector<std::string> formats;
    EXPECT_TRUE(device().GetEnumNodeValuesList("PixelFormat", formats));
    EXPECT_EQ(formats, (std::vector<std::string>{"Mono8", "Mono16", "RGB8", "BayerRG8"}));
    // A selector, by its entry name.
    GenApi::CEnumerationPtr selector(device().GetNode("SourceControlSelector").GetNode());
    ASSERT_TRUE(selector);
    selector->FromString("Source2");
    EXPECT_EQ(rig->camera().readRegister(0xA028), 2u);

    bool b = true;
    EXPECT_TRUE(device().GetBooleanNodeValue("ReverseX", b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(device().SetBooleanNodeValue("ReverseX", true));
    EXPECT_EQ(rig->camera().readRegister(0xA040), 1u);

    EXPECT_TRUE(device().CommandNodeExecute("AcquisitionStart"));
    const auto starts = rig->Commands(Command::WriteMem, 0xA014);  // the streamer takes the register back at once
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(gvcp::LoadBe32(&starts[0].bytes[12]), 1u);
    bool done = false;
    EXPECT_TRUE(device().CommandNodeIsDone("AcquisitionStart", done));

    // Node operations on the wrong kind, or on no node, fail.
    EXPECT_FALSE(device().GetFloatNodeValue("Width", f));
    EXPECT_FALSE(device().GetIntegerNodeValue("NoSuchFeature", i));
    EXPECT_FALSE(device().CommandNodeExecute("NoSuchFeature"));
    EXPECT_TRUE(device().IsImplemented("Width"));
    EXPECT_TRUE(device().IsAvailable("Width"));
    EXPECT_FALSE(device().IsImplemented("NoSuchFeature"));
    EXPECT_FALSE(device().GetRootNode().IsNull());
  });
}

TEST_F(DeviceNodes, TheUserDefinedNameIsFifteenCharactersAndNeedsAConnection) {
  TSX_REQUIRE_NETNS();
  Connect();
  rig->In([&] {
    EXPECT_TRUE(device().SetUserDefinedName("abcdefghijklmnopqrst"));
    EXPECT_EQ(device().GetUserDefinedName(), "abcdefghijklmno");
    const auto bytes = rig->camera().readMemory(kUserName, 16);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("abcdefghijklmno") + '\0');
    device().Disconnect();
    rig->camera().clearHistory();
    EXPECT_FALSE(device().SetUserDefinedName("other"));
    EXPECT_TRUE(rig->camera().history().empty());
    EXPECT_EQ(device().GetUserDefinedName(), "cam-1");  // the discovery field
  });
}

// How the port reaches a 4-byte integer, a 32-byte string and a 16-byte
// string write, by schema version and WRITEMEM support.
struct PortCase {
  const char* name;
  const char* schemaFrom;
  const char* schemaTo;
  uint32_t capability;
  uint16_t schema;
  Command integerRead;
  std::size_t stringWrites;
  Command stringWrite;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class DevicePort : public DeviceNodes, public ::testing::WithParamInterface<PortCase> {};

TEST_P(DevicePort, ChoosesItsCommands) {
  TSX_REQUIRE_NETNS();
  const PortCase& c = GetParam();
  Connect([&](gigecam::CameraConfig& config) {
    config.xml = DescriptionWith(c.schemaFrom, c.schemaTo);
    config.gvcpCapability = c.capability;
  });
  rig->In([&] {
    EXPECT_EQ(device().GetSchemaVersion(), c.schema);
    int64_t width = 0;
    ASSERT_TRUE(device().GetIntegerNodeValue("Width", width));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(rig->Commands(c.integerRead, kWidth).size(), 1u);
    EXPECT_EQ(rig->Commands(c.integerRead == Command::ReadReg ? Command::ReadMem : Command::ReadReg, kWidth).size(), 0u);
    std::string model;
    ASSERT_TRUE(device().GetStringNodeValue("DeviceModelName", model));
    EXPECT_EQ(model, "Ulvor G1 Sim");
    EXPECT_EQ(rig->Commands(Command::ReadMem, kModelName).size(), 1u);

    rig->camera().clearHistory();
    ASSERT_TRUE(device().SetStringNodeValue("DeviceUserID", "port-test"));
    const auto writes = rig->Commands(c.stringWrite);
    ASSERT_EQ(writes.size(), c.stringWrites);
    EXPECT_EQ(gvcp::LoadBe32(&writes[0].bytes[8]), kUserName);
    const auto bytes = rig->camera().readMemory(kUserName, 9);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "port-test");
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DevicePort,
    ::testing::Values(
        PortCase{"Schema11WithWriteMem", "", "", 0x1F, 11, Command::ReadMem, 1, Command::WriteMem},
        PortCase{"Schema10WithWriteMem", "SchemaMinorVersion=\"1\"", "SchemaMinorVersion=\"0\"", 0x1F, 10,
                 Command::ReadReg, 1, Command::WriteMem},
        PortCase{"Schema11WithoutWriteMem", "", "", 0x1D, 11, Command::ReadMem, 4, Command::WriteReg},
        PortCase{"MajorVersionOnly", "SchemaMinorVersion=\"1\"", "", 0x1D, 1, Command::ReadReg, 4, Command::WriteReg}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceNodes, FailedPortAccessesReachTheNodeOperation) {
  TSX_REQUIRE_NETNS();
  Connect([](gigecam::CameraConfig& c) { c.faults.registerStatus = {{0xA004, gvcp::status::kAccessDenied}}; });
  rig->In([&] {
    ASSERT_TRUE(rig->api().SetCommandWaitTime(0.2, 0.2));
    int64_t height = 0;
    EXPECT_FALSE(device().GetIntegerNodeValue("Height", height));
    EXPECT_FALSE(device().SetIntegerNodeValue("Height", 240));
    EXPECT_GE(rig->LogCount("TessaronApiCmd: Reading from memory failed. Status = GEV_STATUS_ACCESS_DENIED"), 1u);
  });
}

}  // namespace
}  // namespace tsx
