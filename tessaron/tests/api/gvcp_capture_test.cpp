// Every GVCP command the library sends and every acknowledge it reads, as
// captured on the test's veth link, decodes in tshark's GVCP dissector
// without a malformed-packet mark.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "api/ApiFixture.h"
#include <test_support/requires.h>

extern char** environ;

namespace tsx {
namespace {

using namespace test;
using namespace std::chrono_literals;

std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

// tshark capturing on one link, started from a thread of the link's namespace.
class Capture {
 public:
  Capture(const netns::Namespace& ns, const std::string& link, const std::string& file) : m_log(file + ".log") {
    ns.Run([&] {
      const std::string command = "exec tshark -i " + link + " -f 'udp port 3956' -w " + file + " 2>" + m_log;
      const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
      ::posix_spawn(&m_pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
    });
    for (int i = 0; i < 200 && !capturing(); ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(500ms);  // the announcement comes a little before the filter is in place
  }
  bool capturing() const { return Slurp(m_log).find("Capturing on") != std::string::npos; }
  ~Capture() { Stop(); }
  void Stop() {
    if (m_pid <= 0) return;
    std::this_thread::sleep_for(300ms);  // the last packets reach the file
    ::kill(m_pid, SIGINT);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

 private:
  std::string m_log;
  pid_t m_pid = -1;
};

TEST(GvcpCapture, EveryMessageDecodesCleanly) {
  TSX_REQUIRE_NETNS();
  if (!test_support::have_program("tshark")) TEST_SKIP_MISSING("tshark");
  char dir[] = "/tmp/tsxcapXXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string file = std::string(dir) + "/gvcp.pcapng";

  CameraNetwork net(1);
  auto api = StartApi(net.host());
  Capture capture(net.host(), net.hostLink(0), file);
  ASSERT_TRUE(capture.capturing()) << Slurp(file + ".log");
  net.InHost([&] {
    api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0);
    CDevice* d = FindByMac(*api, CameraNetwork::CameraMac(0));
    ASSERT_TRUE(d);
    ASSERT_TRUE(api->FindGevDevice(d->GetIpAddress(), 0.5));
    ASSERT_TRUE(api->ForceIpAddress(d, Ip(169, 254, 1, 20), 0xFFFFFF00, 0, nullptr, 0, gvcp::kFlagAckRequired));
    ASSERT_TRUE(api->ConnectDevice(d));
    api->DisconnectDevice(d);
    ASSERT_TRUE(api->ConnectDevice(d));
    api->Stop();  // the release without waiting
  });
  capture.Stop();

  const std::string read = "tshark -r " + file;
  EXPECT_EQ(Shell(read + " -Y _ws.malformed 2>/dev/null"), "");
  // Commands and acknowledges by code, as the dissector reads them.
  std::map<std::string, int> commands, acks;
  std::istringstream rows(Shell(read + " -Y gvcp -T fields -E separator=, -e gvcp.cmd.command -e gvcp.ack 2>/dev/null"));
  for (std::string row; std::getline(rows, row);) {
    const auto comma = row.find(',');
    const std::string cmd = row.substr(0, comma), ack = comma == std::string::npos ? "" : row.substr(comma + 1);
    if (!cmd.empty()) ++commands[cmd];
    if (!ack.empty()) ++acks[ack];
  }
  EXPECT_GE(commands["0x0002"], 2) << "DISCOVERY_CMD";
  EXPECT_EQ(commands["0x0004"], 1) << "FORCEIP_CMD";
  EXPECT_GE(commands["0x0082"], 4) << "WRITEREG_CMD";
  EXPECT_GE(acks["0x0003"], 2) << "DISCOVERY_ACK";
  EXPECT_EQ(acks["0x0005"], 1) << "FORCEIP_ACK";
  EXPECT_GE(acks["0x0083"], 4) << "WRITEREG_ACK";
  // The identity fields decode from the discovery answer.
  EXPECT_NE(Shell(read + " -Y gvcp -T fields -e gvcp.bootstrap.serialnumber 2>/dev/null").find("SN-1"), std::string::npos);
  if (::testing::Test::HasFailure()) std::printf("%s\n", Shell(read + " -V 2>/dev/null").c_str());
  std::string rm = "rm -rf ";
  std::system((rm + dir).c_str());
}

// Commands by code in a capture, as the dissector reads them; and whether
// any packet is malformed.
std::map<std::string, int> CommandCodes(const std::string& file) {
  std::map<std::string, int> codes;
  std::istringstream rows(Shell("tshark -r " + file + " -Y gvcp.cmd.command -T fields -e gvcp.cmd.command 2>/dev/null"));
  for (std::string row; std::getline(rows, row);)
    if (!row.empty()) ++codes[row];
  return codes;
}

TEST(GvcpCapture, NodeOperationsGoThroughRegistersOrMemory) {
  TSX_REQUIRE_NETNS();
  if (!test_support::have_program("tshark")) TEST_SKIP_MISSING("tshark");
  char dir[] = "/tmp/tsxcapXXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string files[] = {std::string(dir) + "/schema10.pcapng", std::string(dir) + "/schema11.pcapng"};

  // Camera 0: a schema 1.0 description and no WRITEMEM; camera 1: schema 1.1 with WRITEMEM.
  CameraNetwork net(2, [](int i, gigecam::CameraConfig& c) {
    if (i != 0) return;
    c.xml = gigecam::DefaultDescription();
    c.xml.replace(c.xml.find("SchemaMinorVersion=\"1\""), 22, "SchemaMinorVersion=\"0\"");
    c.gvcpCapability = 0x1D;
  });
  auto api = StartApi(net.host());
  {
    Capture first(net.host(), net.hostLink(0), files[0]);
    Capture second(net.host(), net.hostLink(1), files[1]);
    ASSERT_TRUE(first.capturing() && second.capturing());
    net.InHost([&] {
      api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0);
      for (int i = 0; i < 2; ++i) {
        CDevice* d = FindByMac(*api, CameraNetwork::CameraMac(i));
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->Connect());
        int64_t width = 0;
        double exposure = 0;
        std::string text;
        EXPECT_TRUE(d->GetIntegerNodeValue("Width", width));
        EXPECT_TRUE(d->SetIntegerNodeValue("Width", 800));
        EXPECT_TRUE(d->GetFloatNodeValue("ExposureTime", exposure));
        EXPECT_TRUE(d->SetFloatNodeValue("ExposureTime", 1500));
        GenApi::CEnumerationPtr format(d->GetNode("PixelFormat").GetNode());
        GenApi::CEnumerationPtr source(d->GetNode("SourceControlSelector").GetNode());
        ASSERT_TRUE(format && source);
        format->FromString("Mono16");
        source->FromString("Source1");
        EXPECT_EQ(std::string(format->ToString(false, true).c_str()), "Mono16");
        EXPECT_TRUE(d->GetStringNodeValue("DeviceModelName", text));
        EXPECT_TRUE(d->SetStringNodeValue("DeviceUserID", "captured"));
        EXPECT_TRUE(d->CommandNodeExecute("AcquisitionStart"));
        EXPECT_TRUE(d->Disconnect());
      }
    });
  }
  for (const std::string& file : files) {
    EXPECT_EQ(Shell("tshark -r " + file + " -Y _ws.malformed 2>/dev/null"), "") << file;
    if (::testing::Test::HasFailure()) std::printf("%s\n", Shell("tshark -r " + file + " -V 2>/dev/null").c_str());
  }
  auto schema10 = CommandCodes(files[0]);
  auto schema11 = CommandCodes(files[1]);
  // Schema 1.0: 4-byte features by READREG, longer ones by READMEM, every write by WRITEREG.
  EXPECT_GE(schema10["0x0080"], 10) << "READREG";
  EXPECT_GE(schema10["0x0084"], 2) << "READMEM";
  EXPECT_GE(schema10["0x0082"], 8) << "WRITEREG";
  EXPECT_EQ(schema10["0x0086"], 0) << "WRITEMEM";
  // Schema 1.1 with WRITEMEM: features by READMEM and WRITEMEM.
  EXPECT_GE(schema11["0x0084"], 8) << "READMEM";
  EXPECT_GE(schema11["0x0086"], 6) << "WRITEMEM";
  std::string rm = "rm -rf ";
  std::system((rm + dir).c_str());
}

}  // namespace
}  // namespace tsx
