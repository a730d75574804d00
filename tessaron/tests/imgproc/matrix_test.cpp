// The 3x3 colour matrix and its settings file.
#include <gtest/gtest.h>

#include <vector>

#include "image/CImageBitmap.h"
#include "imgproc/CSimpleMatrixMultRGB.h"
#include "imgproc/SetPort.h"
#include "imgproc/SettingsFiles.h"

namespace tsx {
namespace {

using test::SettingsFile;

// Runs the 3x3 colour matrix on tiny images and takes its coefficients through an XML file and
// back. Each MatrixCase becomes a parameter set and a 1x1 source, goes through one shared
// algorithm object and is compared sample by sample. The second test covers the plain copy for
// other pixel types, a run whose source is also its destination, and refused arguments. The third
// uses the SettingsFile fixture: the SaveXML and LoadXML nodes act on the path set as their value,
// and IsXMLLoaded tells how the load went.
struct MatrixCase {
  const char* what;
  uint32_t type;
  std::vector<double> m;
  std::vector<uint16_t> in, want;  // samples (bytes or 16-bit words) of one pixel
};

// Coefficients act in fixed point with 1024 for 1.0, and the result is cut, not rounded. One third
// becomes 341, so 341 * (30 + 60 + 90) = 61380, and 61380 / 1024 = 59.9 gives 59 where exact
// arithmetic gives 60.
TEST(MatrixMultRGB, FixedPointCases) {
  const double third = 1.0 / 3;
  const std::vector<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<double> swapRB = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  // In the last row the first sum is 32767 * (65535 + 65534) before the factor 1024, about 4.4e12
  // with it. It has to be held in more than 32 bits to end at the 65535 limit.
  const MatrixCase cases[] = {
      {"identity RGB8", layout::kRGB8, identity, {30, 60, 90}, {30, 60, 90}},
      {"identity BGR8", layout::kBGR8, identity, {30, 60, 90}, {30, 60, 90}},
      {"red from blue in RGB order on BGR8", layout::kBGR8, swapRB, {30, 60, 90}, {90, 60, 30}},
      {"thirds: 341 * 180 / 1024", layout::kRGB8, {third, third, third, third, third, third, third, third, third},
       {30, 60, 90}, {59, 59, 59}},
      {"0.299 is 306, truncation toward zero", layout::kRGB8, {0.299, 0, 0, 0, 1, 0, 0, 0, 1}, {100, 1, 1},
       {29, 1, 1}},
      {"saturates at 255, negative gives 0", layout::kRGB8, {2, 0, 0, -1, 0, 0, 0, 0, 1}, {200, 50, 7}, {255, 0, 7}},
      {"negative sum truncates toward zero", layout::kRGB8, {-0.1, 0, 0, 0, 1, 0, 0, 0, 1}, {5, 0, 0}, {0, 0, 0}},
      {"RGB16 saturates at 65535", layout::kRGB16, {2, 0, 0, 0, 1, 0, 0, 0, 0.5}, {40000, 40000, 40000},
       {65535, 40000, 20000}},
      {"RGBa8 alpha 0 becomes 255", layout::kRGBa8, identity, {1, 2, 3, 0}, {1, 2, 3, 255}},
      {"BGRa8", layout::kBGRa8, swapRB, {1, 2, 3, 4}, {3, 2, 1, 255}},
      {"large coefficients on RGB16 do not wrap", layout::kRGB16, {32767, 32767, 0, 0, 1, 0, 0, 0, 1},
       {65535, 65534, 0}, {65535, 65534, 0}},
  };
  CSimpleMatrixMultRGB matrix;
  for (const MatrixCase& c : cases) {
    CSimpleMatrixMultRGBParams p;
    for (int i = 0; i < 9; ++i) p.m[i] = c.m[i];
    CImageBitmap src, dst;
    ASSERT_TRUE(src.Resize(c.type, 1, 1, 0, 0));
    // Selects word or byte access for both filling and checking, so another 16-bit type in the
    // table has to be added here as well.
    const bool wide = c.type == layout::kRGB16;
    for (uint32_t i = 0; i < c.in.size(); ++i)
      wide ? layout::Store16(src.GetRawData(0), i, c.in[i]) : void(src.GetRawData(0)[i] = uint8_t(c.in[i]));
    ASSERT_TRUE(matrix.Run(&src, &dst, &p, nullptr)) << c.what;
    // An assertion, because the loop below reads the destination and must not run on a buffer of
    // another size.
    ASSERT_EQ(dst.GetRawDataSize(), src.GetRawDataSize());
    for (uint32_t i = 0; i < c.want.size(); ++i)
      EXPECT_EQ(wide ? layout::Load16(dst.GetRawData(0), i) : dst.GetRawData(0)[i], c.want[i]) << c.what << " " << i;
  }
}

TEST(MatrixMultRGB, OtherTypesCopyInPlaceWorksAndBadArgumentsFail) {
  CSimpleMatrixMultRGB matrix;
  CSimpleMatrixMultRGBParams p;
  // Node names carry row and column: Matrix01 is row 0, column 1, hence m[0 * 3 + 1].
  ASSERT_TRUE(p.SetFloatNodeValue("Matrix01", 0.5));
  EXPECT_EQ(p.m[1], 0.5);
  CImageBitmap mono, dst;
  ASSERT_TRUE(mono.Resize(layout::kMono8, 3, 2, 1, 0));
  for (uint32_t i = 0; i < mono.GetRawDataSize(); ++i) mono.GetRawData(0)[i] = uint8_t(i + 1);
  ASSERT_TRUE(matrix.Run(&mono, &dst, &p, nullptr));
  EXPECT_EQ(dst.GetRawDataSize(), mono.GetRawDataSize());
  // The raw buffers are compared whole, so the copy has to keep the line padding too, and the 0.5
  // set above must have no effect on a mono image.
  EXPECT_EQ(std::memcmp(dst.GetRawData(0), mono.GetRawData(0), mono.GetRawDataSize()), 0);

  CImageBitmap rgb;  // each pixel read whole before it is written
  ASSERT_TRUE(rgb.Resize(layout::kRGB8, 2, 1, 0, 0));
  const uint8_t in[6] = {10, 20, 30, 40, 50, 60};
  std::memcpy(rgb.GetRawData(0), in, 6);
  // Output red takes green, green takes blue and blue takes red, so 10, 20, 30 becomes 20, 30, 10.
  // Were red stored before blue is computed, blue would read the new 20 instead of 10.
  for (int i = 0; i < 9; ++i) p.m[i] = i % 4 == 0 ? 0 : i == 1 || i == 5 || i == 6 ? 1 : 0;  // rotate channels
  ASSERT_TRUE(matrix.Run(&rgb, &rgb, &p, nullptr));
  const uint8_t want[6] = {20, 30, 10, 50, 60, 40};
  EXPECT_EQ(std::memcmp(rgb.GetRawData(0), want, 6), 0);

  CImageBitmap empty;
  EXPECT_FALSE(matrix.Run(&rgb, &empty, nullptr, nullptr));
  EXPECT_FALSE(matrix.Run(nullptr, &empty, &p, nullptr));
  EXPECT_FALSE(matrix.Run(&rgb, nullptr, &p, nullptr));
  // The refusals come before the destination is resized.
  EXPECT_EQ(empty.GetRawDataSize(), 0u);
}

TEST_F(SettingsFile, MatrixRoundTripsAndRefusesUnknownIds) {
  CSimpleMatrixMultRGBParams p;
  const double m[9] = {1.5, -0.25, 0.1, 0, 1, 0, 1.0 / 3, 0, 2};
  for (int i = 0; i < 9; ++i) p.m[i] = m[i];
  const std::string file = Path("matrix.xml");
  ASSERT_TRUE(p.SetStringNodeValue("SaveXML", file));
  const std::string text = Text(file);
  EXPECT_NE(text.find("\t<Matrix id=\"00\" value=\"1.5\" />"), std::string::npos) << text;
  EXPECT_NE(text.find("<Matrix id=\"11\" value=\"1\" />"), std::string::npos) << text;
  CSimpleMatrixMultRGBParams q;
  ASSERT_TRUE(q.SetStringNodeValue("LoadXML", file));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(q.m[i], m[i]) << i;  // 17 digits: exact
  bool loaded = false;
  ASSERT_TRUE(q.GetBooleanNodeValue("IsXMLLoaded", loaded));
  EXPECT_TRUE(loaded);

  // "0" is "00"; values are held to the node range.
  const std::string edited = Path("m2.xml");
  Write(edited, "<values><Matrix id=\"0\" value=\"50000\"/><Matrix id=\"21\" value=\"-40000\"/></values>");
  CSimpleMatrixMultRGBParams r;
  ASSERT_TRUE(r.SetStringNodeValue("LoadXML", edited));
  EXPECT_EQ(r.m[0], 32767);
  // Id 21 is row 2, column 1, which is index 2 * 3 + 1 = 7.
  EXPECT_EQ(r.m[7], -32767);

  // An unknown id after all nine: identity and not loaded.
  std::string bad = "<values>";
  // All nine valid ids carry 3, so a loader that kept what it had read before the bad id would
  // leave threes behind.
  for (const char* id : {"00", "01", "02", "10", "11", "12", "20", "21", "22"})
    bad += std::string("<Matrix id=\"") + id + "\" value=\"3\"/>";
  bad += "<Matrix id=\"33\" value=\"3\"/></values>";
  const std::string unknown = Path("m3.xml");
  Write(unknown, bad);
  // The call returns true even for a rejected file; the rejection shows only in the values and in
  // IsXMLLoaded.
  ASSERT_TRUE(q.SetStringNodeValue("LoadXML", unknown));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(q.m[i], i % 4 == 0 ? 1 : 0) << i;
  ASSERT_TRUE(q.GetBooleanNodeValue("IsXMLLoaded", loaded));
  EXPECT_FALSE(loaded);

  // Another root or no file: nothing changes.
  const std::string other = Path("m4.xml");
  Write(other, "<matrix><Matrix id=\"00\" value=\"3\"/></matrix>");
  // r still holds 32767 from the edited file, so both taking over the 3 and resetting to identity
  // would be noticed.
  for (const std::string& f : {other, Path("missing.xml")}) {
    ASSERT_TRUE(r.SetStringNodeValue("LoadXML", f));
    EXPECT_EQ(r.m[0], 32767);
  }
}

}  // namespace
}  // namespace tsx
