// Hue, saturation and lightness through the colour gimp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/CImageBitmap.h"
#include "imgproc/CFIFColorGimp.h"
#include "imgproc/SetPort.h"
#include "imgproc/SettingsFiles.h"

namespace tsx {
namespace {

using test::SettingsFile;
using Bgr = std::array<uint8_t, 3>;  // as stored: blue, green, red

// One pixel in and one out, both in stored order with blue first, so pure red is {0, 0, 255}. A
// null feature leaves the parameter set at its defaults.
struct GimpCase {
  const char* what;
  const char* feature;  // one setting, or null for all zero
  double value;
  Bgr in, want;
};

// Runs each case on a 1 x 1 image with new parameters. The 1 in the pure red result comes from
// rounding: lightness 127.5 is rounded to 128, so the low channel becomes 255 * (128 / 127.5 - 1)
// = 1 instead of 0. The pixel {10, 20, 30} has hue (20 - 10) / 20 * 42.5 = 21.25, rounded to 21.
TEST(ColorGimp, HueSaturationLightnessCases) {
  const GimpCase cases[] = {
      {"zero settings: pure red through HSL", nullptr, 0, {0, 0, 255}, {1, 1, 255}},
      {"zero settings: unchanged", nullptr, 0, {10, 20, 30}, {10, 20, 30}},
      {"zero settings: unchanged green", nullptr, 0, {30, 200, 90}, {30, 200, 90}},
      {"zero settings: light pixels lose a little (511 in the saturation)", nullptr, 0, {100, 150, 250},
       {101, 150, 249}},
      {"HueAll 120 turns red green", "HueAll", 120, {0, 0, 255}, {1, 255, 1}},
      {"SaturationAll -100 leaves the lightness", "SaturationAll", -100, {0, 0, 255}, {128, 128, 128}},
      {"LightnessAll -100 halves", "LightnessAll", -100, {0, 0, 255}, {0, 0, 128}},
      // Hue 21 sits on the red/yellow boundary and belongs to yellow.
      {"HueRed misses hue 21", "HueRed", 60, {10, 20, 30}, {10, 20, 30}},
      {"HueYellow takes hue 21", "HueYellow", 60, {10, 20, 30}, {10, 30, 20}},
      // Hue 255 (just below red on the circle) takes the red tables.
      {"HueRed reaches hue 255", "HueRed", 60, {1, 0, 255}, {1, 252, 255}},
      {"HueMagenta does not reach hue 255", "HueMagenta", 60, {1, 0, 255}, {1, 1, 255}},
  };
  // One algorithm object serves all cases; the settings and the tables live in the parameter set,
  // so nothing carries over.
  CFIFColorGimp gimp;
  for (const GimpCase& c : cases) {
    CFIFColorGimpParams p;
    if (c.feature) { ASSERT_TRUE(p.SetFloatNodeValue(c.feature, c.value)) << c.what; }
    CImageBitmap src, dst;
    ASSERT_TRUE(src.Resize(layout::kBGR8, 1, 1, 0, 0));
    std::memcpy(src.GetRawData(0), c.in.data(), 3);
    ASSERT_TRUE(gimp.Run(&src, &dst, &p, nullptr)) << c.what;
    ASSERT_EQ(dst.GetRawDataSize(), 3u);
    // The extra parentheses are needed: commas inside braces would otherwise split the macro's
    // arguments.
    EXPECT_EQ((Bgr{dst.GetRawData(0)[0], dst.GetRawData(0)[1], dst.GetRawData(0)[2]}), c.want) << c.what;
  }
}

// Looks at the lookup tables themselves, then at one pixel that is blended between two ranges.
TEST(ColorGimp, TablesAndOverlapBlend) {
  CFIFColorGimpParams p;
  ASSERT_TRUE(p.SetFloatNodeValue("HueAll", 30));
  // Called by hand to inspect the tables without an image; Run builds them itself, as the length
  // of 256 after it shows.
  p.BuildTables();
  // The hue circle has 255 steps, so 30 degrees is 30 * 255 / 360 = 21.25, cut to 21. Entry 250
  // wraps: 250 + 21.25 - 255 = 16.25, cut to 16. Entries 0 and 255 are the same point of the
  // circle and agree.
  EXPECT_EQ(p.tables.hue[0][0], 21);
  EXPECT_EQ(p.tables.hue[0][250], 16);
  EXPECT_EQ(p.tables.hue[0][255], 21);
  ASSERT_TRUE(p.SetFloatNodeValue("HueAll", 0));
  EXPECT_EQ(p.tables.length, 0u);  // a write frees the tables

  // Overlay 100: hue 21 is half red, half yellow (yellow shifts by 42).
  ASSERT_TRUE(p.SetFloatNodeValue("HueYellow", 60));
  // The node is called "Overlay" although the field behind it is overlap.
  ASSERT_TRUE(p.SetFloatNodeValue("Overlay", 100));
  CFIFColorGimp gimp;
  CImageBitmap src, dst;
  ASSERT_TRUE(src.Resize(layout::kBGR8, 1, 1, 0, 0));
  std::memcpy(src.GetRawData(0), "\x0a\x14\x1e", 3);
  ASSERT_TRUE(gimp.Run(&src, &dst, &p, nullptr));
  EXPECT_EQ(p.tables.length, 256u);
  // Red leaves hue 21 alone and yellow moves it to 63; weighted half and half that is 42, almost
  // full yellow. Green therefore rises to red's level of 30 while blue stays at 10.
  EXPECT_EQ(dst.GetRawData(0)[0], 10);
  EXPECT_EQ(dst.GetRawData(0)[1], 30);
  EXPECT_EQ(dst.GetRawData(0)[2], 30);
}

// The pixel rule written out step by step from the basic transfer tables,
// the way it reads: the algorithm folds the range choice and the blend into
// per-hue tables and must agree with this on every colour.
Bgr LiteralTransform(Bgr px, const CColorGimpTables& t, double u) {
  // Upper ends of the hue ranges, starting with red. The seventh entry closes the circle: hues
  // from 234 up are red again.
  const double boundary[7] = {21, 64, 106, 149, 192, 234, 255};
  // std::round takes halves away from zero, so lightness 127.5 becomes 128.
  auto round = [](double v) { return int32_t(std::round(v)); };
  // Level of one channel along the hue circle: it rises from m1 to m2 over the first 42.5 steps,
  // stays at m2 up to 127.5, falls back by 170 and is m1 for the rest.
  auto channel = [](double h, double m1, double m2) {
    // Callers shift h by 85 at most, so a single wrap brings it back into range.
    if (h > 255) h -= 255;
    else if (h < 0) h += 255;
    if (h < 42.5) return m1 + (m2 - m1) * h / 42.5;
    if (h < 127.5) return m2;
    if (h < 170) return m1 + (m2 - m1) * (170 - h) / 42.5;
    return m1;
  };
  // The clamp catches results that leave 0 to 255 after the table shifts and rounding.
  auto byte = [&](double v) { return uint8_t(std::clamp(round(255.0 * v), 0, 255)); };
  const int32_t b = px[0], g = px[1], r = px[2];
  const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) / 2.0;
  // A gray pixel keeps hue and saturation 0; the branch below would divide by a zero delta.
  int32_t hi = 0, si = 0;
  if (mx != mn) {
    const int32_t delta = mx - mn;
    // Integer division, so saturation is cut, not rounded. For {100, 150, 250} the sum is 350 and
    // the saturation 150 * 255 / 161 = 237, which is why that pixel loses a little contrast even
    // with zero settings.
    si = l < 128 ? delta * 255 / (mx + mn) : delta * 255 / (511 - mx - mn);
    // Hue in sixths of the circle; on a tie red is preferred to green and green to blue.
    double h = r == mx ? double(g - b) / delta : g == mx ? double(b - r) / delta + 2 : double(r - g) / delta + 4;
    h *= 42.5;
    // Hues just below red come out negative: {1, 0, 255} gives -0.17, then 254.83, rounded to 255.
    // Index 255 does occur, so the tables need 256 entries.
    if (h < 0) h += 255;
    else if (h > 255) h -= 255;
    hi = round(h);
  }
  const int32_t li = round(l);
  // Takes the first range whose upper end, widened by u, lies above the hue. With u = 0, hue 21
  // fails 21 < 21 and lands in yellow. Hue 255 fails every test and keeps the preset 6.
  int o = 6;
  for (int j = 0; j < 7; ++j)
    if (hi < boundary[j] + u) {
      o = j;
      break;
    }
  // The tables number six ranges from red = 0, so the closing piece 6 shares red's. The parameter
  // arrays are one off from this: their index 0 is "All" and red is 1.
  const int to = o == 6 ? 0 : o;
  int32_t h2 = t.hue[to][hi], s2 = t.saturation[to][si], l2 = t.lightness[to][li];
  // Since the search above stops at the lower range until the hue is u past the boundary, o is the
  // lower neighbour across the whole overlap. An overlap half-width of 1 or less gives no blend.
  if (o < 6 && u > 1 && hi > boundary[o] - u) {
    const int tn = o + 1 == 6 ? 0 : o + 1;
    // The weight of the upper range runs from 0 at boundary - u to 1 at boundary + u; hue 21 with
    // u = 21 gives 0.5.
    const double w = (hi - boundary[o] + u) / (2 * u);
    s2 = int32_t(t.saturation[to][si] * (1 - w) + t.saturation[tn][si] * w);
    l2 = int32_t(t.lightness[to][li] * (1 - w) + t.lightness[tn][li] * w);
    const int32_t a = t.hue[to][hi], c = t.hue[tn][hi];
    // Hues more than 127 apart are mixed across the zero point: a = 250 and c = 10 at w = 0.5 give
    // (265 + 250) / 2 = 257.5, cut to 257, and % 255 makes it 2. A direct mean would give 130, on
    // the far side of the circle.
    h2 = a - c > 127 || a - c < -127 ? int32_t((c + 255) * w + a * (1 - w)) % 255 : int32_t(c * w + a * (1 - w));
  }
  // Without saturation the three channels are the lightness itself, with no trip through the
  // formula and its rounding.
  if (s2 == 0) return {uint8_t(l2), uint8_t(l2), uint8_t(l2)};
  // m2 and m1 are the highest and lowest channel levels on a 0 to 1 scale, and their mean is the
  // lightness; 65025 is 255 * 255.
  const double m2 = l2 < 128 ? (s2 + 255.0) * l2 / 65025.0 : (l2 + s2 - l2 * s2 / 255.0) / 255.0;
  const double m1 = l2 / 127.5 - m2;
  // Blue, green and red read the same curve a third of the circle apart, 85 of 255 steps.
  return {byte(channel(h2 - 85.0, m1, m2)), byte(channel(h2, m1, m2)), byte(channel(h2 + 85.0, m1, m2))};
}

// Compares the algorithm with LiteralTransform on about 1.29 million colours per setting. Both use
// the tables built by the run, so this checks range choice, blending and colour conversion but not
// the table contents, which the test above samples.
TEST(ColorGimp, AgreesWithThePixelRuleOnEveryThirteenthColour) {
  struct Setting {
    const char* what;
    double hue, saturation, lightness, overlap;  // "All" plus a step per range
  };
  // The half-width u is overlap / 100 * 21: 37 gives 7.77, 100 gives 21, and 4 gives 0.84, which
  // is below the threshold for blending.
  const Setting settings[] = {
      {"zero", 0, 0, 0, 0},
      {"every range, no overlap", 23.5, -17.25, 11.5, 0},
      {"every range, overlap 37", -61, 33, -29, 37},
      {"every range, full overlap", 170, -80, 60, 100},
      {"overlap 4 (u below 1)", 45, 10, -10, 4},
  };
  // Colour index k = b | g << 8 | r << 16, every 13th of the 2^24.
  constexpr uint32_t kStep = 13, kCount = (1u << 24) / kStep + 1;
  CImageBitmap src;
  // 1290556 colours need 316 rows of 4096, the height being rounded up.
  ASSERT_TRUE(src.Resize(layout::kBGR8, 4096, (kCount + 4095) / 4096, 0, 0));
  std::vector<Bgr> colours;
  for (uint32_t k = 0; k < (1u << 24); k += kStep)
    colours.push_back({uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16)});
  // The last row is not filled by the colours, so the 3780 pixels left over are set to pure red
  // and compared like the others.
  colours.resize(std::size_t(src.GetRawDataSize() / 3), Bgr{0, 0, 255});
  std::memcpy(src.GetRawData(0), colours.data(), colours.size() * 3);
  CFIFColorGimp gimp;
  for (const Setting& c : settings) {
    CFIFColorGimpParams p;
    for (int i = 0; i < 7; ++i) {
      // Index 0 holds the "All" value and 1 to 6 the ranges, each with its own value so that a
      // mixed-up range shows. The -20 applies to the ranges in the "zero" setting too. Writing the
      // fields directly frees no tables, which is fine on a set that has none yet.
      p.hue[i] = i == 0 ? c.hue : c.hue / 7 * i - 20;
      p.saturation[i] = i == 0 ? c.saturation : c.saturation / 5 * (i - 3);
      p.lightness[i] = i == 0 ? c.lightness : c.lightness / 3 * (3 - i);
    }
    p.overlap = c.overlap;
    CImageBitmap dst;
    ASSERT_TRUE(gimp.Run(&src, &dst, &p, nullptr)) << c.what;
    const uint8_t* out = dst.GetRawData(0);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      // Has to come after the run, which is what fills p.tables.
      const Bgr want = LiteralTransform(colours[i], p.tables, c.overlap / 100 * 21);
      // The count goes up on every mismatch, but only the first three are printed.
      if (std::memcmp(out + 3 * i, want.data(), 3) != 0 && wrong++ < 3)
        ADD_FAILURE() << c.what << ": colour " << int(colours[i][2]) << "," << int(colours[i][1]) << ","
                      << int(colours[i][0]);
    }
    EXPECT_EQ(wrong, 0u) << c.what;
  }
}

// Uses a hue turn of 120 degrees throughout, so a pixel that was processed is easy to tell from
// one that was merely copied.
TEST(ColorGimp, FormatsPaddingAlphaAndCopies) {
  CFIFColorGimp gimp;
  CFIFColorGimpParams p;
  ASSERT_TRUE(p.SetFloatNodeValue("HueAll", 120));
  // RGB8 is read blue first: the stored "red" 255 in byte 0 is blue here.
  // Padded rows: the padding keeps the source's bytes and is never a pixel.
  CImageBitmap rgb, out;
  // Width 1 with two bytes of padding makes rows of 3 + 2 = 5 bytes.
  ASSERT_TRUE(rgb.Resize(layout::kRGB8, 1, 2, 2, 0));
  std::memset(rgb.GetRawData(0), 0x77, rgb.GetRawDataSize());
  for (uint32_t y = 0; y < 2; ++y) std::memcpy(rgb.GetRawData(y), "\xff\x00\x00", 3);
  ASSERT_TRUE(gimp.Run(&rgb, &out, &p, nullptr));
  for (uint32_t y = 0; y < 2; ++y) {
    const uint8_t* row = out.GetRawData(y);
    // Pure blue turned by 120 degrees is pure red, with the same rounding 1 in the low channels.
    EXPECT_EQ(row[0], 1) << y;
    EXPECT_EQ(row[1], 1) << y;
    EXPECT_EQ(row[2], 255) << y;
    EXPECT_EQ(row[3], 0x77) << y;
    EXPECT_EQ(row[4], 0x77) << y;
  }
  // BGRa8 keeps its fourth byte; in place on one bitmap.
  CImageBitmap bgra;
  ASSERT_TRUE(bgra.Resize(layout::kBGRa8, 1, 1, 0, 0));
  std::memcpy(bgra.GetRawData(0), "\x00\x00\xff\x2a", 4);
  ASSERT_TRUE(gimp.Run(&bgra, &bgra, &p, nullptr));
  // Red becomes green, and the fourth byte 0x2a passes through.
  EXPECT_EQ(std::memcmp(bgra.GetRawData(0), "\x01\xff\x01\x2a", 4), 0);
  // Mono8: a plain copy.
  CImageBitmap mono, copy;
  ASSERT_TRUE(mono.Resize(layout::kMono8, 3, 1, 0, 0));
  std::memcpy(mono.GetRawData(0), "\x05\x06\x07", 3);
  ASSERT_TRUE(gimp.Run(&mono, &copy, &p, nullptr));
  EXPECT_EQ(copy.GetRawDataSize(), 3u);
  EXPECT_EQ(std::memcmp(copy.GetRawData(0), "\x05\x06\x07", 3), 0);
  // Bad arguments.
  CImageBitmap empty;
  EXPECT_FALSE(gimp.Run(&mono, &empty, nullptr, nullptr));
  EXPECT_FALSE(gimp.Run(nullptr, &empty, &p, nullptr));
  EXPECT_FALSE(gimp.Run(&mono, nullptr, &p, nullptr));
  // The refused calls have left the destination untouched.
  EXPECT_EQ(empty.GetRawDataSize(), 0u);
}

// Saves one set, loads it into another and compares, then feeds in hand-written files. Path, Write
// and Text come from the fixture.
TEST_F(SettingsFile, ColorGimpRoundTripsAllRangesAndTheOverlap) {
  CFIFColorGimpParams p;
  for (int i = 0; i < 7; ++i) {
    // The values stay inside the limits of 180 and 100, so the clamping on load cannot change
    // them. Most have no exact binary form, so the exact comparison below needs enough digits in
    // the file.
    p.hue[i] = -170 + 50.125 * i;
    p.saturation[i] = -90 + 30.3 * i;
    p.lightness[i] = 95 - 31.7 * i;
  }
  p.overlap = 42.25;
  const std::string file = Path("gimp.xml");
  // Writing a path to this node is what triggers the save; LoadXML works the same way.
  ASSERT_TRUE(p.SetStringNodeValue("SaveXML", file));
  const std::string text = Text(file);
  EXPECT_NE(text.find("<color channel=\"Magenta\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<Other>"), std::string::npos) << text;
  EXPECT_NE(text.find("\t\t<Overlap value=\"42.25\" />"), std::string::npos) << text;

  CFIFColorGimpParams q;
  // Tables are built before the load so that the check for length 0 proves the load dropped them.
  q.BuildTables();
  ASSERT_TRUE(q.SetStringNodeValue("LoadXML", file));
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(q.hue[i], p.hue[i]) << i;
    EXPECT_EQ(q.saturation[i], p.saturation[i]) << i;
    EXPECT_EQ(q.lightness[i], p.lightness[i]) << i;
  }
  EXPECT_EQ(q.overlap, 42.25);
  EXPECT_EQ(q.tables.length, 0u);
  bool loaded = false;
  ASSERT_TRUE(q.GetBooleanNodeValue("IsXMLLoaded", loaded));
  EXPECT_TRUE(loaded);

  // Unknown or missing channel goes to All; values are held to their ranges;
  // an overlap directly under the root is read too; a later element wins.
  const std::string edited = Path("gimp2.xml");
  Write(edited, "<values><color channel=\"Orange\"><Hue value=\"500\"/></color>"
                "<color><Saturation value=\"-300\"/></color>"
                "<color channel=\"Blue\"><Lightness value=\"20\"/></color>"
                "<color channel=\"Blue\"><Lightness value=\"30\"/></color><Overlap value=\"150\"/></values>");
  CFIFColorGimpParams r;
  ASSERT_TRUE(r.SetStringNodeValue("LoadXML", edited));
  // An element sets its channel's three values together, with 0 for a missing one, so the hue of
  // 500 from the first element is gone.
  EXPECT_EQ(r.hue[0], 0);  // the second "All" element overrides the first
  EXPECT_EQ(r.saturation[0], -100);
  EXPECT_EQ(r.lightness[5], 30);
  EXPECT_EQ(r.overlap, 100);
  const std::string hue = Path("gimp3.xml");
  Write(hue, "<values><color channel=\"Red\"><Hue value=\"500\"/></color></values>");
  ASSERT_TRUE(r.SetStringNodeValue("LoadXML", hue));
  // 500 is held at the limit of 180; "Red" is index 1.
  EXPECT_EQ(r.hue[1], 180);
  EXPECT_EQ(r.overlap, 100);  // not in the file: kept

  // Another root or a broken file: nothing changes.
  const std::string other = Path("gimp4.xml");
  Write(other, "<gimp><color channel=\"Red\"><Hue value=\"5\"/></color></gimp>");
  CFIFColorGimpParams s;
  for (const std::string& f : {other, Path("missing.xml")}) {
    // Writing the node succeeds even when the file cannot be used; the loaded flag tells the two
    // outcomes apart.
    ASSERT_TRUE(s.SetStringNodeValue("LoadXML", f));
    EXPECT_FALSE(s.loaded);
    EXPECT_EQ(s.hue[1], 0);
  }
}

}  // namespace
}  // namespace tsx
