// Per-colour histograms of mono, Bayer and colour images, read through nodes.
#include <gtest/gtest.h>

#include "imgproc/CSimpleHistogram.h"
#include "imgproc/PixelImages.h"

namespace tsx {
namespace {

using test::Bytes;
using test::Words;

// The counter at index of a selector as a caller reads it through the node.
int64_t Item(CSimpleHistogramResults& r, const char* selector, int64_t index) {
  // Selector and index are state kept in the results object, so both must be set before ItemValue
  // is read. They stay set after the call. A refused read returns -2, which no counter can equal.
  EXPECT_TRUE(r.SetStringNodeValue("HistogramSelector", selector));
  EXPECT_TRUE(r.SetIntegerNodeValue("ItemIndex", index));
  int64_t v = -1;
  return r.GetIntegerNodeValue("ItemValue", v) ? v : -2;
}

// Whether a read of the ItemValue register leaves the caller's buffer as it
// was.
bool ReadsNothing(CSimpleHistogramResults& r, const char* selector, int64_t index) {
  EXPECT_TRUE(r.SetStringNodeValue("HistogramSelector", selector));
  EXPECT_TRUE(r.SetIntegerNodeValue("ItemIndex", index));
  // The marker shows whether Read wrote anything, and its return value is not looked at. A counter
  // equal to the marker would be mistaken for no write, but these images have only a few pixels.
  uint32_t v = 0xDEADBEEF;
  r.Read(&v, 3, 4);
  return v == 0xDEADBEEF;
}

// Expected counters of one bin across the three histograms, in the order of Bins(0), Bins(1) and
// Bins(2).
struct Count {
  uint32_t red, green, blue;
};

// Sum over all bins of each histogram, and the bins that are not zero.
void Expect(CSimpleHistogramResults& r, uint32_t bins, std::initializer_list<std::pair<uint32_t, Count>> nonzero) {
  // The bin count is asserted first because the loop below indexes Bins up to it.
  ASSERT_EQ(r.BinCount(), bins);
  // Bins that are not listed are expected to be zero, so counts left over from an earlier run show
  // up as failures.
  std::vector<Count> expect(bins, Count{0, 0, 0});
  for (const auto& [bin, c] : nonzero) expect[bin] = c;
  for (uint32_t i = 0; i < bins; ++i) {
    EXPECT_EQ(r.Bins(0)[i], expect[i].red) << "red " << i;
    EXPECT_EQ(r.Bins(1)[i], expect[i].green) << "green " << i;
    EXPECT_EQ(r.Bins(2)[i], expect[i].blue) << "blue " << i;
  }
}

// One results object serves all the runs in turn, so each run has to clear the old counts and fit
// the bins to its own type.
TEST(Histogram, CountsEverySampleInTheHistogramOfItsColour) {
  CSimpleHistogram algorithm(nullptr);
  CSimpleHistogramResults r;
  CImageBitmap img;

  // A mono sample counts in all three histograms. The lines carry 3 bytes of padding, and any of
  // them being counted would break the 16 or fill another bin.
  test::FromLines(img, 0x01080001, 4, 4, Bytes(16, 7), 3);
  ASSERT_TRUE(algorithm.Run(&img, nullptr, nullptr, &r));
  Expect(r, 256, {{7, {16, 16, 16}}});

  test::FromLines(img, 0x01080009, 2, 2, {10, 20, 30, 40}, 1);  // R G / G B
  ASSERT_TRUE(algorithm.Run(&img, nullptr, nullptr, &r));
  Expect(r, 256, {{10, {1, 0, 0}}, {20, {0, 1, 0}}, {30, {0, 1, 0}}, {40, {0, 0, 1}}});

  test::FromLines(img, 0x01080008, 2, 2, {10, 20, 30, 40});  // G R / B G
  ASSERT_TRUE(algorithm.Run(&img, nullptr, nullptr, &r));
  Expect(r, 256, {{10, {0, 1, 0}}, {20, {1, 0, 0}}, {30, {0, 0, 1}}, {40, {0, 1, 0}}});

  test::FromLines(img, 0x02200016, 2, 1, {1, 2, 3, 9, 1, 5, 6, 9});  // RGBA: alpha counted nowhere
  ASSERT_TRUE(algorithm.Run(&img, nullptr, nullptr, &r));
  Expect(r, 256, {{1, {2, 0, 0}}, {2, {0, 1, 0}}, {3, {0, 0, 1}}, {5, {0, 1, 0}}, {6, {0, 0, 1}}});

  // The first byte is blue, so 1 lands in the blue histogram and 3 in the red one.
  test::FromLines(img, 0x02180015, 1, 1, {1, 2, 3});  // BGR
  ASSERT_TRUE(algorithm.Run(&img, nullptr, nullptr, &r));
  Expect(r, 256, {{3, {1, 0, 0}}, {2, {0, 1, 0}}, {1, {0, 0, 1}}});

  // 65535 falls in the last of the 65536 bins and 0 in the first, which checks both ends of the
  // range.
  test::FromLines(img, 0x02300033, 1, 1, Words({1000, 65535, 0}));
  ASSERT_TRUE(algorithm.Run(&img, nullptr, nullptr, &r));
  Expect(r, 65536, {{1000, {1, 0, 0}}, {65535, {0, 1, 0}}, {0, {0, 0, 1}}});

  test::FromLines(img, 0x0110002E, 2, 1, Words({300, 65000}));  // BayerGR16: G R
  ASSERT_TRUE(algorithm.Run(&img, nullptr, nullptr, &r));
  Expect(r, 65536, {{300, {0, 1, 0}}, {65000, {1, 0, 0}}});

  // Counted types of another depth class shrink the bins again.
  test::FromLines(img, 0x01080001, 1, 1, {255});
  ASSERT_TRUE(algorithm.Run(&img, nullptr, nullptr, &r));
  Expect(r, 256, {{255, {1, 1, 1}}});
}

TEST(Histogram, SizesTheBinsByDepthAndCountsNothingItDoesNotKnow) {
  CSimpleHistogram algorithm(nullptr);
  CSimpleHistogramResults r;
  // The bin count cannot be worked out from the pixel size: 0x01100003 and 0x01100005 both take 16
  // bits per pixel, yet they need 1024 and 4096 bins.
  const struct {
    uint32_t type;
    uint32_t bins;
  } cases[] = {{0x01100003, 1024}, {0x010C0004, 1024}, {0x01100005, 4096}, {0x010C002A, 4096},
               {0x02180021, 256},  {0x01080002, 256},  {0x0210001F, 65536}};
  for (const auto& c : cases) {
    CImageBitmap img;
    img.Resize(c.type, 4, 2, 0, 0);
    // The image is filled with a non-zero value, and the empty list given to Expect demands zero
    // in every bin, so a single counted sample fails the test.
    std::memset(img.GetRawData(0), 3, img.GetRawDataSize());
    ASSERT_TRUE(algorithm.Run(&img, nullptr, nullptr, &r));
    Expect(r, c.bins, {});
  }
}

TEST(Histogram, ReadsBinsThroughTheNodes) {
  CSimpleHistogram algorithm(nullptr);
  IResults* results = nullptr;
  // The algorithm creates the object and takes it back through DestroyResults at the end. The
  // reference r names that same object and must not be used after that.
  ASSERT_TRUE(algorithm.CreateResults(&results));
  auto& r = *dynamic_cast<CSimpleHistogramResults*>(results);
  EXPECT_TRUE(ReadsNothing(r, "Red", 0));  // no bins before the first run

  CImageBitmap img;
  // The pixels are (5, 6, 7), (5, 8, 9) and (1, 6, 7), so red 5 and green 6 occur twice and blue 9
  // once.
  test::FromLines(img, 0x02180014, 3, 1, {5, 6, 7, 5, 8, 9, 1, 6, 7});
  ASSERT_TRUE(algorithm.Run(&img, nullptr, nullptr, results));
  EXPECT_EQ(Item(r, "Red", 5), 2);
  EXPECT_EQ(Item(r, "Grayscale", 5), 2);  // Grayscale reads red
  EXPECT_EQ(Item(r, "Green", 6), 2);
  EXPECT_EQ(Item(r, "Blue", 9), 1);
  // Bin 255 is empty but exists, so the read writes a 0 over the marker.
  EXPECT_FALSE(ReadsNothing(r, "Blue", 255));
  EXPECT_TRUE(ReadsNothing(r, "Blue", 300));  // past the 256 bins
  // An index past the bins is still stored. The range matters only when the item is read.
  int64_t stored = -1;
  ASSERT_TRUE(r.GetIntegerNodeValue("ItemIndex", stored));
  EXPECT_EQ(stored, 300);
  std::string selector;
  ASSERT_TRUE(r.GetStringNodeValue("HistogramSelector", selector));
  EXPECT_EQ(selector, "Blue");
  EXPECT_TRUE(algorithm.DestroyResults(results));
}

TEST(Histogram, RefusesMissingOrForeignResults) {
  CSimpleHistogram algorithm(nullptr);
  CSimpleHistogramResults r;
  CResultSet foreign("CSimpleAverageResults");
  CImageBitmap img;
  test::FromLines(img, 0x01080001, 1, 1, {1});
  EXPECT_FALSE(algorithm.Run(&img, nullptr, nullptr, nullptr));
  EXPECT_FALSE(algorithm.Run(&img, nullptr, nullptr, &foreign));
  EXPECT_FALSE(algorithm.Run(nullptr, nullptr, nullptr, &r));
  // The refused calls, including the one given valid results but no source, leave the results
  // without bins.
  EXPECT_EQ(r.BinCount(), 0u);
}

}  // namespace
}  // namespace tsx
