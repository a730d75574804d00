// Average, white balance and the auto-exposure law.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "imgproc/BayerImages.h"
#include "imgproc/CSimpleAutoExposure.h"
#include "imgproc/CSimpleAverage.h"
#include "imgproc/CSimpleWhiteBalance.h"
#include "imgproc/SetPort.h"
#include "imgproc/SettingsFiles.h"

namespace tsx {
namespace {

using test::Fill;

// Checks the three steps from an image to camera settings: channel means, white-balance gains and
// the auto-exposure law. Measure wraps one averaging run and reads the means back through their
// named nodes, for comparison with values worked out by hand. The gain and exposure tests put
// means straight into the parameter sets and pass no image. Results travel in a separate set, and
// a missing or foreign results set makes Run return false. The last test takes the exposure
// settings through an XML file, using the SettingsFile fixture.
struct Means {
  double r, g, b;
};

// Uses EXPECT throughout because gtest's ASSERT macros return without a value and so cannot stand
// in a function that returns Means.
Means Measure(CImageBitmap& image, int64_t decimation) {
  CSimpleAverage average(nullptr);
  CSimpleAverageParams p;
  EXPECT_TRUE(p.SetIntegerNodeValue("PixelDecimation", decimation));
  CSimpleAverageResults r;
  EXPECT_TRUE(average.Run(&image, nullptr, &p, &r));
  Means m{};
  EXPECT_TRUE(r.GetFloatNodeValue("RedAverage", m.r));
  EXPECT_TRUE(r.GetFloatNodeValue("GreenAverage", m.g));
  EXPECT_TRUE(r.GetFloatNodeValue("BlueAverage", m.b));
  // Starts at a value no image gives, so a node that left it alone would fail the next check.
  // GrayAverage has to equal the red mean, for colour images too.
  double gray = -1;
  EXPECT_TRUE(r.GetFloatNodeValue("GrayAverage", gray));
  EXPECT_EQ(gray, m.r);
  return m;
}

// Sample value x + 10 y + 1 makes every position's contribution visible.
uint32_t Ramp(uint32_t x, uint32_t y) { return x + 10 * y + 1; }

// Sampling goes by 2x2 cells, 2 * d pixels apart, and each channel is divided by its own sample
// count. For the first case green is (2 + 4 + 11 + 13 + 22 + 24 + 31 + 33) / 8 = 17.5. With d 2
// and width 5 the half cell at column 4 still adds red 5 and green 15, but no blue. In the last
// case 2 * d is 2^32, which would be 0 in 32 bits.
TEST(Average, BayerClassesByPatternAndDecimation) {
  struct Case {
    uint32_t type, w, h;
    int64_t d;
    Means want;
  } cases[] = {
      // 4x4 RG, d 1: red at even/even (1, 3, 21, 23), blue at odd/odd (12, 14, 32, 34).
      {bayer::kRG8, 4, 4, 1, {12, 17.5, 23}},
      {bayer::kRG8, 4, 4, 0, {12, 17.5, 23}},  // 0 is 1
      {bayer::kRG8, 4, 4, 8, {1, 6.5, 12}},    // the cell at (0, 0) only
      {bayer::kBG8, 4, 4, 8, {12, 6.5, 1}},
      {bayer::kGR8, 4, 4, 8, {2, 6.5, 11}},
      {bayer::kGB16, 4, 4, 8, {11, 6.5, 2}},
      // Width 5, d 2: cells at columns 0 and 4; the one at 4 has no right half.
      {bayer::kRG8, 5, 2, 2, {(1 + 5) / 2.0, (2 + 11 + 15) / 3.0, 12}},
      // A step far past the edge samples the first cell only, without wrapping.
      {bayer::kRG16, 6, 4, 0x80000000LL, {1, 6.5, 12}},
  };
  for (const Case& c : cases) {
    CImageBitmap image;
    Fill(image, c.type, c.w, c.h, Ramp);
    const Means m = Measure(image, c.d);
    SCOPED_TRACE(testing::Message() << std::hex << c.type << std::dec << " " << c.w << "x" << c.h << " d " << c.d);
    EXPECT_FLOAT_EQ(m.r, c.want.r);  // through float registers
    EXPECT_FLOAT_EQ(m.g, c.want.g);
    EXPECT_FLOAT_EQ(m.b, c.want.b);
  }
}

TEST(Average, MonoAndPackedOnTheGridSkippingPadding) {
  CImageBitmap mono;
  mono.Resize(layout::kMono16, 5, 3, 4, 0);  // padded lines
  for (uint32_t y = 0; y < 3; ++y) {
    // Fills the padding with 0xFF as well, so a walk that ignored the line size would pick up
    // samples of 65535 and miss the mean by far.
    std::memset(mono.GetRawData(y), 0xFF, mono.GetLineSize());
    for (uint32_t x = 0; x < 5; ++x) layout::Store16(mono.GetRawData(y), x, uint16_t(1000 * y + x));
  }
  Means m = Measure(mono, 2);  // (0, 2, 4) x (0, 2): mean 1000 + 2
  EXPECT_DOUBLE_EQ(m.r, 1002);
  EXPECT_DOUBLE_EQ(m.g, 1002);
  EXPECT_DOUBLE_EQ(m.b, 1002);

  CImageBitmap bgra;
  bgra.Resize(layout::kBGRa8, 3, 3, 0, 0);
  // Bytes 10, 20, 30, 40 are blue, green, red and alpha; the 40 must not enter any mean.
  for (uint32_t i = 0; i < 9; ++i) std::memcpy(bgra.GetRawData(0) + 4 * i, "\x0a\x14\x1e\x28", 4);
  m = Measure(bgra, 1);
  EXPECT_DOUBLE_EQ(m.r, 30);
  EXPECT_DOUBLE_EQ(m.g, 20);
  EXPECT_DOUBLE_EQ(m.b, 10);

  CImageBitmap rgb16;
  rgb16.Resize(layout::kRGB16, 2, 1, 0, 0);
  const uint16_t words[6] = {100, 200, 300, 300, 400, 500};
  std::memcpy(rgb16.GetRawData(0), words, 12);
  m = Measure(rgb16, 1);
  // (100 + 300) / 2, with the words of the two pixels interleaved as R, G, B.
  EXPECT_DOUBLE_EQ(m.r, 200);
  EXPECT_DOUBLE_EQ(m.g, 300);
  EXPECT_DOUBLE_EQ(m.b, 400);
}

TEST(Average, UnsupportedTypesGiveZeroAndMissingSetsFail) {
  CSimpleAverage average(nullptr);
  CSimpleAverageResults r;
  CImageBitmap yuv;
  yuv.Resize(0x0210001F, 4, 2, 0, 0);
  std::memset(yuv.GetRawData(0), 9, yuv.GetRawDataSize());
  // An unsupported type is no error: Run returns true and has to overwrite these fives with zeros.
  r.red = r.green = r.blue = 5;
  EXPECT_TRUE(average.Run(&yuv, nullptr, nullptr, &r));
  EXPECT_EQ(r.red + r.green + r.blue, 0);
  CImageBitmap mono;
  // Decimation 8 on a mono image reads (0, 0), (8, 0), (0, 8) and (8, 8), so the single 64 counts
  // as 64 / 4 = 16. Reading every pixel would give 64 / 256 = 0.25.
  Fill(mono, layout::kMono8, 16, 16, [](uint32_t x, uint32_t y) { return x == 8 && y == 8 ? 64 : 0; });
  EXPECT_TRUE(average.Run(&mono, nullptr, nullptr, &r));  // no params: decimation 8
  EXPECT_DOUBLE_EQ(r.red, 16);
  EXPECT_FALSE(average.Run(&mono, nullptr, nullptr, nullptr));
  EXPECT_FALSE(average.Run(nullptr, nullptr, nullptr, &r));
  CSimpleWhiteBalanceResults foreign;
  EXPECT_FALSE(average.Run(&mono, nullptr, nullptr, &foreign));
}

// Each gain is the largest mean divided by the channel's own, limited to 4: 200 / 50 is 4, and 200
// / 40 = 5 is cut to 4. A mean of 0 gets the limit as well, so nothing is divided by zero. For
// negative means the largest is -10, and -10 / -40 = 0.25 shows that gains below 1 are passed on.
TEST(WhiteBalance, GainsFromTheBrightestChannel) {
  struct Case {
    double r, g, b;
    double want[3];
  } cases[] = {
      {100, 200, 50, {2, 1, 4}},   {100, 200, 40, {2, 1, 4}},  {0, 0, 0, {4, 4, 4}},
      {0, 100, 100, {4, 1, 1}},    {70, 70, 70, {1, 1, 1}},    {-10, -20, -40, {1, 0.5, 0.25}},
  };
  CSimpleWhiteBalance wb;
  for (const Case& c : cases) {
    CSimpleWhiteBalanceParams p;
    p.value[0] = c.r, p.value[1] = c.g, p.value[2] = c.b;  // negative means lie outside the node range
    CSimpleWhiteBalanceResults r;
    ASSERT_TRUE(wb.Run(nullptr, nullptr, &p, &r));
    const char* names[3] = {"RedGain", "GreenGain", "BlueGain"};
    for (int i = 0; i < 3; ++i) {
      double v = 0;
      ASSERT_TRUE(r.GetFloatNodeValue(names[i], v));
      EXPECT_DOUBLE_EQ(v, c.want[i]) << c.r << " " << c.g << " " << c.b << " " << names[i];
    }
  }
  CSimpleWhiteBalanceParams p;
  ASSERT_TRUE(p.SetFloatNodeValue("BlueAverage", 40));
  EXPECT_EQ(p.value[2], 40);
  CSimpleWhiteBalanceResults r;
  // A marker: the refused calls below must leave it in place.
  r.value[0] = 7;
  EXPECT_FALSE(wb.Run(nullptr, nullptr, &p, nullptr));
  EXPECT_FALSE(wb.Run(nullptr, nullptr, nullptr, &r));
  CSimpleAverageResults foreign;
  EXPECT_FALSE(wb.Run(nullptr, nullptr, &p, &foreign));
  EXPECT_EQ(r.value[0], 7);
}

// One step of the law: the exposure and gain in force, the measured mean and the gain to return
// to, then the exposure and gain expected.
struct LawCase {
  const char* what;
  double oldExposure, average, defaultGain, oldGain;
  double exposure, gain;
};

// Outside the dead band the new exposure is the old one times (target / average) ^ 0.85, with a
// default target of 127.5. An average of 100 gives 1.275 ^ 0.85 = 1.2294, so 20000 becomes about
// 24587. The result is held between 100 and 300000 by default, and an average of 0 gives the
// maximum.
TEST(AutoExposure, ControlLawCases) {
  // Gain comes in once exposure has reached its maximum. In the fifth case the law asks for 250000
  // * 6.375 ^ 0.85, about 1.2 million; exposure stops at 300000 and gain at the default 2 plus the
  // allowed offset 12, which is 14.
  const LawCase cases[] = {
      {"dark image at the defaults", 20000, 0, 0, 0, 300000, 0},
      {"on target", 20000, 127.5, 0, 0, 20000, 0},
      {"on target, gain backs off to the default", 20000, 127.5, 0, 6, 20000, 0},
      {"outside the dead band", 20000, 100, 0, 0, 20000 * std::pow(1.275, 0.85), 0},
      {"gain capped above the maximum exposure", 250000, 20, 2, 2, 300000, 14},
      {"gain raised back to the default", 1000, 250, 2, 8, 1000 * std::pow(127.5 / 250, 0.85), 2},
      {"far too bright: the minimum exposure", 0, 1000, 0, 0, 100, 0},
  };
  CSimpleAutoExposure law;
  for (const LawCase& c : cases) {
    // A new set for each case, so the limits, target and threshold are the defaults and nothing
    // carries over.
    CSimpleAutoExposureParams p;
    p.oldExposure = c.oldExposure;
    ASSERT_TRUE(p.SetFloatNodeValue("GrayAverage", c.average));
    p.red = p.green = p.blue = c.average;  // exactly, not through a float
    p.defaultGain = c.defaultGain;
    p.oldGain = c.oldGain;
    CSimpleAutoExposureResults r;
    ASSERT_TRUE(law.Run(nullptr, nullptr, &p, &r)) << c.what;
    // The tolerance grows with the expected exposure: 0.3 at 300000, but only 0.0001 at 100.
    EXPECT_NEAR(r.newExposure, c.exposure, 1e-6 * c.exposure) << c.what;
    EXPECT_NEAR(r.newGain, c.gain, 1e-9) << c.what;
  }
  // Only the means are set here, so the result also pins the default old exposure of 20000.
  CSimpleAutoExposureParams p;
  p.red = p.green = p.blue = 100;
  CSimpleAutoExposureResults r;
  ASSERT_TRUE(law.Run(nullptr, nullptr, &p, &r));
  EXPECT_NEAR(r.newExposure, 24587.46, 0.01);
  // Reference exposure 1 for an old exposure of 0.
  p.red = p.green = p.blue = 127.5;
  p.oldExposure = 0;
  // Without this the default minimum of 100 would lift the result and hide the reference value of
  // 1.
  p.minExposure = 0;
  ASSERT_TRUE(law.Run(nullptr, nullptr, &p, &r));
  EXPECT_EQ(r.newExposure, 1);
  // Missing or foreign sets leave the results as they were.
  r.newExposure = 1;
  EXPECT_FALSE(law.Run(nullptr, nullptr, &p, nullptr));
  EXPECT_FALSE(law.Run(nullptr, nullptr, nullptr, &r));
  CSimpleWhiteBalanceParams foreign;
  EXPECT_FALSE(law.Run(nullptr, nullptr, &foreign, &r));
  EXPECT_EQ(r.newExposure, 1);
}

TEST(AutoExposure, GrayAverageWritesAllThreeMeans) {
  CSimpleAutoExposureParams p;
  ASSERT_TRUE(p.SetFloatNodeValue("GrayAverage", 50));
  for (const char* name : {"RedAverage", "GreenAverage", "BlueAverage", "GrayAverage"}) {
    double v = 0;
    ASSERT_TRUE(p.GetFloatNodeValue(name, v));
    EXPECT_EQ(v, 50) << name;
  }
}

using test::SettingsFile;

TEST_F(SettingsFile, AutoExposureSavesTwoDecimalsAndLoadsByElementName) {
  CSimpleAutoExposureParams p;
  // Chosen with three decimals, so the loss shows: the file holds 123456.79, and that is what the
  // load below gives back, not the original.
  p.maxExposure = 123456.789;
  p.threshold = 12.5;
  const std::string file = Path("ae.xml");
  ASSERT_TRUE(p.SetStringNodeValue("SaveXML", file));
  const std::string text = Text(file);
  EXPECT_NE(text.find("<?xml"), std::string::npos);
  EXPECT_NE(text.find("\t<Target value=\"127.50\" />"), std::string::npos) << text;
  EXPECT_NE(text.find("<Maximum value=\"123456.79\" />"), std::string::npos) << text;
  // Treshold is the element name in the file, and loading matches names letter by letter.
  // Threshold in the edited file below therefore counts as unknown and leaves 12.5 in place.
  EXPECT_NE(text.find("<Treshold value=\"12.50\" />"), std::string::npos) << text;

  CSimpleAutoExposureParams q;
  q.oldExposure = 777;
  // Set to the opposite of the expected answer, so the node has to write it.
  bool loaded = true;
  ASSERT_TRUE(q.GetBooleanNodeValue("IsXMLLoaded", loaded));
  EXPECT_FALSE(loaded);
  ASSERT_TRUE(q.SetStringNodeValue("LoadXML", file));
  ASSERT_TRUE(q.GetBooleanNodeValue("IsXMLLoaded", loaded));
  EXPECT_TRUE(loaded);
  EXPECT_EQ(q.target, 127.5);
  EXPECT_EQ(q.maxExposure, 123456.79);
  EXPECT_EQ(q.threshold, 12.5);
  EXPECT_EQ(q.minExposure, 100);
  EXPECT_EQ(q.maxGainOffset, 12);
  EXPECT_EQ(q.oldExposure, 777);  // not part of the file

  // Later duplicates win, unknown and case-different names are skipped, a
  // missing value reads 0.
  const std::string edited = Path("ae2.xml");
  Write(edited, "<values><Minimum value=\"5\"/><Minimum value=\"6\"/><minimum value=\"9\"/>"
                "<Target/><Threshold value=\"50\"/></values>");
  // q keeps what it got from the first file, so this load shows that elements absent from a file
  // leave their values alone.
  ASSERT_TRUE(q.SetStringNodeValue("LoadXML", edited));
  EXPECT_EQ(q.minExposure, 6);
  EXPECT_EQ(q.target, 0);
  EXPECT_EQ(q.threshold, 12.5);

  // Another root, a malformed file or none at all change nothing.
  CSimpleAutoExposureParams fresh;
  const std::string other = Path("ae3.xml"), broken = Path("ae4.xml");
  Write(other, "<settings><Target value=\"1\"/></settings>");
  // The target can be read before the text breaks off, so the 127.5 checked below means that
  // nothing is taken from a file that does not parse as a whole.
  Write(broken, "<values><Target value=\"1\"");
  for (const std::string& f : {other, broken, Path("missing.xml")}) {
    ASSERT_TRUE(fresh.SetStringNodeValue("LoadXML", f));
    ASSERT_TRUE(fresh.GetBooleanNodeValue("IsXMLLoaded", loaded));
    EXPECT_FALSE(loaded) << f;
    EXPECT_EQ(fresh.target, 127.5) << f;
  }
  // An unwritable path is ignored.
  EXPECT_TRUE(fresh.SetStringNodeValue("SaveXML", "/nonexistent-folder/ae.xml"));
}

}  // namespace
}  // namespace tsx
