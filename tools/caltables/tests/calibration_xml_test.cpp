// The calibration XML file: its exact layout, what the reader takes and
// refuses, and the two converters over the calibration library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "camera_rig.h"
#include "camfw/factory_calibration.h"
#include "caltables/calibration_xml.h"
#include "caltables/table_files.h"
#include "console_capture.h"

namespace {

using caltables_test::TempFolder;
using Z = FieldtuneAPI::ZQFieldtune;

// Binary mode keeps the line endings as they are in the file. A file that cannot be opened gives
// an empty string, so a missing file shows up as a failed comparison or parse in the caller.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Values that show the formatting: integers, reals that need all 17
// digits, an exponent, a negative zero and a flag.
CalibrationParameters Sample() {
  // Fields not set below stay zero, among them the colour camera's rotation and principal point.
  // The set is for testing the format and is not a plausible calibration: fy of the left camera is
  // 0.1.
  CalibrationParameters p{};
  p.resolutionLeftRight[0] = 1280;
  p.resolutionLeftRight[1] = 800;
  p.focalLengthLeft[0] = 640.0;
  p.focalLengthLeft[1] = 0.1;
  p.principalPointLeft[0] = 642.125;
  p.principalPointLeft[1] = 401.3;
  const double d[5] = {-0.052, 0.061, 0.0002, -0.000015, -0.019};
  std::memcpy(p.distortionLeft, d, sizeof d);
  // Seven digits: a stream's default precision of six would print 1.23457e+06 and lose the last
  // one.
  p.focalLengthRight[0] = 1234567.0;
  p.focalLengthRight[1] = 640.6;
  p.principalPointRight[0] = 637.4;
  p.principalPointRight[1] = 397.9;
  // Compares equal to 0.0, so only the written text and a comparison of bits can tell whether the
  // sign was kept.
  p.distortionRight[4] = -0.0;
  // i % 4 == 0 picks 0, 4 and 8, the diagonal. The others run from 2e-300 at i = 1 to 8e-300 at i
  // = 7, values that a fixed number of decimals would turn into zero.
  for (int i = 0; i < 9; ++i) p.rotationLeftRight[i] = i % 4 == 0 ? 1.0 : 1e-300 * (i + 1);
  p.translationLeftRight[0] = -50.1;
  p.hasRgb = true;
  p.resolutionRgb[0] = 1920;
  p.resolutionRgb[1] = 1080;
  p.focalLengthRgb[0] = 1381.0;
  p.focalLengthRgb[1] = 1.0 / 3.0;
  p.translationLeftRgb[2] = 15.1;
  return p;
}

// Compares bytes instead of using ==, so 0.0 and -0.0 count as different and a NaN equals itself
// when its bits agree.
bool SameBits(const CalibrationParameters& a, const CalibrationParameters& b) {
  // Field by field: the record has padding after the flag.
  auto same = [](const void* x, const void* y, std::size_t n) { return std::memcmp(x, y, n) == 0; };
  // sizeof takes in the whole array because the members are arrays, not pointers. A field added to
  // the record needs a line here too, or the round-trip tests will not notice when it is lost.
  return same(a.resolutionLeftRight, b.resolutionLeftRight, sizeof a.resolutionLeftRight) &&
         same(a.focalLengthLeft, b.focalLengthLeft, sizeof a.focalLengthLeft) &&
         same(a.principalPointLeft, b.principalPointLeft, sizeof a.principalPointLeft) &&
         same(a.distortionLeft, b.distortionLeft, sizeof a.distortionLeft) &&
         same(a.focalLengthRight, b.focalLengthRight, sizeof a.focalLengthRight) &&
         same(a.principalPointRight, b.principalPointRight, sizeof a.principalPointRight) &&
         same(a.distortionRight, b.distortionRight, sizeof a.distortionRight) &&
         same(a.rotationLeftRight, b.rotationLeftRight, sizeof a.rotationLeftRight) &&
         same(a.translationLeftRight, b.translationLeftRight, sizeof a.translationLeftRight) &&
         a.hasRgb == b.hasRgb && same(a.resolutionRgb, b.resolutionRgb, sizeof a.resolutionRgb) &&
         same(a.focalLengthRgb, b.focalLengthRgb, sizeof a.focalLengthRgb) &&
         same(a.principalPointRgb, b.principalPointRgb, sizeof a.principalPointRgb) &&
         same(a.distortionRgb, b.distortionRgb, sizeof a.distortionRgb) &&
         same(a.rotationLeftRgb, b.rotationLeftRgb, sizeof a.rotationLeftRgb) &&
         same(a.translationLeftRgb, b.translationLeftRgb, sizeof a.translationLeftRgb);
}

TEST(CalibrationXml, WriterMatchesTheGoldenFile) {
  // The comparison covers every byte, with indentation and line endings, so a change to Sample()
  // or to the writer's layout needs the golden file changed along with it.
  EXPECT_EQ(FormatCalibrationXml(Sample()), ReadText(std::string(CALTABLES_GOLDEN_DIR) + "/VisionCalibrationData.xml"));
}

TEST(CalibrationXml, EveryValueSurvivesARoundTripExactly) {
  // A fixed seed, so a failing round comes up again on the next run.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<uint64_t> bits;
  for (int round = 0; round < 200; ++round) {
    CalibrationParameters p = Sample();
    for (double* block : {p.distortionLeft, p.distortionRight, p.distortionRgb})
      for (int i = 0; i < 5; ++i) {
        // Random mantissa and sign, an exponent between 2^-30 and 2^33.
        const uint64_t exponent = uint64_t(1023 - 30 + (round + i) % 64) << 52;
        // The mask clears the 11 exponent bits, 52 to 62, and keeps the random sign and mantissa.
        // The biased exponent put in runs from 993 to 1056, never 0 or 2047, so no value is
        // subnormal, infinite or NaN.
        const uint64_t b = (bits(rng) & ~(uint64_t(0x7FF) << 52)) | exponent;
        std::memcpy(&block[i], &b, sizeof b);
      }
    // Heights from 0 down to -199: the reader takes them as they are, since judging whether a
    // value is plausible is not its task.
    p.resolutionRgb[1] = -int(round);
    // Odd rounds have a colour camera, even rounds have none. SameBits compares the colour fields
    // in both, so they must be written and read back even when the flag is off.
    p.hasRgb = round % 2;
    CalibrationParameters back{};
    ASSERT_TRUE(ParseCalibrationXml(FormatCalibrationXml(p), back));
    ASSERT_TRUE(SameBits(p, back)) << FormatCalibrationXml(p);
  }
}

TEST(CalibrationXml, ReaderTakesCrlfReorderedBlocksAndForeignLines) {
  std::string text = FormatCalibrationXml(Sample(), "\r\n");
  // Move the HasRGB block to the front and put a look-alike before it.
  const std::size_t start = text.find("    <param name = \"HasRGB\">");
  // The search starts at the block itself, or it would find the end of an earlier one. Adding the
  // length takes in the closing line with its line break.
  const std::size_t end = text.find("    </param>\r\n", start) + std::strlen("    </param>\r\n");
  const std::string block = text.substr(start, end - start);
  text.erase(start, end - start);
  // The block was erased first, so this finds the first of the remaining ones. The look-alike
  // shares its beginning with DistortionLeft: a reader that ignores the closing quote would take 9
  // for the first coefficient, and the comparison below would fail.
  text.insert(text.find("    <param"), "    <param name = \"DistortionLeftX\">\r\n        <value>9</value>\r\n" + block);
  CalibrationParameters back{};
  ASSERT_TRUE(ParseCalibrationXml(text, back));
  EXPECT_TRUE(SameBits(Sample(), back));
}

TEST(CalibrationXml, ValueLinesAreReadInTheirOrderAndFlagsByValue) {
  const std::string base = FormatCalibrationXml(Sample());
  std::string swapped = base;
  const std::string a = "        <value>640</value>\n        <value>0.10000000000000001</value>\n";
  // Guards the replace below, which throws when given npos as its position.
  ASSERT_NE(swapped.find(a), std::string::npos);
  swapped.replace(swapped.find(a), a.size(), "        <value>0.10000000000000001</value>\n        <value>640</value>\n");
  CalibrationParameters p{};
  ASSERT_TRUE(ParseCalibrationXml(swapped, p));
  // Exact equality is right here, because 17 significant digits bring back the same double. The
  // first value line goes to element 0, whatever it holds.
  EXPECT_EQ(p.focalLengthLeft[0], 0.1);
  EXPECT_EQ(p.focalLengthLeft[1], 640.0);

  // The quoted name is part of the pattern so that a value of 1 in another block, such as a
  // rotation's diagonal, is not replaced instead.
  const std::string flag = "\"HasRGB\">\n        <value>1</value>";
  // The flag is true for whatever differs from zero as a number: "0.0" is false, and "nan" is true
  // because a NaN is unequal to 0. The expected values alternate, so a flag left over from the
  // parse before would be caught.
  for (const auto& [value, expected] : {std::pair<const char*, bool>{"0", false}, {"2", true}, {"0.0", false}, {"nan", true}}) {
    std::string text = base;
    text.replace(text.find(flag), flag.size(), std::string("\"HasRGB\">\n        <value>") + value + "</value>");
    ASSERT_TRUE(ParseCalibrationXml(text, p)) << value;
    EXPECT_EQ(p.hasRgb, expected) << value;
  }
}

TEST(CalibrationXml, IncompleteOrUnparsableFilesAreRefused) {
  const std::string good = FormatCalibrationXml(Sample());
  // Both helpers change the first occurrence only. If the fragment is not in the text, erase and
  // replace throw on npos, so a row cannot quietly test an unchanged file after the layout has
  // changed.
  auto without = [&](const std::string& what) {
    std::string t = good;
    t.erase(t.find(what), what.size());
    return t;
  };
  auto replaced = [&](const std::string& what, const std::string& with) {
    std::string t = good;
    t.replace(t.find(what), what.size(), with);
    return t;
  };
  // Each text is the good one with a single defect. 1e12 is a valid number but exceeds the largest
  // 32-bit int, 2147483647; 1e999 exceeds the largest double, about 1.8e308. The last row joins
  // two sets of blocks within one Config, so every parameter occurs twice.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"cut in the last block", good.substr(0, good.rfind("<value>"))},
      {"a parameter missing", without("    <param name = \"TranslationLeftRGB\">")},
      {"a value line missing", without("        <value>800</value>\n")},
      {"a value line without <value>", replaced("<value>800</value>", "800")},
      {"a value that is no number", replaced("<value>800</value>", "<value>eight</value>")},
      {"a number with trailing text", replaced("<value>800</value>", "<value>800px</value>")},
      {"an empty value", replaced("<value>800</value>", "<value></value>")},
      {"a resolution beyond int", replaced("<value>800</value>", "<value>1e12</value>")},
      {"a real out of range", replaced("<value>640</value>", "<value>1e999</value>")},
      {"a parameter twice", good.substr(0, good.rfind("</Config>")) + good.substr(good.find("    <param"))},
  };
  for (const auto& c : cases) {
    CalibrationParameters p = Sample();
    // 77 is in none of the texts, whose width is 1280. Several rows go wrong only after the
    // resolution has been read, so a reader that stored values as it went would overwrite it.
    p.resolutionLeftRight[0] = 77;
    EXPECT_FALSE(ParseCalibrationXml(c.text, p)) << c.name;
    EXPECT_EQ(p.resolutionLeftRight[0], 77) << c.name << ": written although refused";
  }
}

TEST(CalibrationXml, ParamValueLines) {
  // Blanks around the number and text after the closing tag are accepted, while "1.5.2" is refused
  // because ".2" is left over after the number.
  const struct {
    const char* line;
    std::optional<double> value;
  } cases[] = {
      {"        <value>1.5</value>", 1.5},
      {"<value> -2e-3 </value>\r", -2e-3},
      {"<value>7</value> trailing", 7.0},
      {"<value>", std::nullopt},             // 7 characters, no closing '<'
      {"<v>1.5</v>", std::nullopt},          // no "<value>"
      {"<val>", std::nullopt},               // 6 characters or fewer
      {"<value>1.5.2</value>", std::nullopt},
  };
  // An empty optional equals only another empty one, so a refused line cannot pass for one that
  // gave 0.
  for (const auto& c : cases) EXPECT_EQ(ParseParamValue(c.line), c.value) << c.line;
}

// The converters over a library object in the tables-only mode, with the
// factory tables of a simulated camera.
class Converters : public ::testing::Test {
 protected:
  void SetUp() override {
    // When this fails, GoogleTest skips the test body, so no test works with a library that was
    // not initialised.
    ASSERT_EQ(library.Initialize(nullptr, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
    camfw::StereoCameraModel model;
    // Differs from the round 640 of the other samples and is exact in a 32-bit float, which the
    // first converter test relies on.
    model.left.fx = 641.5;
    model.translation = {-49.8, 0.2, 0.1};
    tables = camfw::MakeFactoryTables(model);
  }
  // Puts four zero bytes in front of the table, so the table itself starts at offset 4. Decode
  // skips the same four bytes; the two have to change together.
  static TableFileEntry Entry(int type, const std::string& name, const void* table, std::size_t size) {
    TableFileEntry e{type, name, "", std::vector<uint8_t>(4, 0)};
    AppendBytes(e.data, static_cast<const uint8_t*>(table), size);
    return e;
  }
  // Builds new copies on each call, so a test can damage its list without touching the fixture's
  // tables.
  std::vector<TableFileEntry> Entries() const {
    return {Entry(25, "coefficients.bin", tables.coefficients.data(), tables.coefficients.size()),
            Entry(31, "depth.bin", tables.depth.data(), tables.depth.size()),
            Entry(32, "rgb.bin", tables.rgb.data(), tables.rgb.size())};
  }
  // What a fresh library object reads from tables.
  static CalibrationParameters Decode(const std::vector<TableFileEntry>& list) {
    // A new object holds nothing from the library under test, so what it reports comes from the
    // list alone. The checks in here are EXPECT because ASSERT works only in functions that return
    // void.
    Z reader;
    EXPECT_EQ(reader.Initialize(nullptr, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
    for (const auto& e : list)
      EXPECT_EQ(reader.WriteCalibrationRawData(e.data.data() + 4, FindTableKind(e.type)->libraryType), 0) << e.name;
    CalibrationParameters p{};
    EXPECT_EQ(ReadCalibrationParameters(reader, p), 0);
    return p;
  }

  // GoogleTest creates a new fixture for each test, so library state and files do not pass from
  // one test to another.
  Z library;
  camfw::CalibrationTableSet tables;
  TempFolder folder;
};

TEST_F(Converters, BinaryTablesToTheXmlFileAndBack) {
  {
    // The inner block ends this capture before the second one starts further down.
    ConsoleCapture console;
    EXPECT_TRUE(CalibTableBin2Xml(library, Entries(), folder.path()));
    EXPECT_EQ(console.output().rfind("File Saved (", 0), 0u) << console.output();
    // `/` binds tighter than `+`, so the folder and name are joined into a path first. What the
    // message holds between its parentheses is left unchecked.
    EXPECT_NE(console.output().find(") :" + folder / "VisionCalibrationData.xml" + "\n"), std::string::npos);
  }
  CalibrationParameters written{};
  ASSERT_TRUE(ParseCalibrationXml(ReadText(folder / "VisionCalibrationData.xml"), written));
  // The same tables, decoded without the converter, give the reference. No conversion lies between
  // the two apart from the XML text, hence equality down to the bits.
  const CalibrationParameters fromTables = Decode(Entries());
  EXPECT_TRUE(SameBits(written, fromTables));
  EXPECT_TRUE(written.hasRgb);
  // The expected value goes through a 32-bit float. 641.5 survives that unchanged; a value such as
  // 641.6 would not.
  EXPECT_EQ(written.focalLengthLeft[0], double(float(641.5)));

  // Back with a fresh object: three bare tables, named as the defaults,
  // whose values are those of the file.
  Z other;
  ASSERT_EQ(other.Initialize(nullptr, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
  std::vector<TableFileEntry> out;
  ConsoleCapture console;
  ASSERT_TRUE(CalibTableXml2Bin(other, folder / "VisionCalibrationData.xml", out));
  EXPECT_EQ(console.output(), "");
  // ASSERT, because the loop below uses the same index for kTableKinds and relies on the tables
  // coming in that order.
  ASSERT_EQ(out.size(), 3u);
  std::vector<TableFileEntry> headed;
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].type, kTableKinds[i].type);
    EXPECT_EQ(out[i].name, kTableKinds[i].fileName);
    EXPECT_EQ(out[i].path, folder / "VisionCalibrationData.xml");
    EXPECT_EQ(out[i].data.size(), kTableKinds[i].size);
    // The converter returns tables without the four leading bytes, so they are put back for
    // Decode.
    headed.push_back(Entry(out[i].type, out[i].name, out[i].data.data(), out[i].data.size()));
  }
  const CalibrationParameters again = Decode(headed);
  EXPECT_EQ(again.resolutionLeftRight[0], written.resolutionLeftRight[0]);
  // Unlike the way to XML, the way back encodes the values into tables again, so they are compared
  // within a tolerance and not by their bits.
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(again.focalLengthLeft[i], written.focalLengthLeft[i], 1e-3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(again.translationLeftRight[i], written.translationLeftRight[i], 1e-4);
  EXPECT_TRUE(again.hasRgb);
}

// A table the library refuses or one that did not come whole would leave
// the library's own table in its place: no file is written.
TEST_F(Converters, ARefusedOrShortTableMeansNoFile) {
  auto list = Entries();
  // Byte 20 of the table, behind the four leading bytes. XOR with 0xFF changes it whatever its
  // value was.
  list[0].data[4 + 20] ^= 0xFF;  // coefficients: the CRC no longer fits
  list[2].data.resize(4 + 100);  // colour: a read that stopped early
  ConsoleCapture console;
  EXPECT_FALSE(CalibTableBin2Xml(library, list, folder.path()));
  // Two table errors in one output show that the loop goes on after a refusal. depth.bin, which
  // lies between them, is intact and gives no message.
  EXPECT_EQ(console.output(),
            "ERROR! CalibTableBin2Xml - ZQFieldtune - WriteCalibrationRawData (coefficients.bin)\n"
            "ERROR! CalibTableBin2Xml - ZQFieldtune - WriteCalibrationRawData (rgb.bin)\n"
            "ERROR! CalibTableBin2Xml - not every table was read: VisionCalibrationData.xml not written\n");
  EXPECT_FALSE(std::ifstream(folder / "VisionCalibrationData.xml").good());
}

TEST_F(Converters, XmlFileFailures) {
  // Shared by all five failures below: the check at the end shows that none of them left a table
  // in it.
  std::vector<TableFileEntry> out;
  {
    ConsoleCapture console;
    EXPECT_FALSE(CalibTableXml2Bin(library, folder / "missing.xml", out));
    EXPECT_EQ(console.output(), "ERROR - Opening file: " + folder / "missing.xml" + "\n");
  }
  {
    ConsoleCapture console;
    EXPECT_FALSE(CalibTableXml2Bin(library, "", out));
    EXPECT_EQ(console.output(), "ERROR - Opening file: \n");
  }
  {
    std::string text = FormatCalibrationXml(Sample());
    text.resize(text.size() / 2);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the converter opens it.
    std::ofstream(folder / "half.xml", std::ios::binary) << text;
    ConsoleCapture console;
    EXPECT_FALSE(CalibTableXml2Bin(library, folder / "half.xml", out));
    EXPECT_EQ(console.output(), "ERROR! CalibTableXml2Bin - " + folder / "half.xml" +
                                    " is incomplete or holds a value that is no number\n");
  }
  {
    // Complete, but a focal length no camera has: the library never sees it.
    CalibrationParameters p = Decode(Entries());
    // Starts from decoded tables and not from Sample(), whose left fy of 0.1 is implausible
    // already. This way the edited value is the only cause for a refusal.
    p.focalLengthLeft[0] = -5;
    std::ofstream(folder / "bad.xml", std::ios::binary) << FormatCalibrationXml(p);
    ConsoleCapture console;
    EXPECT_FALSE(CalibTableXml2Bin(library, folder / "bad.xml", out));
    EXPECT_EQ(console.output().rfind("ERROR! CalibTableXml2Bin - FocalLengthLeft: ", 0), 0u) << console.output();
  }
  {
    // Plausible, but a principal point the library's own sanity check
    // refuses (it keeps it within the middle two thirds of the image).
    CalibrationParameters p = Decode(Entries());
    // 100 lies inside the image, so the plausibility check lets it pass. In an image 1280 wide the
    // middle two thirds begin at about 213.
    p.principalPointLeft[0] = 100.0;
    std::ofstream(folder / "refused.xml", std::ios::binary) << FormatCalibrationXml(p);
    ConsoleCapture console;
    EXPECT_FALSE(CalibTableXml2Bin(library, folder / "refused.xml", out));
    EXPECT_EQ(console.output(), "ERROR! CalibTableXml2Bin - ZQFieldtune - WriteCustomCalibrationParameters\n");
  }
  EXPECT_TRUE(out.empty());
}

}  // namespace
