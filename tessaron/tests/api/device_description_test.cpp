// Where a connected device's GenICam description comes from: the URL
// registers of the camera (its memory, plain or zipped; the GenICam root
// folder), the Second URL, the mandatory description, or the caller's own
// file; and the cache folder check that comes with every load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "api/DeviceFixture.h"

namespace tsx {
namespace {

using namespace test;
using gvcp::Command;
namespace reg = gvcp::reg;

constexpr const char* kMandatory = "file:Generic/GigEVisionMandatory.xml";
constexpr const char* kMandatoryLog = "TessaronAPI: Unable to locate GenICam xml file. Loading mandatory registers...";

// Writes a URL register of the camera as its firmware would.
void PokeText(gigecam::Camera& camera, uint32_t address, const std::string& text) {
  std::string padded = text;
  padded.resize(reg::kUrlSize, '\0');
  for (uint32_t i = 0; i < reg::kUrlSize; i += 4)
    camera.pokeRegister(address + i, gvcp::LoadBe32(reinterpret_cast<const uint8_t*>(&padded[i])));
}

std::string TempDir() {
  char dir[] = "/tmp/tsxdescXXXXXX";
  return ::mkdtemp(dir) ? dir : "";
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Description reads: READMEM commands at or above `start`.
std::vector<uint32_t> ReadsFrom(DeviceRig& rig, uint32_t start) {
  std::vector<uint32_t> addresses;
  for (const auto& r : rig.Commands(Command::ReadMem))
    if (gvcp::LoadBe32(&r.bytes[8]) >= start) addresses.push_back(gvcp::LoadBe32(&r.bytes[8]));
  return addresses;
}

TEST(DeviceDescription, AZippedDescriptionIsReadInPiecesAndUnpacked) {
  TSX_REQUIRE_NETNS();
  const uint32_t start = 0x28000;
  DeviceRig rig([&](gigecam::CameraConfig& c) {
    c.zipXml = true;
    c.descriptionAddress = start;
    c.firstUrl = "local:{file};{address};{length}";  // lower case, no schema suffix
  });
  ASSERT_TRUE(rig.found());
  rig.In([&] {
    ASSERT_TRUE(rig.device().Connect());
    EXPECT_EQ(rig.device().GetDescriptionUrl(), rig.camera().firstUrl());
    const std::string url = rig.camera().firstUrl();
    const uint32_t length = CDevice::ParseNumber("0x" + url.substr(url.rfind(';') + 1));
    const auto reads = ReadsFrom(rig, start);
    ASSERT_EQ(reads.size(), (length + 535) / 536);
    for (std::size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(reads[i], start + 536 * i);
    EXPECT_EQ(rig.device().GetSchemaVersion(), 11);
    std::string model;
    EXPECT_TRUE(rig.device().GetStringNodeValue("DeviceModelName", model));
    EXPECT_EQ(model, "Ulvor G1 Sim");
  });
}

// One camera whose URL registers change between connections.
struct UrlCase {
  const char* name;
  std::string first;
  std::string second;
  std::string loaded;  // the description URL afterwards ("first", "second" or a URL)
  bool mandatoryLogged;
  bool readsCameraMemory;  // the description area of the camera is read
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class DeviceDescriptionUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(DeviceDescriptionUrls, LoadOrFallBack) {
  TSX_REQUIRE_NETNS();
  const UrlCase& c = GetParam();
  DeviceRig rig;
  ASSERT_TRUE(rig.found());
  const std::string local = rig.camera().firstUrl();
  const auto expand = [&](const std::string& text) { return text == "LOCAL" ? local : text; };
  PokeText(rig.camera(), reg::kFirstUrl, expand(c.first));
  PokeText(rig.camera(), reg::kSecondUrl, expand(c.second));
  rig.In([&] {
    ASSERT_TRUE(rig.device().Connect());
    const std::string expected = c.loaded == "first" ? expand(c.first) : c.loaded == "second" ? expand(c.second) : c.loaded;
    EXPECT_EQ(rig.device().GetDescriptionUrl(), expected);
    EXPECT_EQ(rig.LogCount(kMandatoryLog), c.mandatoryLogged ? 1u : 0u);
    EXPECT_EQ(rig.LogCount("TessaronAPI: Unable to locate GenICam xml file. Loading mandatory registers SUCCEED!"),
              c.mandatoryLogged ? 1u : 0u);
    EXPECT_EQ(!ReadsFrom(rig, 0x100000).empty(), c.readsCameraMemory);
    int64_t timeout = 0;
    EXPECT_TRUE(rig.device().GetIntegerNodeValue("GevHeartbeatTimeout", timeout));
    EXPECT_EQ(timeout, 4000);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceDescriptionUrls,
    ::testing::Values(
        UrlCase{"DeviceMemory", "LOCAL", "", "first", false, true},
        UrlCase{"WebAddressFallsBackToTheSecondUrl", "http://cameras.invalid/gigecam.xml", "LOCAL", "second", false, true},
        UrlCase{"OtherSchemeFallsBackToTheSecondUrl", "ftp:gigecam.xml", "LOCAL", "second", false, true},
        UrlCase{"GenICamRootFile", "file:Generic/GigEVisionMandatory.xml", "", "first", false, false},
        UrlCase{"BrokenDescriptionFallsBackToMandatory", "Local:gigecam.xml;100000;40", "", kMandatory, true, true},
        UrlCase{"ZipWithoutItsArchive", "Local:gigecam.zip;100000;200", "", kMandatory, true, true},
        UrlCase{"OversizedLengthIsNotRead", "Local:gigecam.xml;100000;5000000", "", kMandatory, true, false},
        UrlCase{"UnknownExtension", "Local:gigecam.txt;100000;200", "", kMandatory, true, false},
        UrlCase{"ParentFolderRefused", "file:Generic/../Generic/GigEVisionMandatory.xml", "", kMandatory, true, false},
        UrlCase{"AbsolutePathRefused", "file:/etc/GigEVisionMandatory.xml", "", kMandatory, true, false},
        UrlCase{"DriveLetterRefused", "file:C:/Generic/GigEVisionMandatory.xml", "", kMandatory, true, false},
        UrlCase{"BackslashRefused", "file:Generic\\GigEVisionMandatory.xml", "", kMandatory, true, false},
        UrlCase{"SecondUrlUnusableToo", "http://cameras.invalid/gigecam.xml", "file:../../gigecam.xml", kMandatory,
                true, false},
        UrlCase{"NoUrlAtAll", "", "", kMandatory, true, false}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(DeviceDescription, AZipUnderTheGenICamRoot) {
  TSX_REQUIRE_NETNS();
  const std::string root = TempDir();
  ASSERT_FALSE(root.empty());
  ASSERT_EQ(std::system(("mkdir -p " + root + "/xml/GenApi/Vendor").c_str()), 0);
  const auto zip = gigecam::MakeZipArchive("cam.xml", DescriptionWith("UlvorSim", "UlvorZipped"));
  WriteFile(root + "/xml/GenApi/Vendor/Cam.zip", std::string(zip.begin(), zip.end()));
  const std::string saved = std::getenv("TESSARON_GENICAM_ROOT_V3_0");

  DeviceRig rig([](gigecam::CameraConfig& c) { c.firstUrl = "file:Vendor/Cam.zip"; });
  ASSERT_TRUE(rig.found());
  ::setenv("TESSARON_GENICAM_ROOT_V3_0", root.c_str(), 1);
  rig.In([&] {
    ASSERT_TRUE(rig.device().Connect());
    EXPECT_EQ(rig.device().GetDescriptionUrl(), "file:Vendor/Cam.zip");
    EXPECT_FALSE(rig.device().GetNode("Width").IsNull());
  });
  ::setenv("TESSARON_GENICAM_ROOT_V3_0", saved.c_str(), 1);
  std::system(("rm -rf " + root).c_str());
}

class DeviceCustomDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    TSX_REQUIRE_NETNS();
    dir = TempDir();
    ASSERT_FALSE(dir.empty());
    rig = std::make_unique<DeviceRig>();
    ASSERT_TRUE(rig->found());
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  void UseFile(const std::string& path) {
    GenApi::CValuePtr location(rig->api().GetApiParametersNode("GenICamXMLLocation").GetNode());
    ASSERT_TRUE(location);
    location->FromString("File");
    ASSERT_TRUE(rig->api().GetApiParametersNode("GenICamXMLFile").SetStringNodeValue(path));
  }
  std::string dir;
  std::unique_ptr<DeviceRig> rig;
};

TEST_F(DeviceCustomDescription, TheCallersFileIsLoadedByItsOwnPath) {
  const std::string path = dir + "/Custom.xml";
  WriteFile(path, DescriptionWith("<Max>1280</Max>", "<Max>1296</Max>"));
  UseFile(path);
  rig->In([&] {
    ASSERT_TRUE(rig->device().Connect());
    EXPECT_EQ(rig->device().GetDescriptionUrl(), path);
    int64_t max = 0;
    EXPECT_TRUE(rig->device().GetIntegerNodeMax("Width", max));
    EXPECT_EQ(max, 1296);
    // Nothing of the camera's own description was read.
    EXPECT_TRUE(ReadsFrom(*rig, 0x100000).empty());
  });
}

TEST_F(DeviceCustomDescription, AnotherExtensionOrAMissingFileFallsBackToTheCamera) {
  const std::string upper = dir + "/Custom.XML";
  WriteFile(upper, gigecam::DefaultDescription());
  UseFile(upper);
  rig->In([&] {
    ASSERT_TRUE(rig->device().Connect());
    EXPECT_EQ(rig->device().GetDescriptionUrl(), rig->camera().firstUrl());
    EXPECT_EQ(rig->LogCount("TessaronAPI: Unable to load custom GenICam XML file. Loading default XML."), 0u);
    rig->device().Disconnect();
  });
  UseFile(dir + "/missing.xml");
  rig->In([&] {
    ASSERT_TRUE(rig->device().Connect());
    EXPECT_EQ(rig->device().GetDescriptionUrl(), rig->camera().firstUrl());
    EXPECT_EQ(rig->LogCount("TessaronAPI: Unable to load custom GenICam XML file. Loading default XML."), 1u);
  });
}

TEST(DeviceDescription, TheCacheFolderIsCheckedAndMadeButNeverWritten) {
  TSX_REQUIRE_NETNS();
  const std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  DeviceRig rig;
  ASSERT_TRUE(rig.found());
  const std::string unset = "TessaronAPI: TESSARON_GENICAM_CACHE_V3_0 not set, you can optionally set the "
                            "GENICAM_CACHE_V3_0 environment variable.";
  struct Case {
    std::string value;  // empty: unset
    std::size_t unsetLogs, failedLogs;
    bool madeFolder;
  };
  const Case cases[] = {
      {"", 1, 0, false},
      {dir, 0, 0, false},
      {dir + "/cache", 0, 0, true},
      {dir + "/no/cache", 0, 1, false},
  };
  for (const Case& c : cases) {
    if (c.value.empty())
      ::unsetenv("TESSARON_GENICAM_CACHE_V3_0");
    else
      ::setenv("TESSARON_GENICAM_CACHE_V3_0", c.value.c_str(), 1);
    const std::size_t before = rig.sink().Logs().size();
    rig.In([&] { rig.device().CheckCacheDirectory(); });
    const auto logs = rig.sink().Logs();
    const std::vector<std::string> added(logs.begin() + long(before), logs.end());
    EXPECT_EQ(std::size_t(std::count(added.begin(), added.end(), unset)), c.unsetLogs) << c.value;
    EXPECT_EQ(std::size_t(std::count(added.begin(), added.end(),
                                     "TessaronAPI: TESSARON_GENICAM_CACHE_V3_0 directory: " + c.value +
                                         " can not be created.")),
              c.failedLogs)
        << c.value;
    EXPECT_EQ(added.size(), c.unsetLogs + c.failedLogs) << c.value;
    struct stat st {};
    if (c.madeFolder) {
      EXPECT_EQ(::stat(c.value.c_str(), &st), 0) << c.value;
    }
  }
  ::unsetenv("TESSARON_GENICAM_CACHE_V3_0");
  std::system(("rm -rf " + dir).c_str());
}

TEST(DeviceDescription, LocalUrls) {
  struct Case {
    const char* url;
    bool parses;
    const char* name;
    uint32_t address, length;
  };
  const Case cases[] = {
      {"local:gigecam.zip;8000;3A2F", true, "gigecam.zip", 0x8000, 0x3A2F},
      {"Local:Cam.xml;100000;2f1?SchemaVersion=1.1.0", true, "Cam.xml", 0x100000, 0x2F1},
      {"LOCAL:a.xml;0;10", true, "a.xml", 0, 0x10},
      {"local:a.xml;zz;10", true, "a.xml", 0, 0x10},
      {"local:a.xml;100000;0", false, "", 0, 0},
      {"local:a.xml;100000", false, "", 0, 0},
      {"local:a.xml", false, "", 0, 0},
      {"local:a.xml;1;FFFFFFFFFF", true, "a.xml", 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    std::string name;
    uint32_t address = 0, length = 0;
    ASSERT_EQ(CDevice::ParseLocalUrl(c.url, name, address, length), c.parses) << c.url;
    if (!c.parses) continue;
    EXPECT_EQ(name, c.name) << c.url;
    EXPECT_EQ(address, c.address) << c.url;
    EXPECT_EQ(length, c.length) << c.url;
  }
  EXPECT_EQ(CDevice::ParseNumber("0x1A;"), 0x1Au);
  EXPECT_EQ(CDevice::ParseNumber("42?x"), 42u);
  EXPECT_EQ(CDevice::ParseNumber("x"), 0u);
}

}  // namespace
}  // namespace tsx
