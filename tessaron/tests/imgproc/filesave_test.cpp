// Files written through OpenCV's image writers and read back with OpenCV.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "imgproc/CDemosaicParams.h"
#include "imgproc/CFileSave.h"
#include "imgproc/PixelImages.h"

namespace tsx {
namespace {

using test::Bytes;
using test::Words;

// Saves small images whose bytes are known through CFileSave and compares what OpenCV reads back
// in size, matrix type and samples. Each test gets its own temporary folder, made before the body
// runs and removed afterwards, so names can repeat between tests. Save and Load both resolve a
// name against that folder, which lets a test write and check a file by name. Refusals are checked
// by a false result and, for several names, by the absence of a file.
class FileSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tsx_filesave_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    m_dir = dir;
  }
  void TearDown() override { (void)std::system(("rm -rf " + m_dir).c_str()); }

  // The file is the result here, so the destination image stays null. A new algorithm and new
  // parameters for each call keep one save from affecting the next.
  bool Save(CImageBitmap& image, const std::string& name) {
    CFileSave algorithm(nullptr);
    CFileSaveParams params;
    params.FilePath() = m_dir + "/" + name;
    return algorithm.Run(&image, nullptr, &params, nullptr);
  }
  bool Exists(const std::string& name) const { return access((m_dir + "/" + name).c_str(), F_OK) == 0; }
  // Without IMREAD_UNCHANGED OpenCV would convert to 8-bit BGR, which would hide the depth,
  // channel count and alpha that the tests compare.
  cv::Mat Load(const std::string& name) const { return cv::imread(m_dir + "/" + name, cv::IMREAD_UNCHANGED); }

  std::string m_dir;
};

TEST_F(FileSaveTest, WritesGreyImagesOfEightAndSixteenBits) {
  CImageBitmap mono;
  mono.Resize(0x01080001, 640, 480, 0, 0);
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) mono.GetRawData(y)[x] = uint8_t(x ^ y);
  for (const char* name : {"image.png", "image.bmp", "image.tif", "image.tiff"}) {
    ASSERT_TRUE(Save(mono, name)) << name;
    const cv::Mat m = Load(name);
    ASSERT_EQ(m.type(), CV_8UC1) << name;
    // An empty matrix, which imread returns on failure, also reports CV_8UC1. The size checks
    // therefore have to pass before at() may read a sample.
    ASSERT_EQ(m.cols, 640);
    ASSERT_EQ(m.rows, 480);
    EXPECT_EQ(m.at<uint8_t>(17, 300), uint8_t(300 ^ 17)) << name;
  }
  // JPEG is lossy: its size and channels only.
  for (const char* name : {"image.jpg", "image.jpeg"}) {
    ASSERT_TRUE(Save(mono, name)) << name;
    const cv::Mat m = Load(name);
    EXPECT_EQ(m.type(), CV_8UC1) << name;
    EXPECT_EQ(m.cols, 640) << name;
  }
  // Mono12 is written as it is; Mono12Packed shifted to the top of 16 bits.
  CImageBitmap mono12, packed;
  test::FromLines(mono12, 0x01100005, 2, 1, Words({0x0ABC, 0x0123}));
  ASSERT_TRUE(Save(mono12, "unpacked.tiff"));
  cv::Mat m = Load("unpacked.tiff");
  ASSERT_EQ(m.type(), CV_16UC1);
  EXPECT_EQ(m.at<uint16_t>(0, 0), 0x0ABC);
  EXPECT_EQ(m.at<uint16_t>(0, 1), 0x0123);
  // Three 12-bit pixels need 36 bits, hence five bytes. The middle byte of a pair holds the low
  // nibbles: 0x12 with the 4 of 0x34 gives 0x124, stored as 0x1240, and 0x56 with the 3 gives
  // 0x5630. The last pixel takes the low nibble of 0x09.
  test::FromRaw(packed, 0x010C0006, 3, 1, {0x12, 0x34, 0x56, 0x78, 0x09});
  ASSERT_TRUE(Save(packed, "packed.tiff"));
  m = Load("packed.tiff");
  ASSERT_EQ(m.type(), CV_16UC1);
  ASSERT_EQ(m.cols, 3);
  EXPECT_EQ(m.at<uint16_t>(0, 0), 0x1240);
  EXPECT_EQ(m.at<uint16_t>(0, 1), 0x5630);
  EXPECT_EQ(m.at<uint16_t>(0, 2), 0x7890);
  // A Bayer image is its raw samples.
  CImageBitmap bayer;
  test::FromLines(bayer, 0x01080009, 2, 2, {1, 2, 3, 4});
  ASSERT_TRUE(Save(bayer, "bayer.png"));
  m = Load("bayer.png");
  ASSERT_EQ(m.type(), CV_8UC1);
  EXPECT_EQ(m.at<uint8_t>(1, 0), 3);
}

TEST_F(FileSaveTest, WritesColourInTheOrderOfTheSource) {
  // Read back as B, G, R (A): RGB sources are reordered, BGR ones are not.
  const struct {
    uint32_t type;
    Bytes pixel;
    int matType;
    // Expected bytes in memory order after loading. For 16-bit types whole samples change places,
    // while the two bytes inside a sample keep their order.
    Bytes bgr;
  } cases[] = {
      {0x02180014, {10, 20, 30}, CV_8UC3, {30, 20, 10}},
      {0x02180015, {10, 20, 30}, CV_8UC3, {10, 20, 30}},
      {0x02200016, {10, 20, 30, 99}, CV_8UC4, {30, 20, 10, 99}},
      {0x02200017, {10, 20, 30, 99}, CV_8UC4, {10, 20, 30, 99}},
      {0x02300033, Words({1000, 2000, 3000}), CV_16UC3, Words({3000, 2000, 1000})},
      {0x02300019, Words({1000, 2000, 3000}), CV_16UC3, Words({1000, 2000, 3000})},
  };
  for (const auto& c : cases)
    for (const char* name : {"c.png", "c.tiff", "c.bmp"}) {
      const bool bmp = std::string(name) == "c.bmp";
      if (bmp && c.matType == CV_16UC3) continue;  // BMP holds 8 bits per sample
      // 3 x 2 with padding x 2: the file holds exactly w columns.
      Bytes lines;
      for (int i = 0; i < 6; ++i) lines.insert(lines.end(), c.pixel.begin(), c.pixel.end());
      CImageBitmap image;
      test::FromLines(image, c.type, 3, 2, lines, 2);
      ASSERT_TRUE(Save(image, name)) << name;
      const cv::Mat m = Load(name);
      ASSERT_EQ(m.cols, 3);
      ASSERT_EQ(m.rows, 2);
      // A BMP with alpha may come back with four channels or three, so both are accepted.
      if (bmp && c.matType == CV_8UC4) {
        ASSERT_TRUE(m.type() == CV_8UC4 || m.type() == CV_8UC3) << name;
      } else {
        ASSERT_EQ(m.type(), c.matType) << std::hex << c.type << " " << name;
      }
      // If the alpha was dropped on reading, this limits the comparison to the three colour bytes.
      const size_t n = std::min<size_t>(m.elemSize(), c.bgr.size());
      // Looks at the last pixel of the second row. In the source it lies behind the first row's
      // padding, so a writer that took the padding for pixels would shift it.
      EXPECT_EQ(Bytes(m.ptr(1) + 2 * m.elemSize(), m.ptr(1) + 2 * m.elemSize() + n),
                Bytes(c.bgr.begin(), c.bgr.begin() + n))
          << std::hex << c.type << " " << name;
    }
}

TEST_F(FileSaveTest, RefusesWhatItCannotWrite) {
  CImageBitmap mono;
  test::FromLines(mono, 0x01080001, 2, 2, {1, 2, 3, 4});
  // In turn: an upper-case extension, none at all, a format that is not supported, a trailing
  // slash, and a supported extension that is not the last one.
  for (const char* name : {"image.PNG", "image", "image.gif", "dir.png/", "image.png.txt"}) {
    EXPECT_FALSE(Save(mono, name)) << name;
    EXPECT_FALSE(Exists(name)) << name;
  }
  // The only dot is in a folder's name.
  ASSERT_EQ(mkdir((m_dir + "/folder.png").c_str(), 0700), 0);
  EXPECT_FALSE(Save(mono, "folder.png/image"));
  // A folder that does not exist, or cannot be written to.
  EXPECT_FALSE(Save(mono, "missing/image.png"));
  EXPECT_FALSE(Save(mono, "missing/image.tiff"));
  EXPECT_FALSE(Save(mono, "missing/image.bmp"));
  // Under a file rather than a folder: not writable for anyone.
  ASSERT_TRUE(Save(mono, "file.png"));
  EXPECT_FALSE(Save(mono, "file.png/image.png"));
  // Root may write regardless of permission bits, so mode 0500 would refuse nothing there. The
  // locked folder stays empty, so TearDown can still remove it.
  if (geteuid() != 0) {
    ASSERT_EQ(mkdir((m_dir + "/locked").c_str(), 0500), 0);
    EXPECT_FALSE(Save(mono, "locked/image.png"));
  }
  // YUV is refused before the path is looked at.
  CImageBitmap yuv;
  test::FromLines(yuv, 0x0210001F, 2, 1, {128, 16, 128, 16});
  EXPECT_FALSE(Save(yuv, "yuv.png"));
  EXPECT_FALSE(Exists("yuv.png"));
  // No matrix layout: planar 10-bit RGB.
  CImageBitmap other;
  other.Resize(0x02300022, 2, 2, 0, 0);
  EXPECT_FALSE(Save(other, "other.png"));

  CFileSave algorithm(nullptr);
  CDemosaicParams foreign;
  EXPECT_FALSE(algorithm.Run(&mono, nullptr, nullptr, nullptr));
  // Parameters that belong to another algorithm must be refused just like null ones.
  EXPECT_FALSE(algorithm.Run(&mono, nullptr, &foreign, nullptr));
  CFileSaveParams params;
  // With a usable path set, the null source is what is left to cause the refusal.
  params.FilePath() = m_dir + "/x.png";
  EXPECT_FALSE(algorithm.Run(nullptr, nullptr, &params, nullptr));
}

TEST(FileSaveParams, PathThroughTheNodeIsBoundedByTheRegister) {
  CFileSaveParams params;
  // 5 + 251 + 4 characters make exactly 260, the longest path this test expects the node to take.
  const std::string path260 = "/tmp/" + std::string(251, 'p') + ".png";
  ASSERT_EQ(path260.size(), 260u);
  ASSERT_TRUE(params.SetStringNodeValue("FilePath", path260));
  std::string back;
  ASSERT_TRUE(params.GetStringNodeValue("FilePath", back));
  EXPECT_EQ(back, path260);
  // One character more is refused as a whole, not cut short, and the earlier path stays in place.
  EXPECT_FALSE(params.SetStringNodeValue("FilePath", path260 + "x"));
  EXPECT_EQ(params.FilePath(), path260);
}

}  // namespace
}  // namespace tsx
