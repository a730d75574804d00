/*
 * Checks what a calibration run leaves on disk and the colour conversion of its camera images. The
 * file tests write into the test's temporary folder, read the bytes back and remove them at the
 * end. The conversion tests go from a few known colours, through large frames converted by several
 * threads at once, to each possible Y, U, V input, and compare exact bytes throughout.
 */
#include "result_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "yuyv.h"

namespace {

// A file that can't be opened gives an empty vector, so comparing it with a non-empty buffer fails
// as a missing file should.
std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TEST(FrameDumper, NamesFilesByPhaseNotByPath) {
  // The run folder's name contains "rgb": only the phase decides the label.
  const std::string run = testing::TempDir() + "calib_rgb_dump_" + std::to_string(::getpid());
  ::mkdir(run.c_str(), 0777);
  const int w = 4, h = 2;
  // Each buffer has its own fill value, so a swapped left, right or third image shows up in the
  // comparison. The third holds two bytes per pixel, 16 for this 4 x 2 image.
  std::vector<uint8_t> left(w * h, 1), right(w * h, 2), third(2 * w * h, 3);
  Fieldtuner::FrameDumper d;
  // Only the run folder exists at this point; the phase folder below it has to come from the
  // dumper.
  d.SetFolder(run + "/Scale", false);
  // A thousand dumps take the file number past its three-digit padding: 001, 999, then 1000.
  for (int i = 0; i < 1000; ++i) d.DumpFrames(left.data(), right.data(), third.data(), w, h);
  EXPECT_EQ(Read(run + "/Scale/leftImage001.bin"), left);
  EXPECT_EQ(Read(run + "/Scale/rightImage999.bin"), right);
  EXPECT_EQ(Read(run + "/Scale/depthImage1000.bin"), third);
  EXPECT_FALSE(Exists(run + "/Scale/colorImage001.bin"));
  // A new folder starts the numbering at 001 again, and the flag turns the third image's label
  // from depth to color.
  d.SetFolder(run + "/RGBCalib", true);
  d.DumpFrames(left.data(), right.data(), third.data(), w, h);
  EXPECT_EQ(Read(run + "/RGBCalib/colorImage001.bin"), third);
  d.SetFolder(run + "/Rectify", false);
  // With a null third image the left and right files are still written and the third is left out.
  d.DumpFrames(left.data(), right.data(), nullptr, w, h);
  EXPECT_TRUE(Exists(run + "/Rectify/leftImage001.bin"));
  EXPECT_FALSE(Exists(run + "/Rectify/depthImage001.bin"));
  std::system(("rm -rf '" + run + "'").c_str());
}

TEST(WriteCalibrationXml, WritesTheTablesToolsFileThatReadsBackExactly) {
  CalibrationParameters p{};
  p.resolutionLeftRight[0] = 1280;
  p.resolutionLeftRight[1] = 720;
  p.focalLengthLeft[0] = 640.123456789012345;
  // This value and the 1e-17 below are easily lost in text: with 15 significant digits this one
  // prints as 1, and with 16 fixed decimals 1e-17 prints as 0.
  p.rotationLeftRight[8] = 0.99999999999999989;
  p.translationLeftRight[0] = -49.987654321;
  p.distortionRgb[4] = 1e-17;
  p.hasRgb = true;
  const std::string path = testing::TempDir() + "CalibrationTable_" + std::to_string(::getpid()) + ".xml";
  // The unnamed stream closes at the end of this statement, so the old content is on disk before
  // the writer has to replace it.
  std::ofstream(path) << "an earlier session's file";
  ASSERT_TRUE(Fieldtuner::WriteCalibrationXml(path, p));
  const std::vector<uint8_t> bytes = Read(path);
  CalibrationParameters q{};
  ASSERT_TRUE(ParseCalibrationXml(std::string(bytes.begin(), bytes.end()), q));
  EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
  EXPECT_FALSE(Fieldtuner::WriteCalibrationXml("/nowhere/CalibrationTable.xml", p));
  std::remove(path.c_str());
}

TEST(ConvertYuyvToRgba, ReferenceColoursAndTail) {
  struct Case {
    uint8_t y, u, v;
    uint8_t r, g, b;
  };
  // The blue of 1 in the {145, 54, 34} row comes from integer rounding: 298 * 129 - 516 * 74 + 128
  // = 386, and 386 >> 8 = 1. The last two rows lie outside the nominal video range and pin the
  // clamping.
  const Case cases[] = {{16, 128, 128, 0, 0, 0},     {235, 128, 128, 255, 255, 255}, {81, 90, 240, 255, 0, 0},
                        {145, 54, 34, 0, 255, 1},    {41, 240, 110, 0, 0, 255},      {0, 0, 0, 0, 135, 0},
                        {255, 255, 255, 255, 125, 255}};
  // 18 pixels: one 16-pixel step and a tail pair; each pair takes one case.
  for (YuyvPath path : {YuyvPath::kBest, YuyvPath::kSse2, YuyvPath::kScalar}) {
    for (const auto& c : cases) {
      std::vector<uint8_t> yuyv;
      for (int p = 0; p < 9; ++p) yuyv.insert(yuyv.end(), {c.y, c.u, c.y, c.v});
      // No expected channel value is 7, so a byte the conversion skips is caught.
      std::vector<uint8_t> rgba(18 * 4, 7);
      ConvertYuyvToRgba(yuyv.data(), 6, 3, rgba.data(), path);
      for (int px = 0; px < 18; ++px) {
        SCOPED_TRACE(::testing::Message() << "path " << int(path) << " pixel " << px);
        EXPECT_EQ(rgba[4 * px + 0], c.r);
        EXPECT_EQ(rgba[4 * px + 1], c.g);
        EXPECT_EQ(rgba[4 * px + 2], c.b);
        EXPECT_EQ(rgba[4 * px + 3], 255);
      }
    }
  }
}

// Whole frames go in bands over helper threads: frames whose bands start off
// the 16-pixel steps, converted by several callers at once (each one either
// on the helpers or, finding them busy, alone), give the bytes of the
// one-thread path.
TEST(ConvertYuyvToRgba, FramesInBandsMatchTheOneThreadPath) {
  const int sizes[][2] = {{1280, 720}, {1282, 721}, {642, 409}};
  for (const auto& size : sizes) {
    const int width = size[0], height = size[1];
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    std::vector<uint8_t> yuyv(size_t(width) * height * 2);
    std::mt19937 rng(width);
    // The generator is seeded with the width, so a failing frame is the same on the next run.
    for (auto& b : yuyv) b = uint8_t(rng());
    std::vector<uint8_t> expected(size_t(width) * height * 4);
    ConvertYuyvToRgba(yuyv.data(), width, height, expected.data(), YuyvPath::kSse2);
    std::vector<std::vector<uint8_t>> out(4, std::vector<uint8_t>(expected.size(), 0));
    std::vector<std::thread> callers;
    // The callers share the input, which they only read, and each writes a buffer of its own.
    for (auto& o : out)
      callers.emplace_back([&, &o = o] {
        for (int round = 0; round < 20; ++round) ConvertYuyvToRgba(yuyv.data(), width, height, o.data());
      });
    for (auto& t : callers) t.join();
    for (const auto& o : out) EXPECT_TRUE(o == expected);
  }
}

// Every Y, U, V combination through each path against the formula in plain
// 32-bit arithmetic: 256 x 256 x 256 pixels, one image row per (U, V).
TEST(ConvertYuyvToRgba, EveryPathMatchesTheFormulaForEveryInput) {
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  std::vector<uint8_t> row(256 * 2), rgba(256 * 4);
  for (YuyvPath path : {YuyvPath::kBest, YuyvPath::kSse2}) {
    int mismatches = 0;
    for (int u = 0; u < 256; ++u) {
      for (int v = 0; v < 256; ++v) {
        for (int p = 0; p < 128; ++p) {
          // Pair p carries the Y values 2p and 2p + 1, so pixel x of the row has Y = x, up to 254
          // and 255 for p = 127. The check below can therefore use y both as the pixel's index and
          // as its luma.
          row[4 * p + 0] = uint8_t(2 * p);
          row[4 * p + 1] = uint8_t(u);
          row[4 * p + 2] = uint8_t(2 * p + 1);
          row[4 * p + 3] = uint8_t(v);
        }
        ConvertYuyvToRgba(row.data(), 256, 1, rgba.data(), path);
        for (int y = 0; y < 256; ++y) {
          const int c = y - 16, d = u - 128, e = v - 128;
          const uint8_t* px = &rgba[4 * y];
          const bool ok = px[0] == clamp((298 * c + 409 * e + 128) >> 8) &&
                          px[1] == clamp((298 * c - 100 * d - 208 * e + 128) >> 8) &&
                          px[2] == clamp((298 * c + 516 * d + 128) >> 8) && px[3] == 255;
          // The count rises only for a wrong pixel, and only the first five are spelled out; a
          // broken path could otherwise report millions.
          if (!ok && ++mismatches <= 5)
            ADD_FAILURE() << "path " << int(path) << " Y " << y << " U " << u << " V " << v << ": " << int(px[0])
                          << ' ' << int(px[1]) << ' ' << int(px[2]) << ' ' << int(px[3]);
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "path " << int(path);
  }
}

}  // namespace
