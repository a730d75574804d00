// Whole sessions of the tool under a pseudo-terminal against a simulated
// camera in a test network: the transcripts byte for byte (the time in
// "File Saved (...)" lines aside), and the camera's flash afterwards, read
// straight from its firmware and checked with a CRC-32 of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>

#include "camera_rig.h"
#include "camfw/factory_calibration.h"
#include "caltables/calibration_xml.h"
#include "console_capture.h"
#include "usbsieve/host.h"
#include <test_support/requires.h>

namespace {

using caltables_test::CameraRig;
using caltables_test::Interrupt;
using caltables_test::Session;
using caltables_test::TempFolder;
namespace fs = std::filesystem;

constexpr uint32_t kHeartbeatTimeout = 0x0938;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string t = ReadText(path);
  return {t.begin(), t.end()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

std::string Golden(const std::string& name) { return ReadText(std::string(CALTABLES_GOLDEN_DIR) + "/" + name); }

uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The table's header names its type and body size, and its CRC fits.
void ExpectSigned(const std::vector<uint8_t>& t, uint16_t type, const char* what) {
  ASSERT_GE(t.size(), 16u) << what;
  EXPECT_EQ(t[2] | t[3] << 8, type) << what;
  EXPECT_EQ(Le32(t, 4), t.size() - 16) << what;
  EXPECT_EQ(Le32(t, 12), camfw::TableCrc32(t.data() + 16, t.size() - 16)) << what;
}
// A copy of `table` with one float of the body changed and the CRC renewed.
std::vector<uint8_t> Altered(std::vector<uint8_t> table, std::size_t at, float value) {
  std::memcpy(&table[at], &value, sizeof value);
  const uint32_t crc = camfw::TableCrc32(table.data() + 16, table.size() - 16);
  std::memcpy(&table[12], &crc, sizeof crc);
  return table;
}

// The time of "File Saved (YYYY-MM-DD_hh_mm_ss)" lines as "<time>".
std::string WithoutTimes(std::string text) {
  const std::string head = "File Saved (", pattern = "dddd-dd-dd_dd_dd_dd)";
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    const std::size_t start = at + head.size();
    bool matches = text.size() >= start + pattern.size();
    for (std::size_t i = 0; matches && i < pattern.size(); ++i)
      matches = pattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[start + i])) != 0
                                  : text[start + i] == pattern[i];
    if (matches) text.replace(start, pattern.size() - 1, "<time>");
  }
  return text;
}

std::vector<uint32_t> HeartbeatWrites(const gigecam::Camera& camera);

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
    rig = std::make_unique<CameraRig>();
    firmware = rig->camera().firmware();
    ownTimeout = rig->camera().readRegister(kHeartbeatTimeout);
  }
  // The tool with `input` typed: camera 0 chosen, then the rest.
  // `status`: the exit status expected, 0 after an action that did all it
  // was asked to.
  Session Run(const std::string& input, int status = 0) {
    Session s = caltables_test::RunUnderTerminal(rig->host(), CALTABLES_BINARY, "0\n" + input, work.path());
    EXPECT_EQ(s.status, status) << input;
    EXPECT_EQ(s.errors, "");
    return s;
  }
  void ExpectTranscript(const Session& s, const std::string& golden) {
    EXPECT_EQ(WithoutTimes(s.output), Golden("head.txt") + Golden("menu.txt") + Golden(golden)) << s.output;
  }

  // Runs that end without asking the camera anything: what follows the
  // menu's prompt, before the closing lines.
  struct QuietRun {
    const char* input;
    const char* tail;
    int status = 0;
  };
  template <std::size_t N>
  void ExpectQuietRuns(const QuietRun (&cases)[N]) {
    for (const auto& c : cases) {
      firmware->ClearRequestLog();
      const Session s = Run(c.input, c.status);
      EXPECT_EQ(s.output, Golden("head.txt") + Golden("menu.txt") + c.tail + "\nPress enter to continue ...\n")
          << c.input;
      EXPECT_TRUE(firmware->RequestLog().empty()) << c.input;
    }
  }

  std::unique_ptr<CameraRig> rig;
  std::shared_ptr<camfw::Firmware> firmware;
  uint32_t ownTimeout = 0;  // the camera's heartbeat time-out before any run
  TempFolder work;
};

TEST_F(Sessions, ReadSavesTheThreeTablesAndTheXmlFile) {
  fs::create_directory(work / "out");
  const Session s = Run("1\nout\n\n");
  ExpectTranscript(s, "read.txt");
  for (const auto& [type, name] : {std::pair<uint16_t, const char*>{25, "CalibrationCoefficientsTable.bin"},
                                   {31, "DepthCalibrationTable.bin"},
                                   {32, "RGBCalibrationTable.bin"}})
    EXPECT_EQ(ReadBytes(work / ("out/" + std::string(name))), firmware->Table(type)) << name;
  // The XML file holds what the tables hold.
  FieldtuneAPI::ZQFieldtune library;
  ASSERT_EQ(library.Initialize(nullptr, FieldtuneAPI::ZQFieldtune::CalibrationModeTablesOnly, 1280, 720, false), 0);
  for (uint16_t type : {25, 31, 32})
    ASSERT_EQ(library.WriteCalibrationRawData(firmware->Table(type).data(), FindTableKind(type)->libraryType), 0);
  CalibrationParameters expected{}, written{};
  ASSERT_EQ(ReadCalibrationParameters(library, expected), 0);
  ASSERT_TRUE(ParseCalibrationXml(ReadText(work / "out/VisionCalibrationData.xml"), written));
  EXPECT_EQ(FormatCalibrationXml(written), FormatCalibrationXml(expected));
  // Read-only: the flash is as it was.
  for (const auto& r : firmware->RequestLog()) EXPECT_EQ(r.opcode, 0x15u);
}

TEST_F(Sessions, WriteBinaryTablesToTheActiveSet) {
  fs::create_directory(work / "in");
  const auto gold = firmware->Table(25, true), rgb = firmware->Table(32);
  const auto coefficients = Altered(firmware->Table(25), 16, 0.51f);
  const auto depth = Altered(firmware->Table(31), 40, 0.0125f);  // left ppy 405 in place of 400
  WriteBytes(work / "in/c.bin", coefficients);
  WriteBytes(work / "in/d.bin", depth);
  auto broken = depth;
  broken[100] ^= 1;  // the CRC no longer fits
  WriteBytes(work / "in/broken.bin", broken);
  const Session s = Run("2\n1\nin/c.bin\nin/broken.bin\nin/d.bin\n\n\n");
  ExpectTranscript(s, "write_bin_active.txt");
  EXPECT_EQ(firmware->Table(25), coefficients);
  EXPECT_EQ(firmware->Table(31), depth);
  EXPECT_EQ(firmware->Table(32), rgb);  // skipped
  EXPECT_EQ(firmware->Table(25, true), gold);
  ExpectSigned(firmware->Table(25), 25, "coefficients");
  ExpectSigned(firmware->Table(31), 31, "depth");
}

TEST_F(Sessions, WriteTheXmlFileToTheActiveAndGoldSets) {
  fs::create_directory(work / "in");
  // The camera's own parameters with another left focal length.
  FieldtuneAPI::ZQFieldtune library;
  ASSERT_EQ(library.Initialize(nullptr, FieldtuneAPI::ZQFieldtune::CalibrationModeTablesOnly, 1280, 720, false), 0);
  for (uint16_t type : {25, 31, 32})
    ASSERT_EQ(library.WriteCalibrationRawData(firmware->Table(type).data(), FindTableKind(type)->libraryType), 0);
  CalibrationParameters p{};
  ASSERT_EQ(ReadCalibrationParameters(library, p), 0);
  p.focalLengthLeft[0] = 655.25;
  std::ofstream(work / "in/VisionCalibrationData.xml", std::ios::binary) << FormatCalibrationXml(p, "\r\n");

  const Session s = Run("3\n2\nin/VisionCalibrationData.xml\n\n");
  ExpectTranscript(s, "write_xml_gold.txt");
  FieldtuneAPI::ZQFieldtune reader;
  ASSERT_EQ(reader.Initialize(nullptr, FieldtuneAPI::ZQFieldtune::CalibrationModeTablesOnly, 1280, 720, false), 0);
  for (uint16_t type : {25, 31, 32}) {
    const auto active = firmware->Table(type);
    EXPECT_EQ(firmware->Table(type, true), active) << type;
    ExpectSigned(active, type, FindTableKind(type)->fileName);
    ASSERT_EQ(reader.WriteCalibrationRawData(active.data(), FindTableKind(type)->libraryType), 0);
  }
  CalibrationParameters back{};
  ASSERT_EQ(ReadCalibrationParameters(reader, back), 0);
  EXPECT_NEAR(back.focalLengthLeft[0], 655.25, 1e-3);
  EXPECT_NEAR(back.focalLengthLeft[1], p.focalLengthLeft[1], 1e-3);
  EXPECT_NEAR(back.translationLeftRight[0], p.translationLeftRight[0], 1e-3);
}

// The GVCP dissector's view of a write: each table goes into the transmit
// buffer (0x10000) as one WRITEMEM, is read back, and only then is the
// send command written (register 0xA190).
TEST_F(Sessions, ACaptureShowsTheWriteMemSizesAndOrder) {
  if (!test_support::have_program("tshark")) TEST_SKIP_MISSING("tshark");
  fs::create_directory(work / "in");
  WriteBytes(work / "in/c.bin", Altered(firmware->Table(25), 16, 0.52f));
  WriteBytes(work / "in/r.bin", Altered(firmware->Table(32), 40, 0.75f));
  caltables_test::GvcpCapture capture(rig->host(), rig->hostLink());
  const Session s = Run("2\n1\nin/c.bin\n\nin/r.bin\n\n");
  // The last packet of the session: control given up (0 to register 0x0A00).
  EXPECT_TRUE(capture.WaitFor("gvcp.cmd.command == 0x0082 && udp.payload[8:8] == 00:00:0a:00:00:00:00:00", 1));
  ASSERT_TRUE(capture.Stop()) << "tshark did not run";
  EXPECT_NE(s.output.find("in/r.bin SUCCESSFULLY written to device."), std::string::npos) << s.output;
  // Commands to the hardware-monitor addresses as the dissector names them,
  // WRITEMEM (0x0086) and READMEM (0x0084), with their payload length; the
  // address (payload bytes 0-3) and a READMEM's count (bytes 6-7) from the
  // datagram's bytes.
  std::vector<std::string> seen;
  for (const std::string& line : capture.Fields("gvcp.cmd.command == 0x0086 || gvcp.cmd.command == 0x0084",
                                                {"gvcp.cmd.command", "gvcp.cmd.payloadlength", "udp.payload"})) {
    std::istringstream f(line);
    std::string command, length, payload;
    f >> command >> length >> payload;
    if (payload.size() < 24) continue;
    const std::string address = payload.substr(16, 8);
    if (address != "00010000" && address != "0000a190" && address != "00012000" && address != "00012218") continue;
    seen.push_back(command == "0x0086" ? "WRITEMEM " + address + " " + std::to_string(std::stoi(length, nullptr, 16) - 4)
                                       : "READMEM " + address + " " + std::to_string(std::stoi(payload.substr(28, 4), nullptr, 16)));
  }
  const std::vector<std::string> expected{
      // First the camera's three tables are read (to check the new set and
      // to put back on a failure): read command, then its reply.
      "WRITEMEM 00010000 24", "READMEM 00010000 24", "WRITEMEM 0000a190 4", "READMEM 00012000 536", "READMEM 00012218 492",
      "WRITEMEM 00010000 24", "READMEM 00010000 24", "WRITEMEM 0000a190 4", "READMEM 00012000 536", "READMEM 00012218 492",
      "WRITEMEM 00010000 24", "READMEM 00010000 24", "WRITEMEM 0000a190 4", "READMEM 00012000 536", "READMEM 00012218 492",
      "WRITEMEM 00010000 536", "READMEM 00010000 536", "WRITEMEM 0000a190 4",  // coefficients, sent
      "READMEM 00012000 536",  "READMEM 00012218 492",                         // its reply
      "WRITEMEM 00010000 280", "READMEM 00010000 280", "WRITEMEM 0000a190 4",  // colour table, sent
      "READMEM 00012000 536",  "READMEM 00012218 492",
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(Sessions, ResetPutsTheGoldTablesBack) {
  const auto gold = firmware->Table(31, true);
  // The active depth table changed behind the tool's back.
  // Write-table command, length 20 + 256, depth (0x1F), active set (1).
  std::vector<uint8_t> packet{0x14, 0x01, 0xAB, 0xCD, 0x62, 0, 0, 0, 0x1F, 0, 0, 0, 1, 0, 0, 0};
  packet.resize(24, 0);
  const auto changed = Altered(gold, 40, 3.5f);
  packet.insert(packet.end(), changed.begin(), changed.end());
  firmware->Handle(packet);
  ASSERT_EQ(firmware->Table(31), changed);

  const Session s = Run("4\n\n");
  ExpectTranscript(s, "reset.txt");
  EXPECT_EQ(firmware->Table(31), gold);
}

TEST_F(Sessions, ConvertBinaryFilesToTheXmlFile) {
  fs::create_directory(work / "in");
  fs::create_directory(work / "out");
  WriteBytes(work / "in/CalibrationCoefficientsTable.bin", firmware->Table(25));
  WriteBytes(work / "in/DepthCalibrationTable.bin", firmware->Table(31));
  WriteBytes(work / "in/RGBCalibrationTable.bin", firmware->Table(32));
  const Session s = Run("5\nin\nout\n\n");
  ExpectTranscript(s, "convert.txt");
  CalibrationParameters p{};
  EXPECT_TRUE(ParseCalibrationXml(ReadText(work / "out/VisionCalibrationData.xml"), p));
  EXPECT_TRUE(firmware->RequestLog().empty());  // nothing asked of the camera
}

// Every line the tool puts on the terminal, on the paths that succeed,
// fail, stop at an interrupt or find no camera, ends in a bare "\n".
TEST_F(Sessions, TerminalLinesEndInALineFeedOnly) {
  fs::create_directory(work / "in");
  fs::create_directory(work / "out");
  WriteBytes(work / "in/bad.bin", {1, 2, 3});
  const struct {
    const char* input;
    int status;  // -1: ended by the interrupt
    Interrupt interrupt;
  } cases[] = {
      {"0\n1\nout\n\n", 0, {}},                             // read: the tables and the XML file saved
      {"0\n2\n1\nmissing.bin\nin/bad.bin\n\n\n\n\n", 1, {}},  // write: files missing and refused, all skipped
      {"0\n3\n2\nin/none.xml\n\n\n", 1, {}},               // an XML file that is not there
      {"0\n5\nnowhere\n\x04", 1, {}},                       // convert from a folder that is missing
      {"0\n9\n\n", 1, {}},                                   // a choice the menu does not have
      {"zero\n\n", 1, {}},                                    // no camera chosen
      {"0\n", -1, {" Input: ", SIGINT}},                       // interrupted at the menu
  };
  for (const auto& c : cases) {
    const Session s =
        caltables_test::RunUnderTerminal(rig->host(), CALTABLES_BINARY, c.input, work.path(), c.interrupt);
    EXPECT_EQ(s.status, c.status) << c.input << "\n" << s.output;
    EXPECT_EQ(s.signal, c.interrupt.signal) << c.input;
    EXPECT_NE(s.output.find("\n"), std::string::npos) << c.input;
    EXPECT_EQ(s.output.find('\r'), std::string::npos) << c.input << "\n" << s.output;
    EXPECT_EQ(s.errors.find('\r'), std::string::npos) << c.input << "\n" << s.errors;
  }
}

TEST_F(Sessions, MenuChoicesThatRunNothing) {
  const QuietRun cases[] = {
      {"6\n\n", ""},  // the user's own choice to do nothing
      // Nothing done: a script tells by the status.
      {"7\n\n", "ERROR! Invalid input. Tool will exit now.\n", 1},
      {"0\n\n", "ERROR! Invalid input. Tool will exit now.\n", 1},
      {"\n\n", "ERROR! Invalid input. Tool will exit now.\n", 1},
      {"x\n\n", "ERROR! Invalid input. Tool will exit now.\n", 1},
      {"4294967297\n\n", "ERROR! Invalid input. Tool will exit now.\n", 1},
      {"\x04", "ERROR! Invalid input. Tool will exit now.\n", 1},  // the input ends at the menu
  };
  ExpectQuietRuns(cases);
}

TEST_F(Sessions, EndOfInputInsideAnActionEndsTheTool) {
  const QuietRun cases[] = {
      {"5\nnothing\n\x04",
       "\n**specify calibration table path (leave it empty to use current directory)**\n"
       " Input files directory path: ERROR! Directory not found or not accessible.\n\n"
       " Input files directory path: ",
       1},
      {"2\n1\n\x04",
       "\nCalibration table format?\n [type 1 for \"bin\"] or [type 2 for \"xml\"]: "
       "\n**specify calibration table path (leave it empty to skip specific calibration table)**\n"
       "\n COEFFICIENTS table path: ",
       1},
      {"2\n1\n\n\n\n\n",  // every table skipped: nothing is sent, and the tool says so
       "\nCalibration table format?\n [type 1 for \"bin\"] or [type 2 for \"xml\"]: "
       "\n**specify calibration table path (leave it empty to skip specific calibration table)**\n"
       "\n COEFFICIENTS table path: \n DEPTH table path: \n RGB table path: \n"
       "ERROR! Every table was skipped: nothing written to device.\n",
       1},
      {"3\n2\n\n\n",  // no XML file: the empty path is named as such
       "\nCalibration table format?\n [type 1 for \"bin\"] or [type 2 for \"xml\"]: "
       "\n**specify calibration table path (leave it empty to skip specific calibration table)**\n"
       "\n VISION CALIBRATION table path: "
       "ERROR! No XML file given (the path was left empty): nothing written to device.\n",
       1},
      {"3\n9\n\n", "\nCalibration table format?\n [type 1 for \"bin\"] or [type 2 for \"xml\"]: ERROR! Invalid entry!\n",
       1},
  };
  ExpectQuietRuns(cases);
}

// No camera chosen (a position beyond the list, a word, the end of the
// input): no menu, a line that says so, status 1, and the camera untouched.
TEST_F(Sessions, WithoutAChosenCameraThereIsNoMenu) {
  const std::string head = Golden("head.txt");
  const std::string prompt = "Index: ", none = "ERROR! No camera to work on. Tool will exit now.\n";
  const struct {
    const char* input;
    std::string why;
  } cases[] = {
      {"9\n\n", "Not a valid number\n" + none},
      {"-1\n\n", "Not a valid number\n" + none},
      {"zero\n\n", "Not a valid number\n" + none},
      {"n\n\n", "No camera chosen.\n" + none},  // the answer to "Rescan? [Y/n]"
      {"N\n\n", "No camera chosen.\n" + none},
      {"\x04", none},
  };
  for (const auto& c : cases) {
    rig->camera().clearHistory();
    const Session s = caltables_test::RunUnderTerminal(rig->host(), CALTABLES_BINARY, c.input, work.path());
    EXPECT_EQ(s.output, head.substr(0, head.find(prompt) + prompt.size()) + c.why + "\nPress enter to continue ...\n")
        << c.input;
    EXPECT_EQ(s.status, 1) << c.input;
    const std::vector<uint32_t> written = HeartbeatWrites(rig->camera());
    // The table's availability check connects the camera and lets it go:
    // its time-out stays its own.
    EXPECT_EQ(std::count(written.begin(), written.end(), ownTimeout), long(written.size())) << c.input;
    EXPECT_EQ(rig->camera().readRegister(kHeartbeatTimeout), ownTimeout) << c.input;
    EXPECT_FALSE(rig->camera().controller().has_value()) << c.input;
  }
}

// The values written to the heartbeat time-out register, in order.
std::vector<uint32_t> HeartbeatWrites(const gigecam::Camera& camera) {
  std::vector<uint32_t> written;
  for (const auto& c : camera.history())
    if (c.command == uint16_t(tsx::gvcp::Command::WriteReg))
      for (std::size_t at = 8; at + 8 <= c.bytes.size(); at += 8)
        if (Le32({c.bytes[at + 3], c.bytes[at + 2], c.bytes[at + 1], c.bytes[at]}, 0) == kHeartbeatTimeout)
          written.push_back(Le32({c.bytes[at + 7], c.bytes[at + 6], c.bytes[at + 5], c.bytes[at + 4]}, 0));
  return written;
}

// The camera keeps its own heartbeat time-out through a run: every value
// written to the register is that one (the library's beats included), the
// register holds it afterwards, and nobody holds control any more.
void ExpectCameraGivenBack(gigecam::Camera& camera, uint32_t own, const std::string& what) {
  const std::vector<uint32_t> written = HeartbeatWrites(camera);
  EXPECT_FALSE(written.empty()) << what;  // the connect writes it at least
  EXPECT_EQ(std::count(written.begin(), written.end(), own), long(written.size())) << what;
  EXPECT_EQ(camera.readRegister(kHeartbeatTimeout), own) << what;
  EXPECT_FALSE(camera.controller().has_value()) << what;
}

TEST_F(Sessions, TheCameraKeepsItsOwnHeartbeatTimeout) {
  Run("6\n\n");
  ExpectCameraGivenBack(rig->camera(), ownTimeout, "exit");
}

// A time-out that four whole-millisecond beats cannot make: the beats hold
// it to the millisecond below, and the camera has its own value again when
// the table's availability check and the tool let it go.
TEST_F(Sessions, ATimeoutTheBeatsCannotMakeIsPutBack) {
  rig.reset();
  rig = std::make_unique<CameraRig>([](gigecam::CameraConfig& c) { c.heartbeatTimeoutMs = 4001; });
  for (const char* input : {"n\n\n", "0\n6\n\n"}) {
    rig->camera().clearHistory();
    caltables_test::RunUnderTerminal(rig->host(), CALTABLES_BINARY, input, work.path());
    for (const uint32_t written : HeartbeatWrites(rig->camera())) {
      EXPECT_LE(written, 4001u) << input;
      EXPECT_GE(written, 3998u) << input;
    }
    EXPECT_EQ(rig->camera().readRegister(kHeartbeatTimeout), 4001u) << input;
    EXPECT_FALSE(rig->camera().controller().has_value()) << input;
  }
}

// Ctrl-C (or SIGTERM) at any of the prompts: the camera is given back as on
// a normal exit, the tool says so and ends by the signal, and the next run
// connects at once.
TEST_F(Sessions, AnInterruptAtAPromptGivesTheCameraBack) {
  fs::create_directory(work / "in");
  const struct {
    const char* input;  // after the camera was chosen
    const char* prompt;
    int signal;
  } cases[] = {
      {"", " Input: ", SIGINT},
      {"", " Input: ", SIGTERM},
      {"2\n", "[type 1 for \"bin\"] or [type 2 for \"xml\"]: ", SIGINT},
      {"2\n1\n", " COEFFICIENTS table path: ", SIGINT},
      {"1\n", " Output path: ", SIGINT},
      {"5\n", " Input files directory path: ", SIGINT},
      {"6\n", "Press enter to continue ...\n", SIGINT},
  };
  for (const auto& c : cases) {
    rig->camera().clearHistory();
    firmware->ClearRequestLog();
    const Session s = caltables_test::RunUnderTerminal(rig->host(), CALTABLES_BINARY, std::string("0\n") + c.input,
                                                       work.path(), {c.prompt, c.signal});
    EXPECT_EQ(s.signal, c.signal) << c.prompt << "\n" << s.output;
    const std::string said = std::string(c.input) == "6\n" ? "\nInterrupted.\n"
                                                          : "\nInterrupted: the camera was given back.\n";
    EXPECT_EQ(s.output.substr(s.output.size() - std::min(s.output.size(), said.size())), said) << c.prompt;
    ExpectCameraGivenBack(rig->camera(), ownTimeout, c.prompt);
  }
  // Nothing held at the camera table: the interrupt only ends the tool.
  rig->camera().clearHistory();
  Session s = caltables_test::RunUnderTerminal(rig->host(), CALTABLES_BINARY, "", work.path(), {"Index: ", SIGINT});
  EXPECT_EQ(s.signal, SIGINT);
  const std::string said = "\nInterrupted.\n";
  EXPECT_EQ(s.output.substr(s.output.size() - std::min(s.output.size(), said.size())), said);
  EXPECT_FALSE(rig->camera().controller().has_value());

  // The next run finds the camera free and works on it.
  s = Run("6\n\n");
  EXPECT_EQ(s.output, Golden("head.txt") + Golden("menu.txt") + "\nPress enter to continue ...\n");
}

// A tool that is killed (SIGKILL, or the terminal closed: SIGHUP) at any
// prompt holds the camera no longer than the camera's own heartbeat
// time-out, which it never changed, and the next program connects.
class KilledSessions : public Sessions, public ::testing::WithParamInterface<int> {};

TEST_P(KilledSessions, TheCameraComesFreeWithinItsOwnTimeout) {
  const int signal = GetParam();
  fs::create_directory(work / "in");
  const struct {
    const char* input;
    const char* prompt;
  } cases[] = {
      {"", "Index: "},
      {"0\n", " Input: "},
      {"0\n2\n", "[type 1 for \"bin\"] or [type 2 for \"xml\"]: "},
      {"0\n2\n1\n", " COEFFICIENTS table path: "},
      {"0\n3\n2\n", " VISION CALIBRATION table path: "},
      {"0\n1\n", " Output path: "},
      {"0\n5\n", " Input files directory path: "},
      {"0\n6\n", "Press enter to continue ...\n"},
  };
  for (const auto& c : cases) {
    rig->camera().clearHistory();
    const Session s =
        caltables_test::RunUnderTerminal(rig->host(), CALTABLES_BINARY, c.input, work.path(), {c.prompt, signal});
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_EQ(s.signal, signal) << c.prompt << "\n" << s.output;
    const std::vector<uint32_t> written = HeartbeatWrites(rig->camera());
    EXPECT_EQ(std::count(written.begin(), written.end(), ownTimeout), long(written.size())) << c.prompt;
    EXPECT_EQ(rig->camera().readRegister(kHeartbeatTimeout), ownTimeout) << c.prompt;
    // Control lapses by the camera's own clock; the bound leaves a loaded
    // machine room, a raised time-out would hold it for minutes.
    const auto bound = ended + std::chrono::milliseconds(ownTimeout) + std::chrono::seconds(10);
    while (rig->camera().controller().has_value() && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(rig->camera().controller().has_value()) << c.prompt;
    rig->WithLibrary([&](tsx::ICameraAPIInterface api) {
      api.SetHeartbeatTime(ownTimeout / 4000.0);  // its beats keep the camera's value
      api.FindAllDevices(1.0, 0x11, 0);
      const tsx::IDeviceInterface next = api.GetDeviceByMac(caltables_test::kCameraMac);
      ASSERT_FALSE(next.IsNull()) << c.prompt;
      EXPECT_TRUE(next.Connect()) << c.prompt;
      next.Disconnect();
    });
    EXPECT_EQ(rig->camera().readRegister(kHeartbeatTimeout), ownTimeout) << c.prompt;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledSessions, ::testing::Values(SIGKILL, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGKILL ? "Kill" : "HangUp");
                         });

// USB3 Vision cameras beside the GigE camera: listed by serial number and
// model, with no address check among them (they have none), and chosen and
// read like any other.
TEST_F(Sessions, UsbCamerasAreListedBySerialNumberAndChosen) {
  usbsieve::LocalHost usb;  // the tool reaches it through USBSIEVE_SOCKET
  ASSERT_TRUE(usb.ok());
  usb.plugSimulated(2);
  const Session s = caltables_test::RunUnderTerminal(rig->host(), CALTABLES_BINARY, "1\n1\n\n\n", work.path());
  const std::string rows =
      "    0    Olvara    Ulvor G1 Sim    USB3 Vision               U3V-SIM-1           1.0.0                 Yes            \n"
      "    1    Olvara    Ulvor G1 Sim    USB3 Vision               U3V-SIM-2           1.0.0                 Yes            \n"
      "    2    Olvara    Ulvor G1 Sim    169.254.1.10    (L)       00:0F:31:C0:00:01   1.0.0                 Yes            \n"
      "\n"
      "Connect on camera by entering index number.";
  EXPECT_NE(s.output.find(rows), std::string::npos) << s.output;
  EXPECT_EQ(s.output.find("WARNING!"), std::string::npos) << s.output;
  EXPECT_NE(s.output.find("Vendor      Model         Serial          Version         \n"
                          "Olvara      Ulvor G1 Sim  U3V-SIM-2       1.0.0           \n"),
            std::string::npos)
      << s.output;
  EXPECT_EQ(s.status, 0) << s.output;
  for (const auto& [type, name] : {std::pair<uint16_t, const char*>{25, "CalibrationCoefficientsTable.bin"},
                                   {31, "DepthCalibrationTable.bin"},
                                   {32, "RGBCalibrationTable.bin"}})
    ExpectSigned(ReadBytes(work / name), type, name);
  EXPECT_TRUE(fs::exists(work / "VisionCalibrationData.xml"));
  EXPECT_FALSE(rig->camera().controller().has_value());
}

// XML files that no camera could hold, written to both sets: each is
// refused with the field named (or the library's refusal caught), nothing
// on the camera changes, the tool ends with status 1 and gives the camera
// back as it found it.
TEST_F(Sessions, ImplausibleCalibrationsAreRefusedAndTheCameraGivenBack) {
  fs::create_directory(work / "in");
  FieldtuneAPI::ZQFieldtune library;
  ASSERT_EQ(library.Initialize(nullptr, FieldtuneAPI::ZQFieldtune::CalibrationModeTablesOnly, 1280, 720, false), 0);
  for (uint16_t type : {25, 31, 32})
    ASSERT_EQ(library.WriteCalibrationRawData(firmware->Table(type).data(), FindTableKind(type)->libraryType), 0);
  CalibrationParameters camera{};
  ASSERT_EQ(ReadCalibrationParameters(library, camera), 0);
  const double nan = std::nan("");
  const struct {
    const char* name;
    void (*change)(CalibrationParameters&, double);
    const char* field;
  } cases[] = {
      {"baseline x 0", [](CalibrationParameters& p, double) { p.translationLeftRight[0] = 0.0; }, "TranslationLeftRight"},
      {"baseline x nan", [](CalibrationParameters& p, double n) { p.translationLeftRight[0] = n; }, "TranslationLeftRight"},
      {"baseline 5000 m", [](CalibrationParameters& p, double) { p.translationLeftRight[0] = -5e6; },
       "TranslationLeftRight"},
      {"rotation all zeros", [](CalibrationParameters& p, double) { std::fill_n(p.rotationLeftRight, 9, 0.0); },
       "RotationLeftRight"},
      {"RGB focal length nan", [](CalibrationParameters& p, double n) { p.focalLengthRgb[0] = n; }, "FocalLengthRGB"},
      // A true rotation, but a turn of the right imager by 30 degrees about
      // the viewing axis: the library throws while it builds the tables.
      {"a 30 degree turn",
       [](CalibrationParameters& p, double) {
         const double a = std::acos(-1.0) / 6;
         const double r[9] = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
         std::copy(r, r + 9, p.rotationLeftRight);
       },
       "ZQFieldtune - WriteCustomCalibrationParameters failed"},
  };
  std::vector<std::vector<uint8_t>> before;
  for (uint16_t type : {25, 31, 32})
    for (bool gold : {false, true}) before.push_back(firmware->Table(type, gold));
  for (const auto& c : cases) {
    CalibrationParameters p = camera;
    c.change(p, nan);
    std::ofstream(work / "in/bad.xml", std::ios::binary) << FormatCalibrationXml(p);
    rig->camera().clearHistory();
    firmware->ClearRequestLog();
    const Session s = Run("3\n2\nin/bad.xml\n\n", 1);
    EXPECT_NE(s.output.find("\n VISION CALIBRATION table path: ERROR! CalibTableXml2Bin - " + std::string(c.field) +
                            ": "),
              std::string::npos)
        << c.name << "\n"
        << s.output;
    EXPECT_NE(s.output.find("\n\nPress enter to continue ...\n"), std::string::npos) << c.name;
    EXPECT_TRUE(firmware->RequestLog().empty()) << c.name;
    std::vector<std::vector<uint8_t>> after;
    for (uint16_t type : {25, 31, 32})
      for (bool gold : {false, true}) after.push_back(firmware->Table(type, gold));
    EXPECT_EQ(after, before) << c.name;
    ExpectCameraGivenBack(rig->camera(), ownTimeout, c.name);
  }
}

}  // namespace
