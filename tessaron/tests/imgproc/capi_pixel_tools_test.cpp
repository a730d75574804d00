// Bit depth, grey, flip and rotate, histogram, YUV, sharpen and file save as
// a C caller of libTessaron.so reaches them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "imgproc/CApiImaging.h"
#include "tessaron/tessaron.h"

namespace {

// A kMono16 pixel takes two bytes and a kRGB8 pixel three; the offsets 2 * i, 27 and 6 below rest
// on that.
constexpr uint32_t kMono8 = 0x01080001, kMono16 = 0x01100007, kRGB8 = 0x02180014;

// Adds nothing to the base; it gives these tests their own suite name, while api, src, dst and
// Type come from CApiImaging.
class PixelToolsC : public tsx::test::CApiImaging {};

// The query column holds what a caller types, the name column what the algorithm calls itself. For
// changebitdepth and filesave the two are the same.
TEST_F(PixelToolsC, RegisteredUnderTheirNamesAndAliases) {
  const struct {
    const char* query;
    const char* name;
    int32_t cls;
  } cases[] = {{"changebitdepth", "changebitdepth", 5}, {"filesave", "filesave", 5},
               {"rgbtogray", "SimpleRGBToGray", 5},     {"sharpen", "SimpleSharpen", 3},
               {"histogram", "SimpleHistogram", 5},     {"imagefliprotate", "ImageFlipRotate", 5},
               {"yuvtorgb", "SimpleYUVToRGB", 5}};
  for (const auto& c : cases) {
    // One row per lookup; a null handle stops the test here, before it is passed on to the name
    // and class calls.
    TSX_ALGORITHM_HANDLE a = tsx_IImageProcAPI_GetAlgorithmByName(api, c.query);
    ASSERT_TRUE(a) << c.query;
    EXPECT_EQ(std::string(tsx_IAlgorithm_GetName(a)), c.name);
    EXPECT_EQ(tsx_IAlgorithm_GetClass(a), c.cls);
  }
}

// One long chain in which images pass from step to step: the 8-bit image goes to the histogram,
// the flipped image to the grey conversion, the grey image's buffer to sharpen, and the YUV pair
// ends as the bitmap that file save refuses. Moving a step changes what the later ones read.
TEST_F(PixelToolsC, RunWithParamsAndResultsThroughTheirNodes) {
  // Mono16 0xABCD to 8 bits: 0xAB.
  ASSERT_TRUE(tsx_IImageBitmap_Resize(src, kMono16, 3, 3, 0, 0));
  // The low byte 0xCD comes first in memory. Nine copies fill the 3 x 3 image through the row 0
  // pointer, as its rows follow each other without padding.
  for (int i = 0; i < 9; ++i) std::memcpy(tsx_IImageBitmap_GetRawData(src, 0) + 2 * i, "\xCD\xAB", 2);
  TSX_ALGORITHM_HANDLE depth = tsx_IImageProcAPI_GetAlgorithmByName(api, "changebitdepth");
  TSX_PARAMS_HANDLE params = nullptr;
  TSX_NODETREE_HANDLE tree = nullptr;
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(depth, &params));
  tsx_IParams_GetINodeTreeHandle(params, &tree);
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "BitDepth", 8));
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, depth, src, dst, params, nullptr));
  EXPECT_EQ(Type(dst), kMono8);
  // The last of the nine pixels; the high byte survives, so the conversion drops the low eight
  // bits.
  EXPECT_EQ(tsx_IImageBitmap_GetRawData(dst, 2)[2], 0xAB);
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(depth, params));

  // Histogram of that image through the result nodes.
  TSX_ALGORITHM_HANDLE histogram = tsx_IImageProcAPI_GetAlgorithmByName(api, "histogram");
  TSX_RESULTS_HANDLE results = nullptr;
  ASSERT_TRUE(tsx_IAlgorithm_CreateResults(histogram, &results));
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, histogram, dst, nullptr, nullptr, results));
  tsx_IResults_GetINodeTreeHandle(results, &tree);
  // These result nodes are written after the run: selector and index choose one bin, and reading
  // ItemValue then returns it. A mono image is readable under "Green".
  ASSERT_TRUE(tsx_INodeTree_SetStringNodeValue(tree, "HistogramSelector", "Green"));
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "ItemIndex", 0xAB));
  int64_t count = 0;
  ASSERT_TRUE(tsx_INodeTree_GetIntegerNodeValue(tree, "ItemValue", &count));
  // All nine pixels are 0xAB, so that bin holds 9.
  EXPECT_EQ(count, 9);
  EXPECT_TRUE(tsx_IAlgorithm_DestroyResults(histogram, results));

  // Flip through the string node, then grey of an RGB image.
  TSX_ALGORITHM_HANDLE flip = tsx_IImageProcAPI_GetAlgorithmByName(api, "imagefliprotate");
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(flip, &params));
  tsx_IParams_GetINodeTreeHandle(params, &tree);
  ASSERT_TRUE(tsx_INodeTree_SetStringNodeValue(tree, "FlipType", "Horizontal"));
  ASSERT_TRUE(tsx_IImageBitmap_Resize(src, kRGB8, 3, 3, 0, 0));
  std::memset(tsx_IImageBitmap_GetRawData(src, 0), 0, 27);
  tsx_IImageBitmap_GetRawData(src, 1)[0] = 255;  // red at (0, 1)
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, flip, src, dst, params, nullptr));
  // Column 0 moves to column 2, and its red byte lies at 2 * 3 = 6.
  EXPECT_EQ(tsx_IImageBitmap_GetRawData(dst, 1)[6], 255);
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(flip, params));
  TSX_ALGORITHM_HANDLE grey = tsx_IImageProcAPI_GetAlgorithmByName(api, "rgbtogray");
  // Runs back from dst into src, with no parameter set at all.
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, grey, dst, src, nullptr, nullptr));
  EXPECT_EQ(Type(src), kMono8);
  // Pure red weighs about a fifth of full scale, 53 of 255; a plain mean of the three channels
  // would give 85.
  EXPECT_EQ(tsx_IImageBitmap_GetRawData(src, 1)[2], 53);

  // Sharpen through its float node, SSE as the API sets it.
  TSX_ALGORITHM_HANDLE sharpen = tsx_IImageProcAPI_GetAlgorithmByName(api, "sharpen");
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(sharpen, &params));
  tsx_IParams_GetINodeTreeHandle(params, &tree);
  ASSERT_TRUE(tsx_INodeTree_SetFloatNodeValue(tree, "SharpenFactor", 1.0));
  // src is still the 3 x 3 Mono8 image from the grey step, hence 9 bytes.
  std::memset(tsx_IImageBitmap_GetRawData(src, 0), 0, 9);
  tsx_IImageBitmap_GetRawData(src, 1)[1] = 10;
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, sharpen, src, dst, params, nullptr));
  // With zeros all round and factor 1.0 the centre becomes 10 + 4 * 10 = 50.
  EXPECT_EQ(tsx_IImageBitmap_GetRawData(dst, 1)[1], 50);
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(sharpen, params));

  // YUV: grey pair.
  TSX_ALGORITHM_HANDLE yuv = tsx_IImageProcAPI_GetAlgorithmByName(api, "yuvtorgb");
  ASSERT_TRUE(tsx_IImageBitmap_Resize(src, 0x0210001F, 2, 1, 0, 0));
  // Chroma 0x80 is neutral and comes first, then luma 0x7E. Luma 126 in video range gives (126 -
  // 16) * 1.164 = 128.04, hence the 128 below.
  std::memcpy(tsx_IImageBitmap_GetRawData(src, 0), "\x80\x7E\x80\x7E", 4);
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, yuv, src, dst, nullptr, nullptr));
  EXPECT_EQ(Type(dst), 0x02180021u);
  EXPECT_EQ(tsx_IImageBitmap_GetRawDataSize(dst), 6u);
  // Byte 4 is the middle channel of the second pixel.
  EXPECT_EQ(tsx_IImageBitmap_GetRawData(dst, 0)[4], 128);

  // File save through the path node.
  TSX_ALGORITHM_HANDLE save = tsx_IImageProcAPI_GetAlgorithmByName(api, "filesave");
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(save, &params));
  tsx_IParams_GetINodeTreeHandle(params, &tree);
  // mkdtemp writes the generated name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/tsx_capi_save_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string path = std::string(dir) + "/image.png";
  ASSERT_TRUE(tsx_INodeTree_SetStringNodeValue(tree, "FilePath", path.c_str()));
  EXPECT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, save, dst, nullptr, params, nullptr));
  EXPECT_EQ(access(path.c_str(), R_OK), 0);
  // src still holds the YUV pair, and the same parameters and path are used, so the pixel type is
  // the one reason left to refuse.
  EXPECT_FALSE(tsx_IImageProcAPI_ExecuteAlgorithm(api, save, src, nullptr, params, nullptr));  // YUV
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(save, params));
  // The file goes first, because rmdir removes empty directories only.
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
