// Lookup tables and the gamma curves built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imgproc/BayerImages.h"
#include "imgproc/CSimpleGamma.h"
#include "imgproc/CSimpleLUTTable.h"
#include "imgproc/SetPort.h"
#include "imgproc/SettingsFiles.h"

namespace tsx {
namespace {

using test::SettingsFile;

// Fills the whole buffer, padding included. The seed depends only on type and width, so equal
// arguments give equal content.
void Random(CImageBitmap& b, uint32_t type, uint32_t w, uint32_t h, uint32_t px = 0) {
  ASSERT_TRUE(b.Resize(type, w, h, px, 0));
  std::mt19937 rng(type + w);
  for (uint32_t i = 0; i < b.GetRawDataSize(); ++i) b.GetRawData(0)[i] = uint8_t(rng());
}

// Mono8 image holding 0 ... 255 in one row.
void Ramp8(CImageBitmap& b) {
  // Each sample equals its position, so after a run output byte i shows the table entry for input
  // i.
  ASSERT_TRUE(b.Resize(layout::kMono8, 256, 1, 0, 0));
  for (uint32_t i = 0; i < 256; ++i) b.GetRawData(0)[i] = uint8_t(i);
}

// Equal pixels row by row; line padding is not part of the image.
bool SamePixels(const CImageBitmap& a, const CImageBitmap& b) {
  uint32_t ta = 0, tb = 0;
  a.GetPixelType(ta);
  b.GetPixelType(tb);
  // Type and size are compared first, because the row comparison below takes its length and row
  // count from the first image alone.
  if (ta != tb || a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  // Bits 16 to 23 of the type are the bits per pixel, so an RGB8 row of 7 pixels compares 7 * 24 /
  // 8 = 21 bytes.
  const uint32_t bytes = a.GetWidth() * ((ta >> 16) & 0xFF) / 8;
  for (uint32_t y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetRawData(y), b.GetRawData(y), bytes) != 0) return false;
  return true;
}

// Reads one entry through the nodes. Selectors 0, 1 and 2 are red, green and blue, and 3 is
// Grayscale. Selector and index stay set in the parameters afterwards.
int64_t Value(CSimpleLUTTableParams& p, int64_t selector, int64_t index) {
  EXPECT_TRUE(p.SetIntegerNodeValue("LUTSelector", selector));
  EXPECT_TRUE(p.SetIntegerNodeValue("LUTIndex", index));
  int64_t v = -1;
  EXPECT_TRUE(p.GetIntegerNodeValue("LUTValue", v));
  return v;
}
// Selector and index decide which entry the LUTValue write reaches, so they must be written before
// it.
void SetValue(CSimpleLUTTableParams& p, int64_t selector, int64_t index, int64_t value) {
  ASSERT_TRUE(p.SetIntegerNodeValue("LUTSelector", selector));
  ASSERT_TRUE(p.SetIntegerNodeValue("LUTIndex", index));
  ASSERT_TRUE(p.SetIntegerNodeValue("LUTValue", value));
}

// In new tables entry i holds i, so a lookup gives back its input. Mono10 passes too, because it
// is copied and not mapped.
TEST(LUTTable, FreshTablesReproduceImagesOfEveryMappedFormat) {
  CSimpleLUTTable lut(nullptr);
  CSimpleLUTTableParams p;
  for (uint32_t type : {layout::kMono8, bayer::kRG8, layout::kMono16, bayer::kGB16, layout::kRGB8, layout::kBGR8,
                        layout::kRGB16, 0x01100003u /* Mono10: copied */}) {
    CImageBitmap src, dst;
    Random(src, type, 7, 3, 2);
    ASSERT_TRUE(lut.Run(&src, &dst, &p, nullptr));
    EXPECT_TRUE(SamePixels(src, dst)) << std::hex << type;
    EXPECT_EQ(dst.GetPaddingX(), 2u);
  }
}

TEST(LUTTable, TablesByComponentMosaicPositionAndLowByte) {
  CSimpleLUTTableParams p;
  // Entry 5 becomes 10, 20 and 30 in the red, green and blue tables, so an output byte tells which
  // table it came from. Other entries keep their own index, apart from those set below.
  for (int c = 0; c < 3; ++c) p.table[c][5] = uint16_t(10 * (c + 1));
  p.table[0][6] = 300;  // an 8-bit output takes the low byte: 44
  CSimpleLUTTable lut(nullptr);
  // BayerGB8 starts with G B over R G, so four samples of 5 give 20, 30, 10, 20. In BGR8 the third
  // byte is red, so 6 turns into 44, while the third byte of RGB8 is blue and stays 6. The fourth
  // byte comes out as 255 whatever it was.
  struct Case {
    uint32_t type, w, h;
    std::vector<uint8_t> in, want;
  } cases[] = {
      {layout::kMono8, 2, 1, {5, 6}, {10, 44}},
      {bayer::kGB8, 2, 2, {5, 5, 5, 5}, {20, 30, 10, 20}},
      {bayer::kBG8, 2, 2, {5, 5, 5, 5}, {30, 20, 20, 10}},
      {layout::kRGB8, 1, 1, {5, 5, 6}, {10, 20, 6}},
      {layout::kBGR8, 1, 1, {5, 5, 6}, {30, 20, 44}},
      {layout::kRGBa8, 1, 1, {5, 5, 5, 17}, {10, 20, 30, 255}},
      {layout::kBGRa8, 1, 1, {6, 5, 5, 0}, {6, 20, 10, 255}},
  };
  for (const Case& c : cases) {
    CImageBitmap src, dst;
    ASSERT_TRUE(src.Resize(c.type, c.w, c.h, 0, 0));
    ASSERT_EQ(src.GetRawDataSize(), c.in.size());
    std::memcpy(src.GetRawData(0), c.in.data(), c.in.size());
    ASSERT_TRUE(lut.Run(&src, &dst, &p, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(dst.GetRawData(0), dst.GetRawData(0) + dst.GetRawDataSize()), c.want)
        << std::hex << c.type;
  }
  // 16-bit entries on RGB16 and Bayer16.
  p.table[2][40000] = 7;
  CImageBitmap src, dst;
  ASSERT_TRUE(src.Resize(layout::kRGB16, 1, 1, 0, 0));
  // The value lies beyond 255, so the whole 16-bit sample must be used as the index. Only the blue
  // entry was changed, so component 2 becomes 7 and component 0 keeps 40000.
  const uint16_t in[3] = {40000, 40000, 40000};
  std::memcpy(src.GetRawData(0), in, 6);
  ASSERT_TRUE(lut.Run(&src, &dst, &p, nullptr));
  EXPECT_EQ(layout::Load16(dst.GetRawData(0), 2), 7);
  EXPECT_EQ(layout::Load16(dst.GetRawData(0), 0), 40000);
  // Missing or foreign params, null images.
  CSimpleGammaParams foreign;
  EXPECT_FALSE(lut.Run(&src, &dst, nullptr, nullptr));
  // Gamma parameters contain lookup tables of their own but are still refused, since Run wants its
  // own parameter type.
  EXPECT_FALSE(lut.Run(&src, &dst, &foreign, nullptr));
  EXPECT_FALSE(lut.Run(nullptr, &dst, &p, nullptr));
  EXPECT_FALSE(lut.Run(&src, nullptr, &p, nullptr));
}

// Rows in bands on the worker pool, in place or not, give the pixels of the
// tables applied one by one: red, green, blue entries by mosaic position
// (RG: R G / G B; the other phases the same pattern shifted), one table for
// mono, one per component. The sizes give many bands and an odd width.
TEST(LUTTable, BandsOnThePoolGiveTheEntryOfEachSample) {
  CSimpleLUTTableParams p;
  // The factors are 3, 5 and 7 and results wrap at 65536, so entry 1 reads 3, 106 and 209 in the
  // three tables. An odd factor keeps the entries of one table distinct, and the low bytes of
  // entries 0 to 255 as well.
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < 65536; ++i) p.table[c][i] = uint16_t(i * (2 * c + 3) + 101 * c);  // odd factors: all differ
  // Table of the sample at (x, y): 0 red, 1 green, 2 blue.
  auto bayerColour = [](const char* phase, uint32_t x, uint32_t y) {
    // For phase "RG" the sample at (0, 1) takes phase[1], which is G and stays green. The sample
    // at (1, 1) takes phase[0], which is R, and the odd row turns it into B.
    const char first = phase[(x + y) & 1];  // the odd row repeats the even one shifted, red and blue swapped
    const char c = (y & 1) == 0 ? first : first == 'R' ? 'B' : first == 'B' ? 'R' : 'G';
    return c == 'R' ? 0u : c == 'G' ? 1u : 2u;
  };
  const struct {
    uint32_t type;
    const char* phase;  // nullptr: mono
    uint32_t components, bytes;
  } formats[] = {{bayer::kRG8, "RG", 1, 1}, {bayer::kGB8, "GB", 1, 1}, {bayer::kBG16, "BG", 1, 2},
                 {layout::kMono8, nullptr, 1, 1}, {layout::kRGB8, nullptr, 3, 1}};
  // One object serves all formats and settings, so turning threads on or off must take effect at
  // the next run.
  CSimpleLUTTable lut(nullptr);
  for (const auto& f : formats) {
    CImageBitmap src;
    Random(src, f.type, 1001, 480, 3);
    for (const bool threads : {false, true})
      for (const bool inPlace : {false, true}) {
        lut.SetUsingThreads(threads);
        CImageBitmap copy, dst;
        ASSERT_TRUE(copy.Resize(f.type, 1001, 480, 3, 0));
        // Each run gets its own copy because an in-place run overwrites its input. The untouched
        // src is still needed below to work out the expected entries.
        std::memcpy(copy.GetRawData(0), src.GetRawData(0), src.GetRawDataSize());
        ASSERT_TRUE(lut.Run(&copy, inPlace ? &copy : &dst, &p, nullptr));
        const CImageBitmap& out = inPlace ? copy : dst;
        // Mismatches are counted and reported once per setting. A check for each sample could
        // print 1001 * 480 = 480480 messages for a one-component image.
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < 480; ++y)
          for (uint32_t x = 0; x < 1001 * f.components; ++x) {
            const uint32_t c = f.components == 3 ? x % 3 : f.phase ? bayerColour(f.phase, x, y) : 0;
            const uint32_t in = f.bytes == 2 ? layout::Load16(src.GetRawData(y), x) : src.GetRawData(y)[x];
            const uint32_t got = f.bytes == 2 ? layout::Load16(out.GetRawData(y), x) : out.GetRawData(y)[x];
            // Eight-bit outputs keep the low byte of the entry: red input 100 has entry 300 and
            // comes out as 44.
            wrong += got != (f.bytes == 2 ? p.table[c][in] : p.table[c][in] & 0xFFu) ? 1 : 0;
          }
        EXPECT_EQ(wrong, 0u) << std::hex << f.type << " threads " << threads << " in place " << inPlace;
      }
  }
}

// Only red writes move the count a save goes by; an edited red entry is
// within it.
TEST(LUTTable, NodesEditEntriesAndRedWritesKeepThemInTheCount) {
  CSimpleLUTTableParams p;
  SetValue(p, 3, 10, 200);  // Grayscale: all three tables
  for (int c = 0; c < 3; ++c) EXPECT_EQ(p.table[c][10], 200);
  EXPECT_EQ(Value(p, 3, 10), 200);
  // The masked value is 0x2345, which fits a 16-bit entry.
  SetValue(p, 1, 12, 0x12345 & 0xFFFF);
  EXPECT_EQ(Value(p, 1, 12), 0x2345);
  SetValue(p, 2, 65535, 1);
  EXPECT_EQ(Value(p, 2, 65535), 1);
  EXPECT_EQ(Value(p, 3, 12), 12);  // Grayscale reads red
  EXPECT_EQ(p.entryCount, 0u) << "grey, green and blue writes leave the count";
  SetValue(p, 0, 4, 7);
  // The count is the highest red index written plus one, so index 4 gives 5.
  EXPECT_EQ(p.entryCount, 5u);
  SetValue(p, 0, 65535, 1);  // the last entry: the count needs more than 16 bits
  EXPECT_EQ(p.entryCount, 65536u);
  // These writes would need a count of only 256, and the larger count from entry 65535 must
  // survive them.
  for (int64_t i = 0; i < 256; ++i) SetValue(p, 0, i, 255 - i);
  EXPECT_EQ(p.entryCount, 65536u);  // never lowered

  CSimpleLUTTableParams q;
  for (int64_t i = 0; i < 256; ++i) SetValue(q, 0, i, 255 - i);
  EXPECT_EQ(q.entryCount, 256u);  // entry 255 is kept
}

TEST_F(SettingsFile, LUTTableRoundTrips) {
  CSimpleLUTTableParams p;
  // The red writes raise the count to 256. The blue entry 255 set next is therefore saved,
  // although a blue write does not move the count itself.
  for (int64_t i = 0; i < 256; ++i) SetValue(p, 0, i, 1000 + i);
  SetValue(p, 2, 255, 9);
  const std::string file = Path("lut.xml");
  ASSERT_TRUE(p.SetStringNodeValue("SaveXML", file));
  const std::string text = Text(file);
  EXPECT_NE(text.find("<color channel=\"Red\">"), std::string::npos);
  EXPECT_NE(text.find("\t\t<LUT index=\"255\" value=\"1255\" />"), std::string::npos) << text.substr(0, 300);
  // The save stops at the count, so 255 is the last index in the file.
  EXPECT_EQ(text.find("index=\"256\""), std::string::npos);

  CSimpleLUTTableParams q;
  ASSERT_TRUE(q.SetStringNodeValue("LoadXML", file));
  bool loaded = false;
  ASSERT_TRUE(q.GetBooleanNodeValue("IsXMLLoaded", loaded));
  EXPECT_TRUE(loaded);
  // Whole tables match although only 256 entries were saved, because the entries above them are
  // untouched in both objects and hold their own index.
  EXPECT_EQ(q.table[0], p.table[0]);
  EXPECT_EQ(q.table[1], p.table[1]);
  EXPECT_EQ(q.table[2], p.table[2]);
  // Three channels of 256 entries count 768; the next save writes 768 of each.
  EXPECT_EQ(q.entryCount, 768u);
  const std::string again = Path("lut2.xml");
  ASSERT_TRUE(q.SetStringNodeValue("SaveXML", again));
  EXPECT_NE(Text(again).find("index=\"767\""), std::string::npos);
  CSimpleLUTTableParams r;
  ASSERT_TRUE(r.SetStringNodeValue("LoadXML", again));
  // The longer file holds entries 256 to 767 with their own index as value, so loading it gives
  // the same table again.
  EXPECT_EQ(r.table[0], p.table[0]);

  // Index taken to 16 bits, unknown channels store nothing, an empty file
  // element list still loads.
  const std::string edited = Path("lut3.xml");
  Write(edited, "<values><color channel=\"Green\"><LUT index=\"70000\" value=\"65537\"/></color>"
                "<color channel=\"Purple\"><LUT index=\"1\" value=\"5\"/></color>"
                "<color channel=\"Grayscale\"><LUT index=\"2\" value=\"6\"/></color></values>");
  CSimpleLUTTableParams e;
  ASSERT_TRUE(e.SetStringNodeValue("LoadXML", edited));
  // 70000 - 65536 = 4464 is the index stored, and 65537 - 65536 = 1 is the value.
  EXPECT_EQ(e.table[1][4464], 1);
  // Entry 1 still holds its own index, so the 5 of the unknown channel went nowhere. That entry is
  // not counted either, which leaves a count of 2 from the three in the file.
  EXPECT_EQ(e.table[0][1], 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(e.table[c][2], 6);
  EXPECT_EQ(e.entryCount, 2u);
  EXPECT_TRUE(e.monochrome);

  // Without "values", malformed or missing: nothing changes.
  const std::string other = Path("lut4.xml");
  Write(other, "<lut><color channel=\"Red\"><LUT index=\"0\" value=\"9\"/></color></lut>");
  CSimpleLUTTableParams f;
  for (const std::string& path : {other, Path("missing.xml")}) {
    // The node write succeeds even when nothing could be loaded, so the caller learns the outcome
    // from the loaded flag alone.
    ASSERT_TRUE(f.SetStringNodeValue("LoadXML", path));
    EXPECT_FALSE(f.loaded);
    EXPECT_EQ(f.table[0][0], 0);
  }
}

TEST_F(SettingsFile, LUTTableAfterAMonoImageSavesOneGrayscaleChannel) {
  CSimpleLUTTable lut(nullptr);
  CSimpleLUTTableParams p;
  // Red and green differ at entry 0, so both the output and the saved file show that a mono image
  // uses red. The green 4 is not part of the Grayscale channel.
  SetValue(p, 0, 0, 3);
  SetValue(p, 1, 0, 4);
  CImageBitmap src, dst;
  Ramp8(src);
  // The run must come before the save: having processed a mono image is what makes the parameters
  // save one Grayscale channel in place of three colours.
  ASSERT_TRUE(lut.Run(&src, &dst, &p, nullptr));
  EXPECT_EQ(dst.GetRawData(0)[0], 3);
  const std::string file = Path("mono.xml");
  ASSERT_TRUE(p.SetStringNodeValue("SaveXML", file));
  const std::string text = Text(file);
  EXPECT_NE(text.find("<color channel=\"Grayscale\">"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"Red\""), std::string::npos);
  EXPECT_NE(text.find("<LUT index=\"0\" value=\"3\" />"), std::string::npos) << text;
}

// One curve setting with a few chosen table entries. Entries not listed are not checked by this
// list.
struct CurveCase {
  const char* what;
  double gamma, gain, offset;
  bool inverse;
  std::vector<std::pair<int, int>> entries;  // index, entry
};

TEST(Gamma, CurveEntriesOnMono8) {
  // With gamma 0.5 entry 64 is 255 * sqrt(64 / 255) = 127.7, rounded to 128. With gain 2 entry 127
  // gives 254, and 128 would give 256 and is held to 255. The inverse curve subtracts the offset
  // and raises to 1 / gamma: entry 255 is 255 * 0.5 ^ (1 / 2.2), about 186.
  const CurveCase cases[] = {
      {"gamma 0.5", 0.5, 1, 0, false, {{0, 0}, {1, 16}, {64, 128}, {128, 181}, {255, 255}}},
      {"gain 2", 1, 2, 0, false, {{127, 254}, {128, 255}, {200, 255}, {255, 255}}},
      {"offset -0.1", 1, 1, -0.1, false, {{0, 0}, {26, 0}, {27, 1}, {255, 230}}},
      {"inverse: negative bases are not numbers", 2.2, 1, 0.5, true, {{0, 0}, {127, 0}, {128, 15}, {255, 186}}},
  };
  CSimpleGamma gamma(nullptr);
  for (const CurveCase& c : cases) {
    // The fields are set directly, and no node write frees the tables, so new parameters for each
    // case keep an earlier curve from being reused.
    CSimpleGammaParams p;
    for (int i = 0; i < 3; ++i) p.gamma[i] = c.gamma, p.gain[i] = c.gain, p.offset[i] = c.offset;
    p.inverse = c.inverse;
    CImageBitmap src, dst;
    Ramp8(src);
    ASSERT_TRUE(gamma.Run(&src, &dst, &p, nullptr)) << c.what;
    ASSERT_EQ(dst.GetRawDataSize(), 256u);
    for (auto [i, want] : c.entries) EXPECT_EQ(dst.GetRawData(0)[i], want) << c.what << " entry " << i;
    if (c.inverse) {
      // For i up to 127, i / 255 - 0.5 is negative, and a fractional power of it is not a number.
      // Those entries must all be 0 rather than the result of converting such a value.
      for (int i = 0; i < 128; ++i) ASSERT_EQ(p.tables.table[0][i], 0) << i;
    }
  }
}

TEST(Gamma, NeutralCopiesAndTablesFollowParametersAndFormat) {
  CSimpleGamma gamma(nullptr);
  CSimpleGammaParams p;
  CImageBitmap yuv, copy;
  Random(yuv, 0x0210001F, 6, 2, 2);
  // Neutral parameters copy the image and build no tables, so the initial 65536 entries remain.
  ASSERT_TRUE(gamma.Run(&yuv, &copy, &p, nullptr));
  EXPECT_TRUE(test::SameBytes(yuv, copy));
  EXPECT_EQ(p.tables.size, 65536u);  // untouched identity

  ASSERT_TRUE(p.SetFloatNodeValue("GrayGamma", 2.2));
  // GrayGamma writes all three colours. The comparison is made in float precision only.
  for (double g : p.gamma) EXPECT_FLOAT_EQ(float(g), 2.2f);
  double v = 0;
  p.gamma[0] = 2.5;
  ASSERT_TRUE(p.GetFloatNodeValue("GrayGamma", v));
  // Reading GrayGamma returns the red value, even though the other two now differ from it.
  EXPECT_EQ(v, 2.5);
  EXPECT_EQ(p.tables.size, 0u);  // a write frees the tables

  CImageBitmap mono, out;
  Ramp8(mono);
  ASSERT_TRUE(gamma.Run(&mono, &out, &p, nullptr));
  EXPECT_EQ(p.tables.size, 256u);
  const uint8_t first = out.GetRawData(0)[100];
  // The changed entry is a probe. A rebuild would put the curve value back, about 25 for gamma
  // 2.5, so an output of 1 shows that the tables were kept.
  p.tables.table[0][100] = 1;  // a second run with nothing changed reuses the tables
  ASSERT_TRUE(gamma.Run(&mono, &out, &p, nullptr));
  EXPECT_EQ(out.GetRawData(0)[100], 1);
  // The gain was 1.0 already, so the write itself marks the tables for rebuilding, not a change of
  // value.
  ASSERT_TRUE(p.SetFloatNodeValue("RedGain", 1.0));  // a write rebuilds them at the next run
  ASSERT_TRUE(gamma.Run(&mono, &out, &p, nullptr));
  EXPECT_EQ(out.GetRawData(0)[100], first);

  // Another depth rebuilds for its size; a 10-bit image gets its tables but
  // is copied.
  CImageBitmap mono16, mono10, out16;
  Random(mono16, layout::kMono16, 4, 2);
  ASSERT_TRUE(gamma.Run(&mono16, &out16, &p, nullptr));
  EXPECT_EQ(p.tables.size, 65536u);
  // The expected value comes from the table just built, so this checks the 16-bit lookup and not
  // the shape of the curve.
  const uint16_t in = layout::Load16(mono16.GetRawData(0), 0);
  EXPECT_EQ(layout::Load16(out16.GetRawData(0), 0), p.tables.table[0][in]);
  Random(mono10, 0x01100003, 4, 2);
  ASSERT_TRUE(gamma.Run(&mono10, &out16, &p, nullptr));
  EXPECT_EQ(p.tables.size, 1024u);
  EXPECT_TRUE(test::SameBytes(mono10, out16));

  // Starting from true shows that the node really writes the false it reports.
  bool inverse = true;
  ASSERT_TRUE(p.GetBooleanNodeValue("EnableInverse", inverse));
  EXPECT_FALSE(inverse);
  ASSERT_TRUE(p.SetBooleanNodeValue("EnableInverse", true));
  EXPECT_TRUE(p.inverse);
  EXPECT_EQ(p.tables.size, 0u);

  CSimpleLUTTableParams foreign;
  EXPECT_FALSE(gamma.Run(&mono, &out, &foreign, nullptr));
  EXPECT_FALSE(gamma.Run(&mono, nullptr, &p, nullptr));
  EXPECT_FALSE(gamma.Run(nullptr, &out, &p, nullptr));
}

TEST_F(SettingsFile, GammaRoundTripsColourAndGrayFiles) {
  CSimpleGammaParams p;
  // The three gammas differ, so a mix-up of channels in saving or loading would show. Only two
  // decimals are written, and p itself keeps its full values.
  p.gamma[0] = 2.2, p.gamma[1] = 0.45, p.gamma[2] = 1.005;
  p.gain[1] = 1.5;
  p.offset[2] = -0.25;
  p.inverse = true;
  const std::string file = Path("gamma.xml");
  ASSERT_TRUE(p.SetStringNodeValue("SaveXML", file));
  const std::string text = Text(file);
  EXPECT_NE(text.find("<Gamma value=\"2.20\" />"), std::string::npos) << text;
  EXPECT_NE(text.find("<Offset value=\"-0.25\" />"), std::string::npos) << text;
  EXPECT_NE(text.find("<Inverse value=\"1\" />"), std::string::npos) << text;

  CSimpleGammaParams q;
  ASSERT_TRUE(q.SetStringNodeValue("LoadXML", file));
  bool loaded = false;
  ASSERT_TRUE(q.GetBooleanNodeValue("IsXMLLoaded", loaded));
  EXPECT_TRUE(loaded);
  // Exact comparison holds because the text 2.20 reads back as the same double as the literal 2.2.
  EXPECT_EQ(q.gamma[0], 2.2);
  EXPECT_EQ(q.gamma[1], 0.45);
  EXPECT_EQ(q.gamma[2], 1.0);  // two decimals, rounded to even
  EXPECT_EQ(q.gain[1], 1.5);
  EXPECT_EQ(q.offset[2], -0.25);
  EXPECT_TRUE(q.inverse);
  EXPECT_FALSE(q.monochrome);

  // After a mono run a save holds one "Gray" channel that loads into all three.
  CSimpleGamma gamma(nullptr);
  CImageBitmap mono, out;
  Ramp8(mono);
  // This run switches the parameters to mono, which changes what the next save writes. Its output
  // image is not examined.
  ASSERT_TRUE(gamma.Run(&mono, &out, &p, nullptr));
  const std::string gray = Path("gray.xml");
  ASSERT_TRUE(p.SetStringNodeValue("SaveXML", gray));
  EXPECT_NE(Text(gray).find("channel=\"Gray\""), std::string::npos);
  EXPECT_EQ(Text(gray).find("channel=\"Red\""), std::string::npos);
  CSimpleGammaParams r;
  ASSERT_TRUE(r.SetStringNodeValue("LoadXML", gray));
  for (int c = 0; c < 3; ++c) {
    // All three channels receive the red settings of p. The green gamma 0.45 and green gain 1.5
    // are not in the gray file.
    EXPECT_EQ(r.gamma[c], 2.2);
    EXPECT_EQ(r.gain[c], 1.0);
  }
  EXPECT_TRUE(r.monochrome);

  // The inverse flag reads the first letter, keeps its value without the
  // attribute; missing children read 0.
  struct Flag {
    // The text is placed after the Blue channel in the file. The flag starts as before and must be
    // after once the file is loaded.
    const char* other;
    bool before, after;
  } flags[] = {{"<Other><Inverse value=\"yes\"/></Other>", false, true},
               {"<Other><Inverse value=\"True\"/></Other>", false, true},
               {"<Other><Inverse value=\"0\"/></Other>", true, false},
               {"<Other><Inverse value=\"no\"/></Other>", true, false},
               {"<Other><Inverse/></Other>", true, true},
               {"", false, false}};
  for (const Flag& f : flags) {
    const std::string edited = Path("flag.xml");
    // Only Blue is given, and only with a gamma. Its absent gain reads 0 and not the default 1,
    // while red has no element at all and keeps gamma 1.
    Write(edited, std::string("<values><color channel=\"Blue\"><Gamma value=\"3\"/></color>") + f.other + "</values>");
    CSimpleGammaParams s;
    s.inverse = f.before;
    ASSERT_TRUE(s.SetStringNodeValue("LoadXML", edited));
    EXPECT_EQ(s.inverse, f.after) << f.other;
    EXPECT_EQ(s.gamma[2], 3);
    EXPECT_EQ(s.gain[2], 0);
    EXPECT_EQ(s.gamma[0], 1);
  }
  // Another root leaves everything as it was.
  const std::string other = Path("other.xml");
  Write(other, "<gamma><color channel=\"Red\"><Gamma value=\"3\"/></color></gamma>");
  CSimpleGammaParams t;
  // As with the lookup tables, the write of the path succeeds although the root is refused, and
  // the loaded flag stays false.
  ASSERT_TRUE(t.SetStringNodeValue("LoadXML", other));
  EXPECT_FALSE(t.loaded);
  EXPECT_EQ(t.gamma[0], 1);
}

}  // namespace
}  // namespace tsx
