// The demosaics: the common frame, every kernel's worked values, flat
// colours of every phase, and the vectorised kernels against the plain ones.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "imgproc/BayerImages.h"
#include "imgproc/CCopyImageBitmap.h"
#include "imgproc/CFIFDemosaic.h"
#include "imgproc/CSimpleDemosaicBilinear.h"
#include "imgproc/CSimpleDemosaicColorized.h"
#include "imgproc/CSimpleDemosaicHQLinear.h"
#include "imgproc/CSimpleDemosaicOpenCV.h"
#include "imgproc/CSimpleDemosaicPixelGroup.h"
#include "tessaron/image/PixelType.h"

namespace tsx {
namespace {

using test::At;
using test::Rgb;

constexpr int kNoParams = -1;

bool Demosaic(IAlgorithm& a, IImageBitmap& src, IImageBitmap& dst, int border, bool sse = true) {
  a.SetUsingSSE(sse);
  if (border == kNoParams) return a.Run(&src, &dst, nullptr, nullptr);
  CDemosaicParams p;
  p.BorderType() = border;
  return a.Run(&src, &dst, &p, nullptr);
}

// Site (x, y) of the given colour near the centre of an image of that phase.
void SiteNear(uint32_t type, bayer::ESite site, uint32_t cx, uint32_t cy, uint32_t& x, uint32_t& y) {
  const bayer::Phase phase = bayer::PhaseOf(type);
  for (y = cy; y < cy + 2; ++y)
    for (x = cx; x < cx + 2; ++x)
      if (phase.At(x, y) == site) return;
}

struct Simple {
  const char* name;
  IAlgorithm* (*make)(CImageProcAPI*);
  uint32_t reach;  // frame the border type acts on
  uint32_t min;
};
const Simple kKernelDemosaics[] = {{"bilinear", &MakeSimpleDemosaicBilinear, 1, 3},
                                   {"hqlinear", &MakeSimpleDemosaicHQLinear, 2, 3},
                                   {"pixelgroup", &MakeSimpleDemosaicPixelGroup, 3, 7}};

TEST(DemosaicFrame, ChecksDefaultsSizesAndFallback) {
  for (const Simple& s : kKernelDemosaics) {
    SCOPED_TRACE(s.name);
    std::unique_ptr<IAlgorithm> a(s.make(nullptr));
    CImageBitmap src, dst, withDefaults;
    test::Random(src, test::kBayer8[1], 12, 9, 5);
    ASSERT_TRUE(Demosaic(*a, src, dst, kNoParams));
    ASSERT_TRUE(Demosaic(*a, src, withDefaults, 0));
    EXPECT_TRUE(test::SameBytes(dst, withDefaults));  // no params: border type 0
    EXPECT_EQ(dst.GetWidth(), 12u);

    ASSERT_TRUE(Demosaic(*a, src, dst, kBorderCut));
    EXPECT_EQ(dst.GetWidth(), 12 - 2 * s.reach);
    EXPECT_EQ(dst.GetHeight(), 9 - 2 * s.reach);

    // Refusals leave the destination as it was.
    CImageBitmap small;
    test::Random(small, test::kBayer8[0], s.min - 1, 100, 1);
    EXPECT_FALSE(Demosaic(*a, small, dst, 0));
    test::Random(small, test::kBayer8[0], 100, s.min - 1, 1);
    EXPECT_FALSE(Demosaic(*a, small, dst, 0));
    CCopyImageBitmapParams foreign;
    EXPECT_FALSE(a->Run(&src, &dst, &foreign, nullptr));
    EXPECT_FALSE(a->Run(&src, &src, nullptr, nullptr));
    EXPECT_EQ(dst.GetWidth(), 12 - 2 * s.reach);

    // A source of the minimum size with the cut border: 1 x 1 when there is
    // an interior, refused when the frame is all there is.
    CImageBitmap tiny;
    test::Random(tiny, test::kBayer8[3], 2 * s.reach + 1, 2 * s.reach + 1, 2);
    ASSERT_TRUE(Demosaic(*a, tiny, dst, kBorderCut));
    EXPECT_EQ(dst.GetWidth(), 1u);
    EXPECT_EQ(dst.GetHeight(), 1u);
    if (s.reach * 2 >= s.min) {
      test::Random(tiny, test::kBayer8[3], s.min, s.min, 2);
      EXPECT_FALSE(Demosaic(*a, tiny, dst, kBorderCut));
    }

    CImageBitmap mono;
    test::Random(mono, pixel::kMono8, 9, 9, 3);
    EXPECT_TRUE(Demosaic(*a, mono, dst, 0));
    EXPECT_TRUE(test::SameBytes(mono, dst));  // the copy fallback
  }
}

TEST(DemosaicParams, BorderTypeThroughTheNodeTree) {
  CDemosaicParams p;
  EXPECT_EQ(p.BorderType(), 0);
  ASSERT_TRUE(p.SetIntegerNodeValue("BorderType", 3));
  int64_t v = 0, lo = -1, hi = -1;
  ASSERT_TRUE(p.GetIntegerNodeValue("BorderType", v));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(p.BorderType(), 3);
  ASSERT_TRUE(p.GetIntegerNodeMin("BorderType", lo));
  ASSERT_TRUE(p.GetIntegerNodeMax("BorderType", hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 3);
}

// A one-colour mosaic comes back as that colour: the whole image for the
// kernel demosaics with border type 0 (their bilinear frame is exact on a
// flat colour) and for OpenCV, the interior for the FIF kernels.
TEST(Demosaic, FlatColourOfEveryPhaseComesBack) {
  struct Algo {
    const char* name;
    IAlgorithm* (*make)(CImageProcAPI*);
    bool sse;
    uint32_t frame;  // pixels of the frame not checked
    bool wide;       // takes 16-bit samples
  };
  const Algo algos[] = {{"bilinear SSE", &MakeSimpleDemosaicBilinear, true, 0, true},
                        {"bilinear plain", &MakeSimpleDemosaicBilinear, false, 0, true},
                        {"hqlinear SSE", &MakeSimpleDemosaicHQLinear, true, 0, true},
                        {"hqlinear plain", &MakeSimpleDemosaicHQLinear, false, 0, true},
                        {"pixelgroup", &MakeSimpleDemosaicPixelGroup, true, 0, true},
                        {"opencv", &MakeSimpleDemosaicOpenCV, true, 0, true},
                        {"fif bilinear", &MakeFIFDemosaicBilinear, true, 1, false},
                        {"fif hqlinear", &MakeFIFDemosaicHQLinear, true, 2, false}};
  for (const Algo& al : algos)
    for (int wide = 0; wide < 2; ++wide)
      for (int ph = 0; ph < 4; ++ph) {
        if (wide && !al.wide) continue;
        const uint32_t type = wide ? test::kBayer16[ph] : test::kBayer8[ph];
        const uint32_t r = wide ? 51000 : 200, g = wide ? 1234 : 90, b = wide ? 60000 : 17;
        SCOPED_TRACE(std::string(al.name) + " " + test::kPhaseName[ph] + (wide ? "16" : "8"));
        std::unique_ptr<IAlgorithm> a(al.make(nullptr));
        CImageBitmap src, dst;
        test::FlatColour(src, type, 21, 11, r, g, b);
        ASSERT_TRUE(Demosaic(*a, src, dst, 0, al.sse));
        ASSERT_EQ(dst.GetWidth(), 21u);
        int bad = 0;
        for (uint32_t y = al.frame; y < 11 - al.frame; ++y)
          for (uint32_t x = al.frame; x < 21 - al.frame; ++x) {
            const Rgb p = At(dst, x, y);
            bad += p.r != r || p.g != g || p.b != b;
          }
        EXPECT_EQ(bad, 0);
      }
}

TEST(Colorized, EachSampleInItsOwnChannel) {
  CSimpleDemosaicColorized a;
  CImageBitmap src, dst;
  test::Fill(src, test::kBayer8[1], 4, 3, [](uint32_t, uint32_t) { return 200u; });
  ASSERT_TRUE(Demosaic(a, src, dst, kBorderCut));  // border type not read: full size
  ASSERT_EQ(dst.GetWidth(), 4u);
  const Rgb row0[2] = {{200, 0, 0, 255}, {0, 200, 0, 255}}, row1[2] = {{0, 200, 0, 255}, {0, 0, 200, 255}};
  for (uint32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(At(dst, x, 0), row0[x & 1]) << x;
    EXPECT_EQ(At(dst, x, 1), row1[x & 1]) << x;
    EXPECT_EQ(At(dst, x, 2), row0[x & 1]) << x;
  }
  test::Fill(src, test::kBayer16[2], 4, 4, [](uint32_t x, uint32_t y) { return x == 2 && y == 1 ? 65535u : 7u; });
  ASSERT_TRUE(Demosaic(a, src, dst, kNoParams));
  EXPECT_EQ(At(dst, 2, 1), (Rgb{65535, 0, 0, 0}));  // BayerGB: odd row, even column is red
  EXPECT_EQ(At(dst, 3, 1), (Rgb{0, 7, 0, 0}));
  CCopyImageBitmapParams foreign;
  EXPECT_FALSE(a.Run(&src, &dst, &foreign, nullptr));
}

TEST(Colorized, FramePassWritesOnlyTheFrame) {
  CImageBitmap src, dst;
  test::Random(src, test::kBayer8[0], 7, 7, 9);
  ASSERT_TRUE(dst.Resize(bayer::kBGRa8, 7, 7, 0, 0));
  std::memset(dst.GetRawData(0), 0x5A, dst.GetRawDataSize());
  ColorizedFramePass(src, dst, test::kBayer8[0], 3);
  int written = 0;
  for (uint32_t y = 0; y < 7; ++y)
    for (uint32_t x = 0; x < 7; ++x) written += At(dst, x, y).a == 255;
  EXPECT_EQ(written, 48);
  EXPECT_EQ(At(dst, 3, 3).a, 0x5Au);
  CImageBitmap narrow, out;  // wider frame than the image: every pixel once
  test::Random(narrow, test::kBayer8[0], 3, 5, 9);
  ASSERT_TRUE(out.Resize(bayer::kBGRa8, 3, 5, 0, 0));
  ColorizedFramePass(narrow, out, test::kBayer8[0], 2);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(At(out, x, y).a, 255u);
}

TEST(Bilinear, WorkedValuesInnerAndFirstRow) {
  CSimpleDemosaicBilinear a;
  for (bool sse : {true, false}) {
    for (int ph = 0; ph < 4; ++ph) {
      // An inner red site with N 10, S 21, W 30, E 41: avg(avg(10, 21), avg(30, 41)) = avg(16, 36) = 26.
      uint32_t x, y;
      SiteNear(test::kBayer8[ph], bayer::kR, 9, 3, x, y);
      CImageBitmap src, dst;
      test::Fill(src, test::kBayer8[ph], 20, 8, [&](uint32_t px, uint32_t py) -> uint32_t {
        if (px == x && py == y - 1) return 10;
        if (px == x && py == y + 1) return 21;
        if (px == x - 1 && py == y) return 30;
        if (px == x + 1 && py == y) return 41;
        return 0;
      });
      ASSERT_TRUE(Demosaic(a, src, dst, 0, sse));
      EXPECT_EQ(At(dst, x, y).g, 26u) << test::kPhaseName[ph] << sse;
      // First row, a blue (or, where the first row has none, red) site:
      // third(W, below, E), truncated.
      SiteNear(test::kBayer8[ph], bayer::kB, 9, 0, x, y);
      if (y != 0) SiteNear(test::kBayer8[ph], bayer::kR, 9, 0, x, y);
      ASSERT_EQ(y, 0u);
      for (uint32_t e : {12u, 13u}) {
        test::Fill(src, test::kBayer8[ph], 20, 8, [&](uint32_t px, uint32_t py) -> uint32_t {
          if (px == x && py == 1) return 11;
          if (px == x - 1 && py == 0) return 10;
          if (px == x + 1 && py == 0) return e;
          return 0;
        });
        ASSERT_TRUE(Demosaic(a, src, dst, 0, sse));
        EXPECT_EQ(At(dst, x, 0).g, 11u) << test::kPhaseName[ph] << e;
      }
    }
  }
}

TEST(Bilinear, BorderTypesOfTheFrame) {
  CSimpleDemosaicBilinear a;
  for (uint32_t type : {test::kBayer8[1], test::kBayer16[3]}) {
    const bool wide = bayer::Is16(type);
    CImageBitmap src, full, black, colour, cut;
    test::Random(src, type, 11, 6, 4);
    ASSERT_TRUE(Demosaic(a, src, full, 0));
    ASSERT_TRUE(Demosaic(a, src, black, kBorderBlack));
    ASSERT_TRUE(Demosaic(a, src, colour, kBorderColorized));
    ASSERT_TRUE(Demosaic(a, src, cut, kBorderCut));
    CImageBitmap raw;
    CSimpleDemosaicColorized().Run(&src, &raw, nullptr, nullptr);
    for (uint32_t y = 0; y < 6; ++y)
      for (uint32_t x = 0; x < 11; ++x) {
        const bool frame = x == 0 || y == 0 || x == 10 || y == 5;
        if (frame) {
          EXPECT_EQ(At(black, x, y), (Rgb{0, 0, 0, wide ? 0u : 255u}));
          EXPECT_EQ(At(colour, x, y), At(raw, x, y));
        } else {
          EXPECT_EQ(At(black, x, y), At(full, x, y));
          EXPECT_EQ(At(colour, x, y), At(full, x, y));
          EXPECT_EQ(At(cut, x - 1, y - 1), At(full, x, y));  // inner formulas, shifted
        }
      }
  }
}

// Random mosaics: the vectorised kernels give the plain kernels' bytes for
// every phase, border type, width 3 to 40 and both row parities (odd and
// even heights, and a line padding that moves every row).
TEST(Demosaic, VectorisedKernelsEqualThePlainOnes) {
  CSimpleDemosaicBilinear bilinear;
  CSimpleDemosaicHQLinear hq;
  int compared = 0;
  for (IAlgorithm* a : {static_cast<IAlgorithm*>(&bilinear), static_cast<IAlgorithm*>(&hq)})
    for (int ph = 0; ph < 4; ++ph)
      for (int border = 0; border <= 4; ++border)
        for (uint32_t w = 3; w <= 40; ++w)
          for (uint32_t h : {5u, 6u})
            for (uint32_t padding : {0u, 3u}) {
              CImageBitmap src, plain, sse;
              test::Random(src, test::kBayer8[ph], w, h, w * 131 + h * 7 + ph, padding);
              if (!Demosaic(*a, src, plain, border, false)) {
                EXPECT_FALSE(Demosaic(*a, src, sse, border, true));
                continue;
              }
              ASSERT_TRUE(Demosaic(*a, src, sse, border, true));
              ASSERT_TRUE(test::SameBytes(plain, sse))
                  << a->GetName() << " " << test::kPhaseName[ph] << " border " << border << " " << w << "x" << h;
              ++compared;
            }
  EXPECT_GT(compared, 2 * 4 * 5 * 30);

  // An output beyond the caches takes the streaming stores; an odd padding
  // leaves some rows without an aligned start.
  for (IAlgorithm* a : {static_cast<IAlgorithm*>(&bilinear), static_cast<IAlgorithm*>(&hq)})
    for (uint32_t padding : {0u, 1u}) {
      CImageBitmap src, plain, sse;
      test::Random(src, test::kBayer8[1], 2897, 2899, 99, padding);
      ASSERT_TRUE(Demosaic(*a, src, plain, 0, false));
      ASSERT_TRUE(Demosaic(*a, src, sse, 0, true));
      EXPECT_TRUE(test::SameBytes(plain, sse)) << a->GetName() << " " << padding;
      ASSERT_TRUE(Demosaic(*a, src, plain, kBorderCut, false));
      ASSERT_TRUE(Demosaic(*a, src, sse, kBorderCut, true));
      EXPECT_TRUE(test::SameBytes(plain, sse)) << a->GetName() << " " << padding;
    }
}

// Rows split into bands on the worker pool give the bytes of one thread,
// with the vector kernels on and off, for every format and border type; the
// sizes give a few bands and many, and an odd padding.
TEST(Demosaic, BandsOnThePoolEqualOneThread) {
  CSimpleDemosaicBilinear bilinear;
  CSimpleDemosaicHQLinear hq;
  const struct {
    uint32_t w, h, padding;
  } sizes[] = {{300, 211, 3}, {1001, 480, 1}};
  for (IAlgorithm* a : {static_cast<IAlgorithm*>(&bilinear), static_cast<IAlgorithm*>(&hq)}) {
    auto* algorithm = dynamic_cast<CAlgorithm*>(a);
    for (const auto& size : sizes)
      for (int ph = 0; ph < 8; ++ph)
        for (int border = 0; border <= 4; ++border) {
          const uint32_t type = ph < 4 ? test::kBayer8[ph] : test::kBayer16[ph - 4];
          CImageBitmap src, reference;
          test::Random(src, type, size.w, size.h, size.w + 17 * ph + border, size.padding);
          algorithm->SetUsingThreads(false);
          ASSERT_TRUE(Demosaic(*a, src, reference, border, false));
          for (const bool sse : {false, true})
            for (const bool threads : {false, true}) {
              if (!sse && !threads) continue;
              algorithm->SetUsingThreads(threads);
              CImageBitmap out;
              ASSERT_TRUE(Demosaic(*a, src, out, border, sse));
              EXPECT_TRUE(test::SameBytes(reference, out))
                  << a->GetName() << " " << std::hex << type << std::dec << " border " << border << " " << size.w
                  << "x" << size.h << " sse " << sse << " threads " << threads;
            }
        }
    algorithm->SetUsingThreads(true);
  }
}

// At a green site in a red row with 4 Nh + 5 C - D4 - Fh = 700 and Fv = 199:
// KH = (700 + half(199)) / 8 is 100 when halves round up (BayerGR8,
// BayerRG8) and 99 when they round down (the other formats).
TEST(HQLinear, RoundingOfTheHalvingsByFormat) {
  CSimpleDemosaicHQLinear a;
  const struct {
    uint32_t type;
    bool sse;
    uint32_t kh;
  } cases[] = {{test::kBayer8[0], true, 100},   {test::kBayer8[0], false, 100}, {test::kBayer8[1], true, 100},
               {test::kBayer8[1], false, 100},  {test::kBayer8[2], true, 99},   {test::kBayer8[3], false, 99},
               {test::kBayer16[0], true, 99},   {test::kBayer16[1], true, 99},  {test::kBayer16[3], true, 99}};
  for (const auto& c : cases) {
    uint32_t x, y;
    SiteNear(c.type, bayer::kGr, 10, 4, x, y);
    CImageBitmap src, dst;
    test::Fill(src, c.type, 24, 10, [&](uint32_t px, uint32_t py) -> uint32_t {
      if (px == x && py == y) return 100;                          // 5 C = 500
      if ((px == x - 1 || px == x + 1) && py == y) return 25;      // 4 Nh = 200
      if (px == x && py == y - 2) return 100;                      // Fv = 199
      if (px == x && py == y + 2) return 99;
      return 0;
    });
    ASSERT_TRUE(Demosaic(a, src, dst, 0, c.sse));
    EXPECT_EQ(At(dst, x, y).r, c.kh) << std::hex << c.type << " sse " << c.sse;
  }
}

TEST(HQLinear, ClampsTheLobesAndFillsSmallImagesByTheFrame) {
  CSimpleDemosaicHQLinear a;
  for (bool sse : {true, false}) {
    uint32_t x, y;
    SiteNear(test::kBayer8[0], bayer::kR, 10, 4, x, y);
    CImageBitmap src, dst;
    test::Fill(src, test::kBayer8[0], 24, 10, [&](uint32_t px, uint32_t py) { return px == x && py == y ? 255u : 0u; });
    ASSERT_TRUE(Demosaic(a, src, dst, 0, sse));
    EXPECT_EQ(At(dst, x + 2, y), (Rgb{0, 0, 0, 255}));  // negative lobes: 0, not a wrapped value
    EXPECT_EQ(At(dst, x, y).r, 255u);
    EXPECT_EQ(At(dst, x + 1, y + 1).b, 0u);
  }
  // 3 x 3 and 4 x 4: the whole image is the bilinear frame pass.
  for (uint32_t n : {3u, 4u}) {
    CImageBitmap src, hqOut, bilinearOut;
    test::Random(src, test::kBayer16[1], n, n, n);
    ASSERT_TRUE(Demosaic(a, src, hqOut, 0));
    ASSERT_TRUE(CSimpleDemosaicBilinear().Run(&src, &bilinearOut, nullptr, nullptr));
    EXPECT_TRUE(test::SameBytes(hqOut, bilinearOut));
  }
  // 5 x 5 with the cut border: the centre's kernels. Flat field with a
  // green centre in a red row of 80 on 40: KH = (8*40 + 5*80 - 4*40 - 2*40 + 40) / 8 = 65.
  CImageBitmap src, dst;
  test::Fill(src, test::kBayer8[2], 5, 5, [](uint32_t px, uint32_t py) { return px == 2 && py == 2 ? 80u : 40u; });
  ASSERT_TRUE(Demosaic(a, src, dst, kBorderCut));
  ASSERT_EQ(dst.GetWidth(), 1u);
  EXPECT_EQ(At(dst, 0, 0), (Rgb{65, 80, 65, 255}));  // BayerGB: (2, 2) is green in a blue row
  ASSERT_TRUE(Demosaic(a, src, dst, kBorderBlack));
  EXPECT_EQ(At(dst, 1, 3), (Rgb{0, 0, 0, 255}));
  EXPECT_EQ(At(dst, 2, 2), (Rgb{65, 80, 65, 255}));
}

TEST(PixelGroup, HueTransitCases) {
  const struct {
    int64_t l1, l2, l3, u1, u3, want;
  } cases[] = {
      {10, 10, 10, 30, 41, 35},                   // not monotone: (u1 + u3) >> 1
      {10, 12, 9, 30, 40, 35 + (24 - 19) / 4},    // 2 l2 - l1 - l3 = 5: +1
      {12, 10, 13, 30, 40, 35 - 1},               // -5 / 4 truncates to -1
      {0, 40000, 65535, 0, 65535, 40000},         // exact product beyond 32 bits
      {0, 5, 10, 100, 0, 50},
      {10, 5, 0, 0, 100, 50},                     // falling
  };
  for (const auto& c : cases) EXPECT_EQ(HueTransit(c.l1, c.l2, c.l3, c.u1, c.u3), c.want) << c.l1 << c.l2 << c.l3;
}

TEST(PixelGroup, GreenDirectionTiesAndGreenSites) {
  CSimpleDemosaicPixelGroup a;
  for (int ph = 0; ph < 4; ++ph) {
    // A red site whose four gradients are equal (all 0 but distinct
    // neighbours, so the four formulas differ): north wins. N 40, S 40,
    // W 20, E 20 with the far samples equal to C: north gives
    // (3*40 + 40 + C - C) / 4 = 40, east or west (3*20 + 20) / 4 = 20.
    uint32_t x, y;
    SiteNear(test::kBayer8[ph], bayer::kR, 8, 8, x, y);
    CImageBitmap src, dst;
    test::Fill(src, test::kBayer8[ph], 20, 20, [&](uint32_t px, uint32_t py) -> uint32_t {
      if (px == x && (py == y - 1 || py == y + 1)) return 40;
      if (py == y && (px == x - 1 || px == x + 1)) return 20;
      if ((px == x && (py + 2 == y || py == y + 2)) || (py == y && (px + 2 == x || px == x + 2))) return 60;
      if (px == x && py == y) return 60;
      return 0;
    });
    ASSERT_TRUE(Demosaic(a, src, dst, 0));
    EXPECT_EQ(At(dst, x, y).g, 40u) << test::kPhaseName[ph];
    EXPECT_EQ(At(dst, x, y).r, 60u);
    EXPECT_EQ(At(dst, x, y - 1).g, 40u);  // a green site keeps its sample

    // North and south 200 apart, east and west tied at 20: east,
    // (3*40 + 20 + 60 - 60) / 4 = 35 (west would give 25).
    test::Fill(src, test::kBayer8[ph], 20, 20, [&](uint32_t px, uint32_t py) -> uint32_t {
      if (px == x && py == y - 1) return 0;
      if (px == x && py == y + 1) return 200;
      if (py == y && px == x - 1) return 20;
      if (py == y && px == x + 1) return 40;
      return 60;
    });
    ASSERT_TRUE(Demosaic(a, src, dst, 0));
    EXPECT_EQ(At(dst, x, y).g, 35u) << test::kPhaseName[ph];
  }
}

TEST(PixelGroup, FrameByBorderTypeAndConcurrentRuns) {
  CSimpleDemosaicPixelGroup a;
  CImageBitmap src, full, black, bilinear;
  test::Random(src, test::kBayer8[3], 13, 11, 21);
  ASSERT_TRUE(Demosaic(a, src, full, 0));
  ASSERT_TRUE(Demosaic(a, src, black, kBorderBlack));
  ASSERT_TRUE(CSimpleDemosaicBilinear().Run(&src, &bilinear, nullptr, nullptr));
  for (uint32_t y = 0; y < 11; ++y)
    for (uint32_t x = 0; x < 13; ++x) {
      const bool frame = x < 3 || y < 3 || x >= 10 || y >= 8;
      if (frame) {
        EXPECT_EQ(At(black, x, y), (Rgb{0, 0, 0, 255}));
        EXPECT_EQ(At(full, x, y), At(bilinear, x, y));
      } else {
        EXPECT_EQ(At(black, x, y), At(full, x, y));
      }
    }
  CImageBitmap other, otherAlone;
  test::Random(other, test::kBayer16[0], 64, 48, 22);
  ASSERT_TRUE(Demosaic(a, other, otherAlone, 0));
  CImageBitmap d1, d2;
  bool ok1 = false, ok2 = false;
  std::thread t1([&] { ok1 = a.Run(&src, &d1, nullptr, nullptr); });
  std::thread t2([&] { ok2 = a.Run(&other, &d2, nullptr, nullptr); });
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1 && ok2);
  EXPECT_TRUE(test::SameBytes(d1, full));
  EXPECT_TRUE(test::SameBytes(d2, otherAlone));
}

TEST(Fif, WorkedValuesParamsAndFrame) {
  std::unique_ptr<IAlgorithm> bilinear(MakeFIFDemosaicBilinear(nullptr)), hq(MakeFIFDemosaicHQLinear(nullptr)),
      raw(MakeFIFDemosaicRawColor(nullptr));
  // Truncating mean of N 10, S 21, W 30, E 41: 25.
  uint32_t x, y;
  SiteNear(test::kBayer8[1], bayer::kR, 4, 4, x, y);
  CImageBitmap src, dst;
  test::Fill(src, test::kBayer8[1], 10, 10, [&](uint32_t px, uint32_t py) -> uint32_t {
    if (px == x && py == y - 1) return 10;
    if (px == x && py == y + 1) return 21;
    if (px == x - 1 && py == y) return 30;
    if (px == x + 1 && py == y) return 41;
    return 0;
  });
  ASSERT_TRUE(Demosaic(*bilinear, src, dst, 0));
  EXPECT_EQ(At(dst, x, y).g, 25u);
  EXPECT_EQ(At(dst, x, y).a, 0u);  // the fourth byte is not written

  EXPECT_FALSE(bilinear->Run(&src, &dst, nullptr, nullptr));
  EXPECT_FALSE(hq->Run(&src, &dst, nullptr, nullptr));
  CCopyImageBitmapParams foreign;
  EXPECT_TRUE(raw->Run(&src, &dst, &foreign, nullptr));
  EXPECT_TRUE(raw->Run(&src, &dst, nullptr, nullptr));

  // The frame holds raw colours: a blue site's sample in B, a red one's in R.
  for (int ph = 0; ph < 4; ++ph) {
    CImageBitmap s, d;
    test::FlatColour(s, test::kBayer8[ph], 8, 6, 200, 100, 50);
    ASSERT_TRUE(Demosaic(*hq, s, d, 0));
    const bayer::Phase phase = bayer::PhaseOf(test::kBayer8[ph]);
    for (uint32_t px = 0; px < 8; ++px) {
      const Rgb p = At(d, px, 0);
      const bayer::ESite site = phase.At(px, 0);
      const Rgb want = site == bayer::kR ? Rgb{200, 0, 0, 0} : site == bayer::kB ? Rgb{0, 0, 50, 0} : Rgb{0, 100, 0, 0};
      EXPECT_EQ(p, want);
    }
    ASSERT_TRUE(Demosaic(*hq, s, d, kBorderBlack));
    EXPECT_EQ(At(d, 0, 0), (Rgb{0, 0, 0, 0}));
  }

  // Cut border sizes; each row the interior of one source row.
  CImageBitmap r;
  test::Random(r, test::kBayer8[2], 9, 8, 3);
  CImageBitmap full, cut;
  ASSERT_TRUE(Demosaic(*hq, r, full, 0));
  ASSERT_TRUE(Demosaic(*hq, r, cut, kBorderCut));
  ASSERT_EQ(cut.GetWidth(), 5u);
  ASSERT_EQ(cut.GetHeight(), 4u);
  for (uint32_t py = 0; py < 4; ++py)
    for (uint32_t px = 0; px < 5; ++px) EXPECT_EQ(At(cut, px, py), At(full, px + 2, py + 2));
  ASSERT_TRUE(Demosaic(*bilinear, r, cut, kBorderCut));
  EXPECT_EQ(cut.GetWidth(), 7u);
  test::Random(r, test::kBayer8[2], 4, 8, 3);
  EXPECT_FALSE(Demosaic(*hq, r, cut, kBorderCut));  // nothing inside the frame

  // An isolated 255 on 0: the negative weights give 0, never a wrapped value.
  test::Fill(r, test::kBayer8[0], 9, 9, [](uint32_t px, uint32_t py) { return px == 4 && py == 4 ? 255u : 0u; });
  ASSERT_TRUE(Demosaic(*hq, r, full, 0));
  // (4, 4) is green in BayerGR8; its diagonal greens weigh it -2 in both chroma formulas.
  EXPECT_EQ(At(full, 5, 5), (Rgb{0, 0, 0, 0}));
  EXPECT_EQ(At(full, 3, 3), (Rgb{0, 0, 0, 0}));
  EXPECT_EQ(At(full, 6, 4), (Rgb{0, 0, 255 >> 4, 0}));  // WW weighs +1 in the column chroma

  CImageBitmap wide;
  test::Random(wide, test::kBayer16[0], 6, 6, 1);
  ASSERT_TRUE(Demosaic(*bilinear, wide, dst, 0));
  EXPECT_TRUE(test::SameBytes(wide, dst));
}

TEST(OpenCVDemosaic, SizesFlatValuesAndFallback) {
  CSimpleDemosaicOpenCV a;
  CImageBitmap src, dst;
  test::Fill(src, test::kBayer8[1], 6, 6, [](uint32_t, uint32_t) { return 100u; });
  ASSERT_TRUE(Demosaic(a, src, dst, kNoParams));
  uint32_t t = 0;
  dst.GetPixelType(t);
  EXPECT_EQ(t, bayer::kRGB8);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(At(dst, x, y), (Rgb{100, 100, 100, 0}));

  // Red sites 255, the rest 0: pure red at every red site off the outer rows and columns.
  const bayer::Phase gr = bayer::PhaseOf(test::kBayer8[0]);
  test::Fill(src, test::kBayer8[0], 10, 8, [&](uint32_t x, uint32_t y) { return gr.At(x, y) == bayer::kR ? 255u : 0u; });
  ASSERT_TRUE(Demosaic(a, src, dst, 0));
  for (uint32_t y = 1; y < 7; ++y)
    for (uint32_t x = 1; x < 9; ++x) {
      if (gr.At(x, y) == bayer::kR) {
        EXPECT_EQ(At(dst, x, y), (Rgb{255, 0, 0, 0})) << x << "," << y;
      }
    }

  test::Random(src, test::kBayer16[2], 8, 6, 1);
  ASSERT_TRUE(Demosaic(a, src, dst, kBorderCut));
  EXPECT_EQ(dst.GetWidth(), 4u);
  EXPECT_EQ(dst.GetHeight(), 2u);
  CImageBitmap b0, b1, b3;
  ASSERT_TRUE(Demosaic(a, src, b0, 0));
  ASSERT_TRUE(Demosaic(a, src, b1, 1));
  ASSERT_TRUE(Demosaic(a, src, b3, 3));
  EXPECT_TRUE(test::SameBytes(b0, b1));
  EXPECT_TRUE(test::SameBytes(b0, b3));
  test::Random(src, test::kBayer8[0], 4, 9, 1);
  EXPECT_FALSE(Demosaic(a, src, dst, kBorderCut));  // nothing left after the crop

  CImageBitmap mono;
  test::Random(mono, pixel::kMono16, 5, 5, 2);
  EXPECT_TRUE(Demosaic(a, mono, dst, 0));
  EXPECT_TRUE(test::SameBytes(mono, dst));
}

}  // namespace
}  // namespace tsx
