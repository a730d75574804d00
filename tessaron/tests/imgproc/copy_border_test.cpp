// Whole and region copies, the copy fallback and the border painter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imgproc/BayerImages.h"
#include "imgproc/CCopyImageBitmap.h"
#include "tessaron/image/PixelType.h"

namespace tsx {
namespace {

// Runs the region copier and the border painters on small synthetic bitmaps and compares the
// resulting bytes, sizes and pixel types with worked values. Most tests fill a source through
// Pattern, set the region in a CCopyImageBitmapParams, call Run and read the destination line by
// line. The painter tests draw on a bitmap directly and hand it to ExpectFrame, which checks it
// against a character map. The last test joins both halves: CPaintBorder has to copy first and
// then paint over the copy.
constexpr uint32_t kMono8 = pixel::kMono8, kMono16 = pixel::kMono16, kRGB16 = 0x02300033;
constexpr uint32_t kYUV422 = pixel::kYUV422Packed, kBGRa8 = pixel::kBGRA8Packed;

// Fills the whole buffer, line padding included, with bytes that repeat only after 256 positions,
// so a copy from a wrong offset shows up. Byte 0 is 1, byte 1 is 8, and byte 73 wraps to 0 (73 * 7
// + 1 = 512), so single zeros do occur in a source. A failed ASSERT leaves only this helper; the
// calling test runs on.
void Pattern(CImageBitmap& b, uint32_t type, uint32_t w, uint32_t h, uint32_t px = 0, uint32_t py = 0) {
  ASSERT_TRUE(b.Resize(type, w, h, px, py));
  for (uint32_t i = 0; i < b.GetRawDataSize(); ++i) b.GetRawData(0)[i] = uint8_t(i * 7 + 1);
}

TEST(CopyImageBitmap, WithoutRegionCopiesAnyTypeByteForByte) {
  CCopyImageBitmap copy;
  for (uint32_t type : {kMono8, kYUV422, pixel::kMono12Packed, kRGB16, 0x02300022u}) {
    CImageBitmap src, dst;
    Pattern(src, type, 5, 3, 3, 2);
    ASSERT_TRUE(copy.Run(&src, &dst, nullptr, nullptr)) << std::hex << type;
    EXPECT_TRUE(test::SameBytes(src, dst));
    EXPECT_EQ(dst.GetPaddingX(), 3u);
    EXPECT_EQ(dst.GetPaddingY(), 2u);
    // Sizes 0 and 0 in the params are a whole copy as well.
    IParams* params = nullptr;
    // The set comes from the algorithm and goes back to it through DestroyParams, so each pass of
    // the loop must release its own.
    ASSERT_TRUE(copy.CreateParams(&params));
    CImageBitmap dst2;
    EXPECT_TRUE(copy.Run(&src, &dst2, params, nullptr));
    EXPECT_TRUE(test::SameBytes(src, dst2));
    copy.DestroyParams(params);
  }
  CImageBitmap empty, dst;
  EXPECT_FALSE(copy.Run(&empty, &dst, nullptr, nullptr));
  EXPECT_FALSE(copy.Run(nullptr, &dst, nullptr, nullptr));
}

TEST(CopyImageBitmap, ParametersDefaultsAndForeignSets) {
  CCopyImageBitmapParams p;
  // Starts at a value that is not the default, so a getter that reports success without writing is
  // noticed.
  int64_t v = -1;
  ASSERT_TRUE(p.GetIntegerNodeValue("BorderType", v));
  EXPECT_EQ(v, 2);
  // The node tree and the accessor must reach the same value: what is set by name is read back
  // through OffsetY().
  ASSERT_TRUE(p.SetIntegerNodeValue("OffsetY", 7));
  EXPECT_EQ(p.OffsetY(), 7);
  CDemosaicParams foreign;
  CImageBitmap src, dst;
  Pattern(src, kMono8, 4, 4);
  CCopyImageBitmap copy;
  // A parameter object of another algorithm's class is refused, and the destination, never sized,
  // still holds no bytes.
  EXPECT_FALSE(copy.Run(&src, &dst, &foreign, nullptr));
  EXPECT_EQ(dst.GetRawDataSize(), 0u);
}

struct RegionCase {
  const char* what;
  uint32_t type, w, h;
  int32_t ox, oy, sx, sy, border;
  bool ok;
  uint32_t outType, ow, oh;  // outType 0: destination untouched; 1: reset
};

TEST(CopyImageBitmap, RegionSizesTypesAndRefusals) {
  // Markers for the outType column; neither value is a pixel type used in the table.
  constexpr uint32_t kUntouched = 0, kReset = 1;
  // Border type 2 clips to the source: offset 600 and size 100 on a width of 640 leave 40 columns,
  // while types 0 and 1 keep all 100. For Bayer sources the output type follows the parity of the
  // offset: an odd x swaps GR with RG and GB with BG, an odd y swaps GR with BG and RG with GB,
  // and both together swap GR with GB and RG with BG. Even offsets keep the type.
  const RegionCase cases[] = {
      {"clip at the right edge", kMono8, 640, 480, 600, 0, 100, 10, 2, true, kMono8, 40, 10},
      {"zero-filled past the right edge", kMono8, 640, 480, 600, 0, 100, 10, 0, true, kMono8, 100, 10},
      {"border type 1 as 0", kMono8, 640, 480, 600, 0, 100, 10, 1, true, kMono8, 100, 10},
      {"clip at the bottom", kMono8, 640, 480, 0, 470, 20, 20, 2, true, kMono8, 20, 10},
      {"size y 0 resets", kMono8, 640, 480, 0, 0, 100, 0, 2, false, kReset, 0, 0},
      {"RG odd/odd is BG", test::kBayer8[1], 8, 8, 1, 1, 4, 4, 2, true, test::kBayer8[3], 4, 4},
      {"RG even is RG", test::kBayer8[1], 8, 8, 2, 0, 4, 4, 2, true, test::kBayer8[1], 4, 4},
      {"GR odd x is RG", test::kBayer8[0], 8, 8, 1, 0, 4, 4, 2, true, test::kBayer8[1], 4, 4},
      {"GR odd y is BG", test::kBayer8[0], 8, 8, 0, 1, 4, 4, 2, true, test::kBayer8[3], 4, 4},
      {"GR odd/odd is GB", test::kBayer8[0], 8, 8, 1, 1, 4, 4, 2, true, test::kBayer8[2], 4, 4},
      {"GB odd x is BG", test::kBayer8[2], 8, 8, 3, 0, 4, 4, 2, true, test::kBayer8[3], 4, 4},
      {"BG odd y is GR", test::kBayer8[3], 8, 8, 0, 3, 4, 4, 2, true, test::kBayer8[0], 4, 4},
      {"16-bit GB odd/odd is GR", test::kBayer16[2], 8, 8, 1, 1, 4, 4, 2, true, test::kBayer16[0], 4, 4},
      {"16-bit GB odd y is RG", test::kBayer16[2], 8, 8, 2, 1, 4, 4, 2, true, test::kBayer16[1], 4, 4},
      {"YUV region refused", kYUV422, 8, 8, 0, 0, 4, 4, 2, false, kUntouched, 0, 0},
      {"start past the width, clipped: nothing left", kMono8, 8, 8, 8, 0, 4, 4, 2, false, kReset, 0, 0},
      {"start past the height, clipped: nothing left", kMono8, 8, 8, 0, 9, 4, 4, 2, false, kReset, 0, 0},
      {"start past the width, border 0: the full size", kMono8, 8, 8, 8, 0, 4, 4, 0, true, kMono8, 4, 4},
      {"start past the height, border 0: the full size", kMono8, 8, 8, 0, 9, 4, 4, 0, true, kMono8, 4, 4},
      {"start past both, border 1", kRGB16, 8, 8, 100, 100, 3, 2, 1, true, kRGB16, 3, 2},
      {"negative offset refused", kMono8, 8, 8, -1, 0, 4, 4, 2, false, kUntouched, 0, 0},
      {"negative size refused", kMono8, 8, 8, 0, 0, -4, 4, 0, false, kUntouched, 0, 0},
      {"larger than a bitmap holds", kMono8, 8, 8, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0, false, kUntouched, 0, 0},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.what);
    CImageBitmap src, dst;
    Pattern(src, c.type, c.w, c.h);
    // The destination starts with a type, size and content of its own, so a refusal that leaves it
    // alone can be told from one that resets it.
    Pattern(dst, kMono16, 3, 3);
    std::vector<uint8_t> before(dst.GetRawData(0), dst.GetRawData(0) + dst.GetRawDataSize());
    CCopyImageBitmapParams p;
    p.OffsetX() = c.ox;
    p.OffsetY() = c.oy;
    p.SizeX() = c.sx;
    p.SizeY() = c.sy;
    p.BorderType() = c.border;
    CCopyImageBitmap copy;
    EXPECT_EQ(copy.Run(&src, &dst, &p, nullptr), c.ok);
    uint32_t t = 0;
    dst.GetPixelType(t);
    if (c.outType == kUntouched) {
      EXPECT_EQ(t, kMono16);
      EXPECT_EQ(std::vector<uint8_t>(dst.GetRawData(0), dst.GetRawData(0) + dst.GetRawDataSize()), before);
    } else if (c.outType == kReset) {
      // After a reset only the empty buffer is checked; the pixel type left behind is not.
      EXPECT_EQ(dst.GetRawDataSize(), 0u);
    } else {
      EXPECT_EQ(t, c.outType);
      EXPECT_EQ(dst.GetWidth(), c.ow);
      EXPECT_EQ(dst.GetHeight(), c.oh);
    }
  }
}

TEST(CopyImageBitmap, RegionContentZeroFillAndPadding) {
  CImageBitmap src, dst;
  // The source padding of 2 differs from the 4 asked for below, so the line size tells which of
  // them was used.
  Pattern(src, kMono8, 640, 480, 2, 0);
  CCopyImageBitmapParams p;
  p.OffsetX() = 600;
  p.OffsetY() = 475;
  p.SizeX() = 100;
  p.SizeY() = 10;
  p.PaddingX() = 4;
  p.BorderType() = 0;
  CCopyImageBitmap copy;
  ASSERT_TRUE(copy.Run(&src, &dst, &p, nullptr));
  // 100 columns of one byte plus 4 bytes of padding.
  ASSERT_EQ(dst.GetLineSize(), 104u);  // the params' padding, not the source's
  for (uint32_t i = 0; i < 10; ++i) {
    const uint8_t* d = dst.GetRawData(i);
    if (i < 5) {
      EXPECT_EQ(std::memcmp(d, src.GetRawData(475 + i) + 600, 40), 0) << i;
      for (uint32_t x = 40; x < 100; ++x) ASSERT_EQ(d[x], 0) << i << " " << x;
    } else {
      for (uint32_t x = 0; x < 104; ++x) ASSERT_EQ(d[x], 0) << i << " " << x;  // padding included
    }
  }

  CImageBitmap rgb, out;
  Pattern(rgb, kRGB16, 10, 4);
  // The same params object goes on, so border type 0 still applies. Pixels take 6 bytes here:
  // column 7 starts at byte 42, the 3 columns left of 10 give 18 bytes, and the other 18 of the
  // 36-byte line are zero.
  p.OffsetX() = 7;
  p.OffsetY() = 1;
  p.SizeX() = 6;
  p.SizeY() = 2;
  p.PaddingX() = 0;
  ASSERT_TRUE(copy.Run(&rgb, &out, &p, nullptr));
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::memcmp(out.GetRawData(i), rgb.GetRawData(1 + i) + 42, 18), 0);
    for (uint32_t byte = 18; byte < 36; ++byte) EXPECT_EQ(out.GetRawData(i)[byte], 0);
  }
}

// A region that starts beyond the source's last column or line, border type
// 0: every byte of every line is zero, the padding of lines past the source
// included.
TEST(CopyImageBitmap, RegionStartingOutsideTheSourceIsZero) {
  struct Case {
    const char* what;
    // The source is 12 by 6, so 12 and 6 are the first column and line outside it, the tightest
    // cases for the bounds check.
    int32_t ox, oy;
  } cases[] = {{"past the width", 12, 1}, {"past the height", 0, 6}, {"past both", 40, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImageBitmap src, dst;
    Pattern(src, kBGRa8, 12, 6);
    Pattern(dst, kBGRa8, 5, 3, 2, 0);  // bytes left from before would show
    CCopyImageBitmapParams p;
    p.OffsetX() = c.ox;
    p.OffsetY() = c.oy;
    p.SizeX() = 5;
    p.SizeY() = 3;
    p.PaddingX() = 2;
    p.BorderType() = 0;
    CCopyImageBitmap copy;
    ASSERT_TRUE(copy.Run(&src, &dst, &p, nullptr));
    // 5 pixels of 4 bytes plus 2 bytes of padding.
    ASSERT_EQ(dst.GetLineSize(), 22u);
    // Padding is checked only for lines past the source's height. In the case past the width the
    // lines themselves exist, and the check stops at byte 20.
    const bool pastHeight = c.oy >= 6;
    for (uint32_t i = 0; i < 3; ++i)
      for (uint32_t x = 0; x < (pastHeight ? 22u : 20u); ++x) ASSERT_EQ(dst.GetRawData(i)[x], 0) << i << " " << x;
  }
}

// '#' painted, '.' not, line by line.
void ExpectFrame(const IImageBitmap& b, uint32_t bytes, const uint8_t* painted, const std::vector<const char*>& map) {
  // Each string ends its own line through its terminating zero. A '.' only demands that the pixel
  // differs from the painted value, not that it kept its old one, so the background must never
  // equal the colour.
  for (uint32_t y = 0; y < map.size(); ++y)
    for (uint32_t x = 0; map[y][x]; ++x) {
      const bool is = std::memcmp(b.GetRawData(y) + x * bytes, painted, bytes) == 0;
      EXPECT_EQ(is, map[y][x] == '#') << x << "," << y;
    }
}

TEST(BorderPainter, FramesOfTheFixtures) {
  CImageBitmap bgra;
  ASSERT_TRUE(bgra.Resize(kBGRa8, 10, 6, 0, 0));
  // A background other than black, so that unpainted pixels can be told from the frame.
  std::memset(bgra.GetRawData(0), 0x55, bgra.GetRawDataSize());
  PaintBorder8(&bgra, 2, 0xFF000000u);
  const uint8_t black[4] = {0, 0, 0, 255};
  ExpectFrame(bgra, 4, black, {"##########", "##########", "##......##", "##......##", "##########", "##########"});

  CImageBitmap mono;
  ASSERT_TRUE(mono.Resize(kMono16, 8, 8, 0, 0));
  // A mono pixel takes only the first of the three values; 1 and 2 must not appear. A frame of 3
  // on 8 by 8 leaves a 2 by 2 centre.
  PaintBorder16(&mono, 3, 0x1234, 1, 2);
  const uint16_t word = 0x1234;
  ExpectFrame(mono, 2, reinterpret_cast<const uint8_t*>(&word),
              {"########", "########", "########", "###..###", "###..###", "########", "########", "########"});

  CImageBitmap rgb16;
  ASSERT_TRUE(rgb16.Resize(kRGB16, 3, 3, 0, 0));
  PaintBorder16(&rgb16, 1, 1, 2, 3);
  // The three values lie in memory in argument order, one 16-bit word per channel.
  const uint16_t words[3] = {1, 2, 3};
  ExpectFrame(rgb16, 6, reinterpret_cast<const uint8_t*>(words), {"###", "#.#", "###"});
}

TEST(BorderPainter, ByteOrderByTypeAndUnpaintedTypes) {
  const struct {
    uint32_t type;
    // The colour 0x80112233 holds alpha, red, green and blue from the top byte down. BGRa8 stores
    // the given alpha 0x80, whereas RGBA8 gets 255 whatever was passed. The three-byte types leave
    // the fourth entry unused.
    uint8_t px[4];
    uint32_t bytes;
  } cases[] = {{pixel::kRGB8Packed, {0x11, 0x22, 0x33}, 3},
               {pixel::kBGR8Packed, {0x33, 0x22, 0x11}, 3},
               {pixel::kRGBA8Packed, {0x11, 0x22, 0x33, 255}, 4},
               {kBGRa8, {0x33, 0x22, 0x11, 0x80}, 4}};
  for (const auto& c : cases) {
    CImageBitmap b;
    ASSERT_TRUE(b.Resize(c.type, 3, 3, 0, 0));
    PaintBorder8(&b, 1, 0x80112233u);
    ExpectFrame(b, c.bytes, c.px, {"###", "#.#", "###"});
  }
  for (uint32_t type : {kMono8, test::kBayer8[0]}) {  // neither form paints 8-bit samples
    CImageBitmap b;
    ASSERT_TRUE(b.Resize(type, 4, 4, 0, 0));
    PaintBorder8(&b, 1, 0xFFFFFFFFu);
    PaintBorder16(&b, 1, 0xFFFF, 0xFFFF, 0xFFFF);
    // Expecting zeros relies on Resize handing out a cleared buffer, as nothing here fills it.
    for (uint32_t i = 0; i < b.GetRawDataSize(); ++i) EXPECT_EQ(b.GetRawData(0)[i], 0);
  }
  CImageBitmap b;
  ASSERT_TRUE(b.Resize(kBGRa8, 4, 4, 0, 0));
  // A width of 0 paints nothing, even for a type that has a colour.
  PaintBorder8(&b, 0, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < b.GetRawDataSize(); ++i) EXPECT_EQ(b.GetRawData(0)[i], 0);
}

TEST(PaintBorder, CopiesThenPaintsBlackWhereTheTypeHasAColour) {
  CPaintBorder paint;
  const struct {
    uint32_t type;
    bool painted;
  } cases[] = {{kBGRa8, true}, {pixel::kRGB8Packed, true}, {kMono16, true}, {kRGB16, true},
               {pixel::kMono10, false}, {pixel::kMono12, false}, {0x0110000C, false}, {kMono8, false}};
  for (const auto& c : cases) {
    CImageBitmap src, dst;
    // With 5 by 4 pixels, (1, 1) lies just inside a one-pixel frame and (4, 3) is the last corner,
    // so the two checks below also pin the default width to 1.
    Pattern(src, c.type, 5, 4);
    ASSERT_TRUE(paint.Run(&src, &dst, nullptr, nullptr)) << std::hex << c.type;
    const uint32_t bytes = BitsPerPixel(c.type) / 8;
    // An inner pixel stays; a corner is black (alpha 255 for BGRa8) or stays.
    EXPECT_EQ(std::memcmp(dst.GetRawData(1) + bytes, src.GetRawData(1) + bytes, bytes), 0);
    std::vector<uint8_t> black(bytes, 0);
    // BGRa8 keeps alpha in its fourth byte, and opaque black needs 255 there.
    if (c.type == kBGRa8) black[3] = 255;
    EXPECT_EQ(std::memcmp(dst.GetRawData(3) + 4 * bytes, c.painted ? black.data() : src.GetRawData(3) + 4 * bytes,
                          bytes),
              0)
        << std::hex << c.type;
  }
  CImageBitmap empty, dst;
  EXPECT_FALSE(paint.Run(&empty, &dst, nullptr, nullptr));
}

}  // namespace
}  // namespace tsx
